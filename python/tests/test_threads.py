import threading

import _ondrel as ondrel


def test_two_threads_convert_at_once(tmp_path):
    # Large inputs keep each conversion busy long enough to overlap; each thread must see its
    # own result.
    big_zip = b"PK\x03\x04" + b"\0" * (32 << 20)
    csv = tmp_path / "big.csv"
    csv.write_bytes(b"a,b\n" * (4 << 20))
    results = {}
    barrier = threading.Barrier(2)

    def run(name, call):
        barrier.wait()
        try:
            results[name] = ("ok", call())
        except Exception as exc:  # noqa: BLE001 - the test inspects it
            results[name] = (type(exc), str(exc))

    threads = [
        threading.Thread(target=run, args=("bytes", lambda: ondrel.to_markdown_bytes(big_zip))),
        threading.Thread(target=run, args=("path", lambda: ondrel.to_markdown(csv))),
    ]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert results["bytes"] == (
        ondrel.UnsupportedError, "unsupported input: unrecognized file content: name the format explicitly")
    kind, markdown = results["path"]
    # 4M rows of two cells: a table of as many lines, after an empty header and its delimiter.
    assert kind == "ok"
    assert markdown.startswith("|  |  |\n| --- | --- |\n| a | b |\n")
    assert markdown.count("\n") == (4 << 20) + 2

#!/usr/bin/env python3
"""Converts a folder of DOCX (or ODT, or RTF) files with _ondrel.to_markdown and with
`pandoc -f FORMAT -t gfm` in one run and prints both throughputs, their ratio (goal: at least
20x), and the peak memory of the _ondrel conversions against the largest file's unpacked XML
(goal: under 5x; for RTF the file itself).

Not part of CI. Usage:
  PYTHONPATH=build/release/python bench/docx_vs_pandoc.py FOLDER [--ext docx|odt|rtf] [--repeat N] [--no-pandoc]
"""

import argparse
import pathlib
import resource
import shutil
import subprocess
import sys
import time
import zipfile


def unpacked_xml_bytes(path):
    if not zipfile.is_zipfile(path):
        return path.stat().st_size
    with zipfile.ZipFile(path) as z:
        return sum(i.file_size for i in z.infolist() if i.filename.endswith((".xml", ".rels")))


def peak_rss_bytes():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder", type=pathlib.Path)
    parser.add_argument("--repeat", type=int, default=3, help="conversions of each file by _ondrel")
    parser.add_argument("--no-pandoc", action="store_true")
    parser.add_argument("--ext", default="docx", choices=["docx", "odt", "rtf"])
    args = parser.parse_args()

    files = sorted(args.folder.rglob(f"*.{args.ext}"))
    if not files:
        sys.exit(f"no .{args.ext} files under {args.folder}")
    total_bytes = sum(f.stat().st_size for f in files)
    largest_xml = max(unpacked_xml_bytes(f) for f in files)

    import _ondrel  # after argument parsing, so --help works without the module

    # One warm-up conversion first, so the baseline holds the module's one-time allocations.
    smallest = min(files, key=lambda f: f.stat().st_size)
    try:
        _ondrel.to_markdown(smallest)
    except _ondrel.ConvertError:
        pass
    baseline_rss = peak_rss_bytes()
    failures = 0
    start = time.perf_counter()
    for _ in range(args.repeat):
        for f in files:
            try:
                _ondrel.to_markdown(f)
            except _ondrel.ConvertError as error:
                failures += 1
                print(f"  _ondrel: {f.name}: {error}", file=sys.stderr)
    ondrel_seconds = (time.perf_counter() - start) / args.repeat
    peak_growth = max(peak_rss_bytes() - baseline_rss, 0)

    mib = total_bytes / (1 << 20)
    print(f"{len(files)} files, {mib:.2f} MiB, largest unpacked XML {largest_xml / (1 << 20):.2f} MiB")
    print(f"_ondrel: {ondrel_seconds:.3f} s per pass, {len(files) / ondrel_seconds:.1f} files/s, "
          f"{mib / ondrel_seconds:.2f} MiB/s ({failures // args.repeat} failures)")
    ratio_memory = peak_growth / largest_xml if largest_xml else 0.0
    print(f"_ondrel peak memory growth: {peak_growth / (1 << 20):.2f} MiB = {ratio_memory:.2f}x the largest unpacked XML"
          f" (goal < 5x)")

    if args.no_pandoc:
        return
    pandoc = shutil.which("pandoc")
    if not pandoc:
        print("pandoc not found; no comparison")
        return
    start = time.perf_counter()
    for f in files:
        subprocess.run([pandoc, "-f", args.ext, "-t", "gfm", str(f)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    pandoc_seconds = time.perf_counter() - start
    print(f"pandoc:  {pandoc_seconds:.3f} s, {len(files) / pandoc_seconds:.1f} files/s, {mib / pandoc_seconds:.2f} MiB/s")
    print(f"speed ratio _ondrel / pandoc: {pandoc_seconds / ondrel_seconds:.1f}x (goal >= 20x)")


if __name__ == "__main__":
    main()

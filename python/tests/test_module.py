import inspect
import os
import pathlib

import pytest

import _ondrel as ondrel

FORMAT_NAMES = ["doc", "docx", "odt", "pdf", "ppt", "pptx", "rtf", "epub", "xlsx", "ods", "odp", "csv"]


def test_all_lists_the_public_names_in_order():
    assert ondrel.__all__ == [
        "format_from_bytes", "format_from_extension", "format_from_path",
        "to_markdown", "to_markdown_bytes", "to_document",
        "Asset", "Block", "Cell", "CellSlot", "Document", "ImageSource", "Inline", "LinkTarget",
        "List", "ListItem", "Note", "Style", "Table",
        "ConvertError", "EncryptedError", "MalformedError", "MissingPartError", "NeedsOcrError",
        "ResourceLimitError", "UnsupportedError",
    ]
    for name in ondrel.__all__:
        assert hasattr(ondrel, name)


def test_module_docstring_and_signatures():
    assert ondrel.__doc__ == "Convert documents to GitHub-Flavored Markdown."
    assert str(inspect.signature(ondrel.to_markdown)) == "(path)"
    assert str(inspect.signature(ondrel.to_markdown_bytes)) == "(data, format=None)"
    assert str(inspect.signature(ondrel.to_document)) == "(data, format=None)"
    assert str(inspect.signature(ondrel.format_from_extension)) == "(extension)"
    assert ondrel.format_from_path.__doc__ == "The format a path's extension names."


@pytest.mark.parametrize("extension, expected", [
    ("..pdf", "pdf"), (".DOCX", "docx"), ("xlsb", "xlsx"), ("pps", "ppt"), ("", None), (".", None),
    ("dotx", None), ("csv", "csv"),
])
def test_format_from_extension(extension, expected):
    assert ondrel.format_from_extension(extension) == expected


@pytest.mark.parametrize("path, expected", [
    ("C:/x/report.PPTX", "pptx"), ("/does/not/exist/table.csv", "csv"), ("dir/.csv", None),
    ("data.", None), ("archive.tar.gz", None), ("..csv", "csv"), (pathlib.PurePosixPath("a/b.odt"), "odt"),
])
def test_format_from_path_reads_nothing(path, expected):
    assert ondrel.format_from_path(path) == expected


def test_format_functions_over_every_fixture(fixtures):
    expected = {
        "doc": "doc", "docx": "docx", "odt": "odt", "pdf": "pdf", "ppt": "ppt", "pptx": "pptx", "rtf": "rtf",
        "epub": "epub", "xls": "xlsx", "xlsx": "xlsx", "ods": "ods", "odp": "odp", "csv": None,
    }
    for extension, by_content in expected.items():
        path = fixtures / f"sample.{extension}"
        data = path.read_bytes()
        assert ondrel.format_from_bytes(data) == by_content, extension
        assert ondrel.format_from_bytes(bytearray(data)) == by_content, extension
        assert ondrel.format_from_path(path) == ondrel.format_from_extension(extension), extension
        assert ondrel.format_from_path(str(path)) is not None


def test_format_from_bytes_never_says_csv():
    assert ondrel.format_from_bytes(b"a,b,c\n1,2,3\n") is None
    assert ondrel.format_from_bytes(b"") is None
    assert ondrel.format_from_bytes([37, 80, 68, 70, 45]) == "pdf"


@pytest.mark.parametrize("call", [
    lambda: ondrel.format_from_bytes("text"),
    lambda: ondrel.to_markdown_bytes("text"),
    lambda: ondrel.to_document("text"),
    lambda: ondrel.format_from_bytes(12),
    lambda: ondrel.format_from_bytes(["a"]),
    lambda: ondrel.format_from_extension(b"pdf"),
    lambda: ondrel.format_from_path(b"/x.pdf"),
    lambda: ondrel.to_markdown(3),
    lambda: ondrel.to_markdown_bytes(b"x", format=3),
    lambda: ondrel.to_markdown_bytes(),
    lambda: ondrel.to_markdown_bytes(b"x", "csv", "extra"),
    lambda: ondrel.to_markdown_bytes(b"x", fmt="csv"),
    lambda: ondrel.to_markdown_bytes(b"x", data=b"y"),
])
def test_type_errors(call):
    with pytest.raises(TypeError):
        call()


def test_type_error_names_the_argument():
    with pytest.raises(TypeError, match="'data'.*str cannot be taken as a byte sequence"):
        ondrel.to_markdown_bytes("a,b")
    with pytest.raises(TypeError, match="'extension'"):
        ondrel.format_from_extension(None)


def test_unknown_format_is_a_value_error():
    with pytest.raises(ValueError) as info:
        ondrel.to_markdown_bytes(b"a,b\n", format="CSV")
    assert str(info.value) == 'unknown format "CSV"; expected one of ' + ", ".join(FORMAT_NAMES)
    with pytest.raises(ValueError) as info:
        ondrel.to_document(b"", format='x"\\\n\x01')
    assert str(info.value).startswith('unknown format "x\\"\\\\\\n\\u{1}"; expected one of doc, ')


def test_byte_items_out_of_range():
    with pytest.raises(OverflowError):
        ondrel.format_from_bytes([1, 256])
    with pytest.raises(OverflowError):
        ondrel.format_from_bytes([-1])


def test_embedded_nul_in_path_is_a_value_error():
    with pytest.raises(ValueError):
        ondrel.to_markdown("a\0b.docx")


def test_csv_without_format_is_unsupported():
    with pytest.raises(ondrel.UnsupportedError) as info:
        ondrel.to_markdown_bytes(b"a,b\n1,2\n")
    assert str(info.value) == "unsupported input: unrecognized file content: name the format explicitly"
    with pytest.raises(ondrel.UnsupportedError) as none_info:
        ondrel.to_markdown_bytes(b"a,b\n1,2\n", None)
    assert str(none_info.value) == str(info.value)


def test_pdf_has_no_document_model(fixtures):
    data = (fixtures / "sample.pdf").read_bytes()
    for fmt in (None, "pdf"):
        with pytest.raises(ondrel.UnsupportedError) as info:
            ondrel.to_document(data, fmt)
        assert str(info.value) == (
            "unsupported input: PDF converts directly to Markdown; use to_markdown or to_markdown_bytes")


def test_unreadable_paths_raise_os_errors(tmp_path):
    with pytest.raises(FileNotFoundError):
        ondrel.to_markdown(tmp_path / "missing.docx")
    with pytest.raises(IsADirectoryError):
        ondrel.to_markdown(tmp_path)
    fifo = tmp_path / "pipe.csv"
    os.mkfifo(fifo)
    with pytest.raises(OSError) as info:
        ondrel.to_markdown(fifo)  # must not wait for a writer
    assert not isinstance(info.value, ondrel.ConvertError)
    try:
        ondrel.to_markdown(tmp_path / "missing")
    except ondrel.ConvertError:
        pytest.fail("an unreadable file is not a ConvertError")
    except OSError:
        pass


def test_unrecognised_file_names_its_path(tmp_path):
    for name in ("notes.bin", ".csv", "data."):
        path = tmp_path / name
        path.write_bytes(b"plain words")
        with pytest.raises(ondrel.UnsupportedError) as info:
            ondrel.to_markdown(str(path))
        assert str(info.value) == f"unsupported input: unrecognized file content and extension: {path}"


def test_exception_classes():
    assert issubclass(ondrel.ConvertError, Exception)
    subclasses = [ondrel.EncryptedError, ondrel.MalformedError, ondrel.MissingPartError, ondrel.NeedsOcrError,
                  ondrel.ResourceLimitError, ondrel.UnsupportedError]
    for cls in subclasses:
        assert cls.__bases__ == (ondrel.ConvertError,)
        assert cls.__module__ == "ondrel"
    assert repr(ondrel.MalformedError) == "<class 'ondrel.MalformedError'>"
    assert ondrel.UnsupportedError.__doc__ == "The format is unknown, or cannot be converted at all."
    assert ondrel.ConvertError.__doc__.endswith("An unreadable file raises `OSError` instead.")


def test_unsupported_error_has_no_extra_attributes():
    with pytest.raises(ondrel.ConvertError) as info:
        ondrel.to_markdown_bytes(b"")
    assert type(info.value) is ondrel.UnsupportedError
    with pytest.raises(AttributeError):
        info.value.pages
    with pytest.raises(AttributeError):
        info.value.part

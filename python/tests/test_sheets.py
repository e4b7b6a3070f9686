import pathlib
import struct
import zipfile

import pytest

import _ondrel as ondrel

SHEET_DATA = pathlib.Path(__file__).resolve().parents[2] / "src" / "formats" / "sheet" / "testdata"


@pytest.mark.parametrize("name, expected", [
    ("workbook.xlsx", "workbook.md"),
    ("workbook.xls", "workbook.md"),
    ("dates1904.xlsx", "dates1904.md"),
])
def test_workbooks_convert_to_their_expected_markdown(name, expected):
    path = SHEET_DATA / name
    text = (SHEET_DATA / expected).read_text(encoding="utf-8")
    assert ondrel.to_markdown(path) == text
    assert ondrel.to_markdown_bytes(path.read_bytes(), "xlsx") == text


def test_document_model_of_a_workbook():
    doc = ondrel.to_document((SHEET_DATA / "workbook.xlsx").read_bytes())
    assert [block.kind for block in doc.blocks] == ["heading", "table", "heading", "table"]
    table = doc.blocks[3].table
    assert table.kind == "data"
    assert table.header_rows == 1
    merged = table.grid[3][0]
    assert merged.kind == "origin"
    assert merged.cell.col_span == 3
    # A cell with a value is one paragraph of one unstyled text; an empty one has no blocks.
    for row in table.grid:
        for slot in row:
            if slot.kind != "origin" or not slot.cell.blocks:
                continue
            (paragraph,) = slot.cell.blocks
            assert paragraph.kind == "paragraph"
            assert all(inline.kind in ("text", "checkbox") for inline in paragraph.content)
            assert paragraph.content[0].kind == "checkbox" or paragraph.content[0].text


def test_sample_workbooks_from_libreoffice(fixtures):
    for name in ("sample.xlsx", "sample.xls"):
        markdown = ondrel.to_markdown(fixtures / name)
        assert markdown.startswith("|"), name


def _record(kind, payload):
    head = bytearray()
    if kind < 0x80:
        head.append(kind)
    else:
        head += bytes([(kind & 0x7F) | 0x80, kind >> 7])
    size = len(payload)
    while True:
        byte = size & 0x7F
        size >>= 7
        head.append(byte | (0x80 if size else 0))
        if not size:
            break
    return bytes(head) + payload


def _wide(text):
    units = text.encode("utf-16-le")
    return struct.pack("<I", len(units) // 2) + units


def _binary_workbook(path, sheet_records, hidden_second=False):
    rels = ("<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
            "<Relationship Id='rId1' Target='worksheets/sheet1.bin' "
            "Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet'/>"
            "<Relationship Id='rId2' Target='worksheets/sheet2.bin' "
            "Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet'/>"
            "</Relationships>")
    workbook = _record(153, struct.pack("<II", 0, 0))
    workbook += _record(156, struct.pack("<II", 0, 1) + _wide("rId1") + _wide("数据"))
    workbook += _record(156, struct.pack("<II", 1 if hidden_second else 0, 2) + _wide("rId2") + _wide("Other"))
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("xl/workbook.bin", workbook)
        z.writestr("xl/_rels/workbook.bin.rels", rels)
        z.writestr("xl/worksheets/sheet1.bin", sheet_records)
        z.writestr("xl/worksheets/sheet2.bin", _record(0, struct.pack("<IIHBB4x", 0, 0, 300, 0, 0))
                   + _record(6, struct.pack("<II", 0, 0) + _wide("second")))
    return path


def _row(index):
    return _record(0, struct.pack("<IIHBB4x", index, 0, 300, 0, 0))


def test_binary_workbook(tmp_path):
    cells = (_row(0) + _record(6, struct.pack("<II", 0, 0) + _wide("名称"))
             + _record(6, struct.pack("<II", 1, 0) + _wide("数量"))
             + _row(1) + _record(6, struct.pack("<II", 0, 0) + _wide("苹果"))
             + _record(5, struct.pack("<IId", 1, 0, 12.5)))
    path = _binary_workbook(tmp_path / "book.xlsb", cells, hidden_second=True)
    assert ondrel.format_from_path(path) == "xlsx"
    assert ondrel.to_markdown(path) == "| 名称 | 数量 |\n| --- | --- |\n| 苹果 | 12.5 |\n"
    both = _binary_workbook(tmp_path / "both.xlsb", cells)
    assert ondrel.to_markdown(both).startswith("## 数据\n\n")


def test_binary_workbook_cut_short_keeps_the_cells_read(tmp_path):
    cells = _row(0) + _record(6, struct.pack("<II", 0, 0) + _wide("kept")) + _record(5, struct.pack("<IId", 1, 0, 1.0))
    path = _binary_workbook(tmp_path / "cut.xlsb", cells[:-4], hidden_second=True)
    assert ondrel.to_markdown(path) == "|  |\n| --- |\n| kept |\n"


def test_broken_workbooks_raise(tmp_path):
    with pytest.raises(ondrel.MalformedError) as info:
        ondrel.to_markdown_bytes(b"PK\x03\x04 not really a zip", "xlsx")
    assert "not a readable workbook container" in str(info.value)
    path = tmp_path / "empty.xlsx"
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("xl/workbook.xml",
                   "<workbook xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main' "
                   "xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'>"
                   "<sheets><sheet name='A' r:id='rId1'/></sheets></workbook>")
        z.writestr("xl/_rels/workbook.xml.rels",
                   "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
                   "<Relationship Id='rId1' Target='worksheets/missing.xml' "
                   "Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet'/>"
                   "</Relationships>")
    with pytest.raises(ondrel.MalformedError) as missing:
        ondrel.to_markdown(path)
    assert "no sheet in the workbook could be read" in str(missing.value)


def _compound_file(streams):
    """A compound file holding 4096-byte streams (so no mini stream is needed)."""
    free, end, fat_sector, no_stream = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFF
    sectors_per_stream = 8
    fat = [fat_sector, end]
    for index in range(len(streams)):
        first = 2 + index * sectors_per_stream
        fat += list(range(first + 1, first + sectors_per_stream)) + [end]
    fat += [free] * (128 - len(fat))

    def entry(name, kind, child=no_stream, right=no_stream, start=end, size=0):
        encoded = (name + "\0").encode("utf-16-le") if name else b""
        return (encoded.ljust(64, b"\0") + struct.pack("<HBBIII", len(encoded), kind, 1, no_stream, right, child)
                + b"\0" * 16 + struct.pack("<IQQIQ", 0, 0, 0, start, size))

    # Siblings ordered by name length: each stream's right sibling is the next one.
    entries = [entry("Root Entry", 5, child=1)]
    for index, (name, _) in enumerate(streams):
        right = index + 2 if index + 1 < len(streams) else no_stream
        entries.append(entry(name, 2, right=right, start=2 + index * sectors_per_stream, size=4096))
    directory = b"".join(entries).ljust(512, b"\0")
    header = (b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + b"\0" * 16 + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6)
              + b"\0" * 6 + struct.pack("<IIIIIIIII", 0, 1, 1, 0, 4096, end, 0, end, 0)
              + struct.pack("<I", 0) + struct.pack("<I", free) * 108)
    body = struct.pack("<128I", *fat) + directory + b"".join(data.ljust(4096, b"\0") for _, data in streams)
    return header + body


def test_password_protected_workbook_is_encrypted():
    # Only a compound file that opens and lists both streams gives EncryptedError; one that does
    # not open would go to the Excel 97 reader and fail as malformed.
    data = _compound_file([("EncryptionInfo", b"info"), ("EncryptedPackage", b"package")])
    with pytest.raises(ondrel.EncryptedError):
        ondrel.to_markdown_bytes(data, "xlsx")

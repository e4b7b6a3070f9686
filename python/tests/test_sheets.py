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

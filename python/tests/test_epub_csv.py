import pathlib
import zipfile

import pytest

import _ondrel as ondrel

ROOT = pathlib.Path(__file__).resolve().parents[2]
EPUB_DATA = ROOT / "src" / "formats" / "epub" / "testdata"
CSV_DATA = ROOT / "src" / "formats" / "csv" / "testdata"


@pytest.mark.parametrize("name", ["book_pandoc", "handmade"])
def test_books_convert_to_their_expected_markdown(name):
    path = EPUB_DATA / f"{name}.epub"
    expected = (EPUB_DATA / f"{name}.md").read_text(encoding="utf-8")
    assert ondrel.to_markdown(path) == expected
    assert ondrel.to_markdown_bytes(path.read_bytes(), "epub") == expected


def test_book_model_keeps_chapters_anchors_and_one_asset():
    doc = ondrel.to_document((EPUB_DATA / "book_pandoc.epub").read_bytes(), "epub")
    assert doc.blocks[0].kind == "heading"
    anchors = [b.content[0].anchor for b in doc.blocks
               if b.kind == "paragraph" and len(b.content) == 1 and b.content[0].kind == "anchor"]
    chapters = [a for a in anchors if "#" not in a]
    assert chapters == ["EPUB/text/title_page.xhtml", "EPUB/text/ch001.xhtml", "EPUB/text/ch002.xhtml",
                           "EPUB/text/ch003.xhtml"]
    assert [b.kind for b in doc.blocks].count("table") == 1
    assert [b.kind for b in doc.blocks].count("math") == 1
    assert len(doc.assets) == 1
    assert doc.assets[0].media_type == "image/png" and doc.assets[0].data.startswith(b"\x89PNG")
    assert doc.notes == []


def test_broken_books_raise_malformed(tmp_path):
    path = tmp_path / "broken.epub"
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("mimetype", "application/epub+zip")
        z.writestr("META-INF/container.xml", "<container><rootfiles><rootfile/></rootfiles></container>")
    with pytest.raises(ondrel.MalformedError) as info:
        ondrel.to_markdown(path)
    assert str(info.value) == "malformed document (META-INF/container.xml): no rootfile entry"


CSV_TABLES = {
    "bom_utf8.csv": "| name | price | note |\n| --- | --- | --- |\n| café | 3.5 | crème brûlée |\n| thé | 2 |  |\n",
    "utf16le.csv": "| name | price | note |\n| --- | --- | --- |\n| café | 3.5 | crème brûlée |\n| thé | 2 |  |\n",
    "windows1252.csv": "| name | price | note |\n| --- | --- | --- |\n| café | 3.5 | “quoted” – dash € |\n",
    "semicolon.csv": "| city | population |\n| --- | --- |\n| Oslo | 709000,5 |\n| Bergen | 289000,25 |\n",
    "multiline.csv": '| id | text |\n| --- | --- |\n| 1 | first line second line |\n| 2 | she said "hi" |\n'
                     "| 3 | a, b |\n",
}


@pytest.mark.parametrize("name", sorted(CSV_TABLES))
def test_csv_files_convert_by_extension_and_by_format(name):
    path = CSV_DATA / name
    assert ondrel.to_markdown(path) == CSV_TABLES[name]
    assert ondrel.to_markdown_bytes(path.read_bytes(), "csv") == CSV_TABLES[name]


def test_csv_document_is_one_data_table():
    doc = ondrel.to_document(b"a,b\n1,2\n", "csv")
    assert [b.kind for b in doc.blocks] == ["table"]
    table = doc.blocks[0].table
    assert table.kind == "data" and table.header_rows == 1
    assert ondrel.to_document(b"\r\n\n", "csv").blocks == []


def test_csv_cells_are_one_paragraph_of_plain_text():
    table = ondrel.to_document(b"a,,c*\n1,2,3\n", "csv").blocks[0].table
    texts = []
    for row in table.grid:
        for slot in row:
            (paragraph,) = slot.cell.blocks
            assert paragraph.kind == "paragraph"
            (text,) = paragraph.content
            assert text.kind == "text"
            style = text.style
            assert not (style.bold or style.italic or style.strike or style.code)
            texts.append(text.text)
    assert texts == ["a", "", "c*", "1", "2", "3"]


def test_a_csv_of_two_million_rows_converts():
    # Bounded by its size like any input: 2,000,001 records of two fields, about 16 MB.
    text = b"".join(b"%d,v%d\n" % (i, i % 10) for i in range(2_000_001))
    markdown = ondrel.to_markdown_bytes(text, "csv")
    lines = markdown.split("\n")
    assert lines[:3] == ["|  |  |", "| --- | --- |", "| 0 | v0 |"]
    assert lines[-2:] == ["| 2000000 | v0 |", ""]
    assert len(lines) == 2_000_001 + 3


def test_csv_padding_beyond_the_budget_is_refused():
    # One record as wide as 4,000 fields over a thousand one-field records.
    text = b"," * 3999 + b"x\n" + b"1\n" * 1001
    with pytest.raises(ondrel.ResourceLimitError) as info:
        ondrel.to_markdown_bytes(text, "csv")
    assert "max_expansion" in str(info.value)

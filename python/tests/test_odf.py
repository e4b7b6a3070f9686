import pathlib
import zipfile

import pytest

import _ondrel as ondrel

ODF_DATA = pathlib.Path(__file__).resolve().parents[2] / "src" / "formats" / "odf" / "testdata"

NS = " ".join([
    'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"',
    'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"',
    'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"',
    'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"',
    'xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"',
])

MIMETYPES = {
    "odt": "application/vnd.oasis.opendocument.text",
    "ods": "application/vnd.oasis.opendocument.spreadsheet",
    "odp": "application/vnd.oasis.opendocument.presentation",
}


def make_package(path, body, kind="text", mimetype="odt", manifest=None):
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), MIMETYPES[mimetype])
        if manifest is not None:
            z.writestr("META-INF/manifest.xml", f"<manifest:manifest {NS}>{manifest}</manifest:manifest>")
        z.writestr("content.xml", f"<office:document-content {NS}><office:body><office:{kind}>{body}"
                                  f"</office:{kind}></office:body></office:document-content>")
    return path


@pytest.mark.parametrize("name,fmt", [("report.odt", "odt"), ("budget.ods", "ods"), ("talk.odp", "odp"),
                                      ("formulas_pandoc.odt", "odt")])
def test_fixtures_convert_to_their_expected_markdown(name, fmt):
    path = ODF_DATA / name
    expected = (ODF_DATA / f"{name}.md").read_text(encoding="utf-8")
    assert ondrel.format_from_path(path) == fmt
    assert ondrel.to_markdown(path) == expected
    assert ondrel.to_markdown(str(path)) == expected
    assert ondrel.to_markdown_bytes(path.read_bytes()) == expected
    assert ondrel.to_markdown_bytes(path.read_bytes(), fmt) == expected


def test_samples_of_each_kind(fixtures):
    assert ondrel.to_markdown(fixtures / "sample.ods") == "| name | count |\n| --- | --- |\n| apples | 3 |\n| pears | 5 |\n"
    assert ondrel.to_markdown(fixtures / "sample.odp") == "Sample slide\n"
    # Text imported from a plain file gets LibreOffice's preformatted style: one code block.
    assert ondrel.to_markdown(fixtures / "sample.odt") == "```\nSample heading\n\nA short paragraph of sample text.\n```\n"


def test_document_model_of_odf_packages():
    report = ondrel.to_document((ODF_DATA / "report.odt").read_bytes())
    heading = report.blocks[0]
    assert (heading.kind, heading.level, heading.anchor) == ("heading", 1, "Introduction")
    assert [i.text for i in heading.content] == ["1. ", "Introduction"]
    assert [(n.id, n.kind) for n in report.notes] == [("ftn1", "footnote")]

    formulas = ondrel.to_document((ODF_DATA / "formulas_pandoc.odt").read_bytes(), "odt")
    maths = [i.text for b in formulas.blocks if b.content for i in b.content if i.kind == "math"]
    assert maths[0] == "E=mc^{2}" and "\\frac{a}{b}" in maths[2]

    budget = ondrel.to_document((ODF_DATA / "budget.ods").read_bytes(), "ods")
    assert [b.kind for b in budget.blocks] == ["heading", "table", "heading", "table"]
    table = budget.blocks[1].table
    assert table.header_rows == 1 and len(table.grid) == 3

    talk = ondrel.to_document((ODF_DATA / "talk.odp").read_bytes())
    assert [b.kind for b in talk.blocks] == ["heading", "list", "block_quote", "heading", "paragraph"]


def test_the_body_not_the_name_decides(tmp_path):
    sheet = '<table:table table:name="S"><table:table-row><table:table-cell><text:p>v</text:p>' \
            '</table:table-cell></table:table-row></table:table>'
    path = make_package(tmp_path / "named.odt", sheet, kind="spreadsheet", mimetype="odt")
    assert ondrel.to_markdown(path) == "|  |\n| --- |\n| v |\n"
    assert ondrel.to_markdown_bytes(path.read_bytes(), "odp") == "|  |\n| --- |\n| v |\n"


def test_broken_packages_raise_the_right_errors(tmp_path):
    encrypted = make_package(tmp_path / "secret.odt", "<text:p>x</text:p>", manifest=(
        '<manifest:file-entry manifest:full-path="content.xml">'
        '<manifest:encryption-data manifest:checksum="x"/></manifest:file-entry>'))
    with pytest.raises(ondrel.EncryptedError):
        ondrel.to_markdown(encrypted)

    drawing = make_package(tmp_path / "drawing.odt", "<draw:page/>", kind="drawing")
    with pytest.raises(ondrel.MalformedError) as info:
        ondrel.to_markdown(drawing)
    assert str(info.value) == (
        "malformed document (content.xml): no recognized office body (text, spreadsheet, or presentation)")

    with zipfile.ZipFile(tmp_path / "hollow.ods", "w") as z:
        z.writestr(zipfile.ZipInfo("mimetype"), MIMETYPES["ods"])
        z.writestr("styles.xml", "<x/>")
    with pytest.raises(ondrel.MissingPartError) as missing:
        ondrel.to_markdown(tmp_path / "hollow.ods")
    assert str(missing.value) == "missing required part: content.xml"

    with pytest.raises(ondrel.MalformedError):
        ondrel.to_markdown_bytes(b"not a package at all", "ods")


def test_repeated_rows_are_budgeted(tmp_path):
    text_row = '<table:table-row><table:table-cell><text:p>x</text:p></table:table-cell></table:table-row>'
    gap = ('<table:table-row table:number-rows-repeated="1048560">'
           '<table:table-cell table:number-columns-repeated="1024"/></table:table-row>')
    # A blank tail to the last row of the sheet costs nothing, however often it appears.
    tail = make_package(tmp_path / "tail.ods", f'<table:table table:name="S">{text_row}{gap * 8}</table:table>',
                        kind="spreadsheet", mimetype="ods")
    assert ondrel.to_markdown(tail) == "|  |\n| --- |\n| x |\n"
    # The same gaps between rows of text would have to be materialised: refused.
    gaps = make_package(tmp_path / "gaps.ods", f'<table:table table:name="S">{text_row}{(gap + text_row) * 4}</table:table>',
                        kind="spreadsheet", mimetype="ods")
    with pytest.raises(ondrel.ResourceLimitError) as info:
        ondrel.to_markdown(gaps)
    assert str(info.value) == "resource limit exceeded (max_expansion): table repeat expansion exceeds the content budget"

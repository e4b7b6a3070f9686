import pathlib
import zipfile

import pytest

import _ondrel as ondrel

DOCX_DATA = pathlib.Path(__file__).resolve().parents[2] / "src" / "formats" / "docx" / "testdata"


@pytest.mark.parametrize("name", ["paper_pandoc", "paper_libreoffice", "merged_libreoffice", "faults_libreoffice"])
def test_fixtures_convert_to_their_expected_markdown(name):
    path = DOCX_DATA / f"{name}.docx"
    expected = (DOCX_DATA / f"{name}.md").read_text(encoding="utf-8")
    assert ondrel.to_markdown(path) == expected
    assert ondrel.to_markdown_bytes(path.read_bytes(), "docx") == expected


def test_document_model_of_a_paper():
    doc = ondrel.to_document((DOCX_DATA / "paper_pandoc.docx").read_bytes(), "docx")
    kinds = [block.kind for block in doc.blocks]
    assert kinds[:2] == ["heading", "paragraph"]
    assert "list" in kinds and "table" in kinds and "math" in kinds
    assert len(doc.notes) == 1 and doc.notes[0].id.startswith("fn")


def test_sample_from_libreoffice(fixtures):
    # LibreOffice gives text imported from a plain file its preformatted style: a code block.
    assert ondrel.to_markdown(fixtures / "sample.docx") == "```\nSample heading\nA short paragraph of sample text.\n```\n"


W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'


def make_docx(path, body, extra=()):
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("word/document.xml", f"<w:document {W}><w:body>{body}</w:body></w:document>")
        for name, data in extra:
            z.writestr(name, data)
    return path


def test_broken_packages_raise_the_right_errors(tmp_path):
    assert ondrel.to_markdown(make_docx(tmp_path / "blank.docx", "")) == ""
    with zipfile.ZipFile(tmp_path / "empty.docx", "w") as z:
        z.writestr("word/document.xml", f"<w:document {W}/>")
    with pytest.raises(ondrel.MalformedError) as info:
        ondrel.to_markdown_bytes((tmp_path / "empty.docx").read_bytes(), "docx")
    assert str(info.value) == "malformed document (word/document.xml): no document body"
    deep = "<w:customXml>" * 300 + "</w:customXml>" * 300
    with pytest.raises(ondrel.ResourceLimitError):
        ondrel.to_markdown(make_docx(tmp_path / "deep.docx", deep))

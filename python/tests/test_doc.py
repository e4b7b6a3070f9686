import pathlib

import pytest

import _ondrel as ondrel

DOC_DATA = pathlib.Path(__file__).resolve().parents[2] / "src" / "formats" / "doc" / "testdata"


@pytest.mark.parametrize("name", ["merged_libreoffice", "paper_libreoffice", "zh_cn_libreoffice"])
def test_fixtures_convert_to_their_expected_markdown(name):
    path = DOC_DATA / f"{name}.doc"
    expected = (DOC_DATA / f"{name}.md").read_text(encoding="utf-8")
    assert ondrel.to_markdown(path) == expected
    assert ondrel.to_markdown_bytes(path.read_bytes(), "doc") == expected


def test_sample_from_libreoffice(fixtures):
    assert "A short paragraph of sample text." in ondrel.to_markdown(fixtures / "sample.doc")


def test_document_model_of_the_chinese_fixture():
    doc = ondrel.to_document((DOC_DATA / "zh_cn_libreoffice.doc").read_bytes(), "doc")
    assert [block.kind for block in doc.blocks] == ["heading", "paragraph", "heading", "list", "paragraph"]
    assert [(note.id, note.kind) for note in doc.notes] == [("fn0", "footnote")]


def test_pictures_become_assets():
    doc = ondrel.to_document((DOC_DATA / "pictures_libreoffice.doc").read_bytes(), "doc")
    assert [asset.media_type for asset in doc.assets] == ["image/png", "image/wmf", "image/emf"]
    assert bytes(doc.assets[2].data)[40:44] == b" EMF"


def test_damaged_input_raises_malformed():
    with pytest.raises(ondrel.MalformedError) as info:
        ondrel.to_markdown_bytes(b"\xd0\xcf\x11\xe0 not really a compound file", "doc")
    assert "not an OLE2 compound file" in str(info.value)

import pathlib

import pytest

import _ondrel as ondrel

RTF_DATA = pathlib.Path(__file__).resolve().parents[2] / "src" / "formats" / "rtf" / "testdata"


@pytest.mark.parametrize("name", ["report_libreoffice", "zh_cn_libreoffice"])
def test_fixtures_convert_to_their_expected_markdown(name):
    path = RTF_DATA / f"{name}.rtf"
    expected = (RTF_DATA / f"{name}.md").read_text(encoding="utf-8")
    assert ondrel.to_markdown(path) == expected
    assert ondrel.to_markdown_bytes(path.read_bytes(), "rtf") == expected


def test_rtf_named_as_word_97_goes_to_the_rtf_reader(tmp_path):
    path = tmp_path / "old.doc"
    path.write_bytes(b"{\\rtf1\\ansi\\ansicpg936 {\\b \\'d6\\'d0\\'ce\\'c4}\\par}")
    assert ondrel.to_markdown(path) == "**\u4e2d\u6587**\n"
    assert ondrel.to_markdown_bytes(path.read_bytes(), "doc") == "**\u4e2d\u6587**\n"


def test_document_model_holds_notes_and_pictures():
    doc = ondrel.to_document(b"{\\rtf1 x{\\footnote y}{\\pict\\pngblip 89504e47}\\par}", "rtf")
    assert [block.kind for block in doc.blocks] == ["paragraph"]
    assert [note.id for note in doc.notes] == ["rtf0"]
    assert len(doc.assets) == 1 and doc.assets[0].origin_part == "pict/0.png"


def test_input_that_is_not_rtf_is_malformed():
    with pytest.raises(ondrel.MalformedError) as info:
        ondrel.to_markdown_bytes(b"\xef\xbb\xbf{\\rtf1 x}", "rtf")
    assert "not an RTF file" in str(info.value)

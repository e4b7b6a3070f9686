import pathlib

import _ondrel as ondrel

PPTX_DATA = pathlib.Path(__file__).resolve().parents[2] / "src" / "formats" / "pptx" / "testdata"


def test_libreoffice_deck_converts_slide_by_slide():
    path = PPTX_DATA / "field_results_libreoffice.pptx"
    expected = (PPTX_DATA / "field_results_libreoffice.md").read_text(encoding="utf-8")
    assert ondrel.to_markdown(path) == expected
    # Nested bullets, speaker notes as a quote and the table all survive the round trip.
    assert "  - North site" in expected and "> Mention the weather." in expected and "| North | 12 |" in expected


def test_document_model_of_a_deck():
    doc = ondrel.to_document((PPTX_DATA / "field_results_libreoffice.pptx").read_bytes(), "pptx")
    kinds = [block.kind for block in doc.blocks]
    assert kinds == ["paragraph", "list", "block_quote", "paragraph", "table"]


def test_sample_fixture(fixtures):
    assert ondrel.to_markdown(fixtures / "sample.pptx") == "Sample slide\n"


PPT_DATA = PPTX_DATA.parent.parent / "ppt" / "testdata"


def test_libreoffice_ppt_agrees_with_its_pptx_on_text():
    ppt = ondrel.to_markdown(PPT_DATA / "field_results_libreoffice.ppt")
    assert ppt == (PPT_DATA / "field_results_libreoffice.md").read_text(encoding="utf-8")
    pptx = (PPTX_DATA / "field_results_libreoffice.md").read_text(encoding="utf-8")
    # The binary format keeps table text but not the grid: up to the table both agree.
    assert ppt.split("Table\n")[0] == pptx.split("Table\n")[0]


def test_ppt_sample_fixture(fixtures):
    assert ondrel.to_markdown(fixtures / "sample.ppt") == "Sample slide\n"

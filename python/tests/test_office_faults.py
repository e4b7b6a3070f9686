"""Office files as real office suites write them (made with LibreOffice by
fixtures/office/make_fixtures.sh): the whole document read, numbers as a spreadsheet shows
them, text that stays text."""

import pathlib

import pytest
from markdown_it import MarkdownIt

import _ondrel as ondrel

OFFICE = pathlib.Path(__file__).parent / "fixtures" / "office"
READER = MarkdownIt("commonmark").enable(["strikethrough", "table"])


def test_a_word_document_holding_a_workbook_is_a_word_document():
    path = OFFICE / "embedded_workbook.doc"
    assert ondrel.format_from_bytes(path.read_bytes()) == "doc"
    assert ondrel.to_markdown(path) == (
        "Report text before the embedded spreadsheet.\n\nReport text after it.\n")


def test_form_lines_of_underscores_stay_text():
    markdown = ondrel.to_markdown(OFFICE / "form_line.doc")
    tokens = READER.parse(markdown)
    assert "hr" not in [token.type for token in tokens]
    texts = ["".join(child.content for child in token.children) for token in tokens if token.type == "inline"]
    assert texts == ["Name of the applicant:", "_" * 30, "Signature:", "_ _ _ _ _ _ _ _ _ _"]


def test_pictures_side_by_side_keep_their_titles_apart():
    markdown = ondrel.to_markdown(OFFICE / "adjacent_pictures.docx")
    assert markdown == "Three pictures in a row:\n\nsanta.wmf tomcat.png cow.pict\n"


@pytest.mark.parametrize("name", ["extreme_numbers.xlsx", "extreme_numbers.xls"])
def test_general_numbers_far_from_one_take_exponent_form(name):
    assert ondrel.to_markdown(OFFICE / name) == (
        "| Quantity | Value |\n| --- | --- |\n| tiny | 3E-104 |\n| huge | 1.5E+300 |\n| plain | 0.125 |\n")


def test_a_sheet_whose_used_range_spans_the_whole_sheet():
    # A space in the sheet's last cell, IV65536, around four cells that show something.
    assert ondrel.to_markdown(OFFICE / "sparse.xls") == "| Item | Count |\n| --- | --- |\n| pens | 4 |\n"

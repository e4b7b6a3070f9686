"""Figures and formulas whose text lines up in rows and columns through _ondrel: a flow chart's
boxes and arrow labels, a map's places and routes, a chart's ticks, values and legend, and the
matrices of display math are no tables; their text is all in the Markdown, in paragraphs of its
own, never run into a sentence. Small tables stacked with only space between them stay apart."""
import pathlib
import re

import _ondrel as ondrel

TABLES = pathlib.Path(__file__).parents[2] / "pagewright" / "src" / "tables" / "testdata"


def blocks(md):
    return [b for b in md.split("\n\n") if b.strip()]


def table_rows(block):
    """The rows of a table block, separator row left out; None for other blocks."""
    lines = block.strip("\n").split("\n")
    if len(lines) >= 2 and all(line.startswith("|") for line in lines) and re.fullmatch(r"\|(---\|)+", lines[1]):
        return [line[1:-1].split("|") for line in lines[:1] + lines[2:]]
    return None


def tables(md):
    return [rows for rows in map(table_rows, blocks(md)) if rows is not None]


def label_blocks(md, labels):
    """The block holding each label as a word or words of its own; it holds no sentence."""
    out = {}
    for label in labels:
        holding = [b for b in blocks(md) if re.search(r"(^|\s)" + re.escape(label) + r"($|\s)", b)]
        assert holding, (label, md)
        out[label] = holding[0]
    return out


def test_a_flow_chart_a_map_and_charts_are_text_of_their_own():
    md = ondrel.to_markdown(TABLES / "figure_labels.pdf")
    assert tables(md) == [], md
    labels = ["Input files", "Map workers", "Sort by key", "Reduce workers", "Output files", "Daily report", "split",
              "emit", "group", "write", "sum", "fetch",
              "250", "200", "150", "100", "50", "Upper gauge", "Lower gauge", "80", "60", "40", "20", "Ferry",
              "Depot", "Mill", "Bridge", "School", "Church", "Market", "Harbour", "Gate", "Farm", "Well", "Camp",
              "car 1", "car 2", "4 min", "6 min"]
    for label, block in label_blocks(md, labels).items():
        assert not re.search(r"[a-z]{3,}[.,] [A-Za-z]", block), (label, block)


def test_a_chart_by_a_map_and_matrices_are_no_tables_and_stacked_tables_three():
    md = ondrel.to_markdown(TABLES / "figure_shapes.pdf")
    assert tables(md) == [
        [["Station", "Mean", "Max"], ["Upper", "112", "240"], ["Lower", "87", "195"], ["Side", "40", "92"]],
        [["Month", "Days", "Gaps"], ["March", "31", "2"], ["April", "30", "5"], ["May", "31", "1"]],
        [["Keeper", "Rounds", "Hours"], ["Abel", "14", "52"], ["Berg", "11", "40"], ["Cole", "9", "31"]],
    ], md
    label_blocks(md, ["Spring", "Autumn", "Days read", "93", "88", "Depot", "Ferry", "Camera"]
                 + [str(n) for n in range(1, 17)])
    assert "Table 1: Heights in centimetres, days read, and the rounds of the keepers." in blocks(md), md
    fenced = "".join(re.findall(r"```\n(.*?)```", md, re.S))
    assert "Output: the gaps of the day" in fenced, md


def test_tables_stacked_under_their_captions_stay_apart():
    """Before, the three came out as one table, each caption in the cell of the row above it."""
    bs = blocks(ondrel.to_markdown(TABLES / "captioned_stack.pdf"))
    assert [table_rows(b) and table_rows(b)[0] for b in bs] == [
        None, None, ["Station", "Mean", "Max"], None, ["Month", "Days", "Gaps"], None, ["Keeper", "Rounds", "Hours"],
        None], bs
    assert bs[3] == "Table 2. Days read" and table_rows(bs[4])[-1] == ["May", "31", "1"], bs


def test_a_plots_tick_values_are_kept():
    """Each tick value of an axis stands on a line of its own; taken for page numbers, the
    middle ones were dropped."""
    blocks_ = blocks(ondrel.to_markdown(TABLES / "bar_chart.pdf"))
    for tick in ("30", "20"):
        assert tick in blocks_, blocks_

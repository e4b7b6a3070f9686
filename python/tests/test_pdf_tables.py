"""Tables in the Markdown of PDFs through _ondrel: every table fixture of the table detectors
(pagewright/src/tables/testdata) gives its tables with the cells of its source, between the
paragraphs around them; a table over three pages comes out once, a shaded table that is also
tagged is written once, and prose columns around a chart stay prose in reading order."""
import pathlib
import re

import pytest

import _ondrel as ondrel

PDF = pathlib.Path(__file__).parent / "fixtures" / "pdf"
TABLES = pathlib.Path(__file__).parents[2] / "pagewright" / "src" / "tables" / "testdata"


def rows(*lines):
    return [line.split("|") for line in lines]


SALES = rows("Region|Q1|Q2|Q3", "North|12.5|13.0|14.1", "South|9.5|9.9|10.2", "East|11.0|11.4|12.8",
             "West|7.2|8.1|8.8", "Central|10.1|10.0|9.7")
CROPS = rows("Crop|2019|2020", "Wheat|1,204|1,318", "Barley|644|702", "Oats|212|198", "Rye|87|91",
             "Maize|2,410|2,655", "Millet|35|41")
PARTS = rows("Part|Material|Count|Weight", "Bracket|Steel|24|1.8 kg", "Hinge|Brass|12|0.4 kg",
             "Panel|Aluminium|6|3.2 kg", "Gasket|Rubber|30|0.1 kg")
MONTH = rows("Mon|Tue|Wed|Thu|Fri|Sat|Sun", "||||1|2|3", "4|5|6|7|8|9|10", "11|12|13|14|15|16|17",
             "18|19|20|21|22|23|24", "25|26|27|28|29|30|31")
SUPPLIES = rows("Item|Qty|Unit price|Total", "Pencils|12|0.40|4.80", "Notebooks|5|2.10|10.50",
                "Erasers|8|0.25|2.00", "Folders|3|1.20|3.60")
CAPITALS = rows("Country|Capital|Population|Area", "France|Paris|68.0 m|551,695 km", "Spain|Madrid|48.6 m|505,990 km",
                "Italy|Rome|58.9 m|301,340 km", "Poland|Warsaw|36.8 m|312,696 km")
YIELDS = rows("Plot|Treatment|Yield|Moisture", "North|Irrigated|7.4 t|14.2%", "South|Dry|5.1 t|11.8%",
              "East|Irrigated|6.9 t|13.5%", "West|Mulched|6.2 t|12.9%")
RIVERS = rows("River|Source|Mouth|Length", "Danube|Black Forest|Black Sea|2,850 km", "Rhine|Alps|North Sea|1,233 km",
              "Elbe|Krkonose|North Sea|1,094 km")
LAKES = rows("Lake|Country|Depth|Area", "Ladoga|Russia|230 m|17,700 km", "Vanern|Sweden|106 m|5,650 km",
             "Geneva|Switzerland|310 m|580 km", "Garda|Italy|346 m|370 km")
RAINFALL = rows("Station|Jan|Feb|Mar|Apr|May|Jun", "Aberdeen|87|64|66|55|59|58", "Bristol|92|63|60|56|60|52",
                "Cardiff|138|98|93|66|77|69", "Dover|70|51|47|48|46|45")
COUNTRIES = rows("Country|Capital|Population|Area", "France|Paris|68.2|551,695", "Spain|Madrid|48.1|505,990",
                 "Italy|Rome|58.9|301,340", "Poland|Warsaw|36.8|312,696", "Greece|Athens|10.4|131,957",
                 "Norway|Oslo|5.5|385,207")
CABINET = rows(
    "Code|Item|Description",
    "P-100|Hinge|Steel hinge for the main door, zinc plated, supplied with six countersunk screws and a paper "
    "drilling template.",
    "P-205|Latch|Spring latch with a brass strike plate.",
    "P-310|Gasket|Rubber gasket that seals the lower edge of the cabinet door against dust and water; cut it to "
    "length with a sharp knife before fitting it into the channel of the frame.",
    "P-415|Handle|Aluminium pull handle, 128 mm centres.")
HOURS = rows("Branch|Weekdays|Saturday|Sunday", "Central|9-20|10-18|12-17", "Harbour|10-18|10-14|closed",
             "Hillside|9-17|9-13|closed", "Market|8-19|10-16|11-15", "Riverside|10-19|10-17|closed",
             "University|8-22|9-20|10-20")

# File: its tables in order, each with (cells, text of the block before it, text of the block
# after it); None where the table opens or closes the document.
CASES = {
    "borderless_body.pdf": [(SALES, "listed in the table below.", "The central region held steady")],
    "small_font.pdf": [(CROPS, "are compared here.", "Maize gained the most")],
    "tagged_table.pdf": [(PARTS, "The parts list of the assembly follows.", "Weights are per piece.")],
    "calendar.pdf": [(MONTH, "March 2024", None)],
    "ruled_grid.pdf": [(SUPPLIES, "listed in the table below.", "All prices include tax"),
                       (SUPPLIES, "The same order, with the late item marked.", None)],
    "ruled_header.pdf": [(CAPITALS, "capitals are compared below.", "Figures are rounded")],
    # LaTeX floats the first table into its paragraph, after the paragraph's first line.
    "booktabs.pdf": [(YIELDS, "Table 1: Yields of the trial plots", "lost most of its yield in the July heat."),
                     (YIELDS, "Table 2: Yields of the trial plots, compact", None)],
    "stacked_tables.pdf": [(RIVERS, "Table 1: Rivers", "Table 2: Lakes"),
                           (LAKES, "Table 2: Lakes", "Lengths and areas are approximate.")],
    "landscape_table.pdf": [(RAINFALL, "Monthly rainfall by station (mm)", "Readings are monthly means")],
    "shaded_table.pdf": [(COUNTRIES, "of six countries.", "Figures are rounded estimates")],
    "cell_boxes.pdf": [(CABINET, "Spare parts for the cabinet.", "Order parts by their code.")],
    "page_background.pdf": [(HOURS, "Opening hours of the branch libraries", "All branches close on public holidays.")],
    "bar_charts.pdf": [],
}


def blocks(md):
    return [b for b in md.split("\n\n") if b.strip()]


def table_cells(block):
    """The rows of a Markdown table block without its separator row; None for other blocks."""
    lines = block.strip("\n").split("\n")
    if len(lines) < 2 or not all(line.startswith("|") and line.endswith("|") for line in lines):
        return None
    if not re.fullmatch(r"\|(---\|)+", lines[1]):
        return None
    return [line[1:-1].split("|") for line in lines[:1] + lines[2:]]


def tables_in_context(md):
    """(cells, block before, block after) of every table block, in order."""
    found = []
    bs = blocks(md)
    for i, b in enumerate(bs):
        cells = table_cells(b)
        if cells is not None:
            found.append((cells, bs[i - 1] if i > 0 else None, bs[i + 1] if i + 1 < len(bs) else None))
    return found


@pytest.mark.parametrize("name", CASES)
def test_each_table_fixture_gives_its_tables_between_their_paragraphs(name):
    md = ondrel.to_markdown(TABLES / name)
    found = tables_in_context(md)
    expected = CASES[name]
    assert [cells for cells, _, _ in found] == [cells for cells, _, _ in expected], md
    for (_, before, after), (_, want_before, want_after) in zip(found, expected):
        if want_before is None:
            assert before is None, md
        else:
            assert before is not None and want_before in before, md
        if want_after is None:
            assert after is None, md
        else:
            assert after is not None and want_after in after, md
    # No cell text is left behind as running text as well.
    prose = "\n\n".join(b for b in blocks(md) if table_cells(b) is None)
    for cells, _, _ in found:
        for cell in cells[-1]:
            if len(cell) > 6:
                assert cell not in prose, cell


def test_a_table_over_three_pages_is_one_table():
    md = ondrel.to_markdown(PDF / "continued.pdf")
    found = tables_in_context(md)
    assert len(found) == 1, md
    cells = found[0][0]
    stations = ["Harbour", "Quay", "Marina", "Pier", "Lock"]
    expected = [["Date", "Station", "Reading"]] + [
        ["2023-%02d-%02d" % (1 + i // 28, 1 + i % 28), stations[i % 5], "%.1f" % (3.0 + ((i * 37) % 61) / 10.0)]
        for i in range(60)]
    assert cells == expected


def test_a_shaded_table_that_is_also_tagged_is_written_once():
    md = ondrel.to_markdown(PDF / "tagged_shaded.pdf")
    found = tables_in_context(md)
    assert [cells for cells, _, _ in found] == [COUNTRIES[:6]], md
    _, before, after = found[0]
    assert before.startswith("Population in millions") and after.startswith("The figures are rounded"), md
    assert md.count("Warsaw") == 1


def test_prose_columns_around_a_chart_stay_prose_in_reading_order():
    md = ondrel.to_markdown(PDF / "chart_columns.pdf")
    assert "|---|" not in md, md
    # The paragraphs as the fixture's script wrote them, in reading order: the left column
    # above the chart, the right one, then the two columns below it.
    paragraphs = (PDF / "chart_columns.txt").read_text().strip().split("\n")
    assert len(paragraphs) == 8
    flat = " ".join(md.split())
    positions = [flat.find(p) for p in paragraphs]
    assert -1 not in positions, md
    assert positions == sorted(positions)
    chart = flat.find("Mar 1 Mar 2")
    assert positions[3] < chart < positions[4]

"""Tables in the Markdown of PDFs through _ondrel: every table fixture of the table detectors
(pagewright/src/tables/testdata) gives its tables with the cells of its source, between the
paragraphs around them, and code listings, charts and justified reference lists give none; a
table over three pages comes out once, a shaded table that is also tagged is written once,
prose columns around a chart stay prose in reading order, and no table of any committed PDF
lands inside a code fence."""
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
ENROLMENT = rows("Age group|Boys|Girls|Total", "3-year-olds|1,530|1,253|2,783", "4-year-olds|1,612|1,498|3,110",
                 "5-year-olds in reception classes of primary schools|1,701|1,655|3,356",
                 "Children with special educational needs in mainstream settings|214|127|341",
                 "Total|5,057|4,533|9,590")
SURVEY = rows("Response|Count|Percentage", "Strongly agree|93|18.8%", "Agree|201|40.6%",
              "Neither agree nor disagree with the proposed timetable|88|17.8%", "Disagree|74|14.9%",
              "Strongly disagree|39|7.9%")
ACCURACY = rows("Method|Accuracy", "Boost|0.676 ± 0.074", "Kernel|0.754 ± 0.054", "Metric|0.793 ± 0.033",
                "Bag-C|0.672 ± 0.013", "Bag-CM|0.715 ± 0.032", "Ours|0.832 ± 0.029")
RANKING = rows("Method|Hamming|One-error|Coverage", "Boost|0.282|0.584|5.974", "Kernel|0.271|0.581|5.993",
               "Metric|0.243|0.575|5.512", "Bag-C|0.275|0.580|5.823", "Bag-CM|0.270|0.562|5.675",
               "Ours|0.207|0.512|4.760")
# Compared without spaces: the country names are set letter-spaced.
TRADE = rows("Partner|Exports|Imports", "Austria|412|388", "Germany|1,906|2,240", "Netherlands|733|1,012",
             "Switzerland|268|301", "OthermemberstatesoftheEuropeanUnion,combined|2,150|2,670",
             "Restoftheworld|1,088|1,431")
SOURCES = rows(
    "Category|Examples|Threshold|Permit",
    "Area sources|Dry cleaners, gas stations, auto body shops and small print works in residential districts|"
    "Emissions of less than 10 tons per year of any single pollutant|General permit",
    "Minor point sources|Bakeries, crematoria and asphalt plants|Less than 100 tons per year in total|Registration",
    "Major sources|Power stations, refineries and cement kilns, including their storage yards and loading terminals|"
    "100 tons per year or more|Individual permit with annual review",
    "Mobile sources|Cars, lorries, buses and construction machinery|Not applicable|Vehicle inspection")
BREACHES = rows("Category|Breaches", "Area sources|14", "Minor point sources|6", "Major sources|2")
FINES = rows("Category|Fines|Total (EUR)", "Area sources|9|4,500", "Major sources|2|60,000")
INSTRUMENTS = rows(
    "Item|Description",
    "Anemometer|Measures wind speed with three cups on a vertical axis; the mast must stand at least ten metres "
    "above the surrounding roofs so that buildings do not shelter it.",
    "Rain gauge|Collects precipitation in a funnel of known area and tips a small bucket for every 0.2 mm of rain.",
    "Thermometer screen|A louvred white box that shades the sensors from direct sunlight while letting air circulate "
    "freely around them; it stands 1.25 m above short grass.",
    # The row's last line is on the next page.
    "Data logger|Stores one reading per sensor every ten minutes and sends the day's file")
# A spanning heading is written in its first column, the columns it spans left empty.
INDICATORS = rows("Indicator|2021||2022|", "|Men|Women|Men|Women", "Effectiveness||||",
                  "Completion rate (%)|71.2|74.8|72.5|76.1", "Employment after six months (%)|58.4|55.9|60.2|57.7",
                  "Efficiency||||", "Cost per participant (EUR)|2,310|2,280|2,405|2,390",
                  "Weeks to completion|26|25|25|24", "Reach||||", "Participants|1,204|1,388|1,270|1,452")
LEVELS = rows("Level|Reading|Writing|Maths", "Below level 1|4.1|6.3|5.2", "Level 1|12.4|15.0|18.3",
              "Level 2|38.6|41.2|36.9", "Level 3|31.7|27.9|29.4", "Level 4|13.2|9.6|10.2")
ROADS = rows("Area|Miles|Patched|Resurfaced|Culverts|Cost ($)", "North|96|14|8|3|182,400", "East|88|11|6|5|161,950",
             "South|121|19|12|2|238,700", "West|64|9|4|1|104,300", "Central|43|6|2|0|71,800",
             "Total|412|59|32|11|759,150")
WEATHER = rows("Month|Rain (in)|Frost days|Crew hours|Complaints", "January|3.8|17|1,120|42",
               "February|3.1|15|1,045|37", "March|2.9|9|1,310|25", "April|2.2|3|1,480|18", "May|2.0|0|1,525|11",
               "June|1.7|0|1,490|9")
BRIDGES = rows("No.|Structure|Road|Span (ft)|Built|Condition|Next visit", *[
    "%d|%s %s|%s|%d|%d|%s|%s 2024" % (
        i + 1, ["Steel girder over", "Concrete slab over", "Timber deck over", "Box culvert under"][i % 4],
        ["Mill Creek", "Dry Branch", "Bear Run", "Spring Brook", "Stony Fork", "Cedar Creek"][i % 6],
        ["Mill Creek Rd", "County Rd 12", "Old Ferry Rd", "Quarry Lane", "River Road"][i % 5], 20 + (i * 7) % 60,
        1950 + (i * 3) % 60, ["Good", "Fair", "Poor", "Satisfactory"][i % 4], ["Mar", "Jun", "Sep", "Dec"][i % 4])
    for i in range(21)])
# Body rows set without rules between them: a row per line, the wrapped label joined, the
# section rows apart and each group label over the first of its columns.
LEAD_TIMES = rows("Statistic|Lead time (years)|||||", "|1|2|3|4|5|6", "Public schools||||||",
                  "Enrollment, all grades|0.3|0.6|0.8|1.1|1.3|1.4", "Elementary grades|0.3|0.6|1.0|1.3|1.4|1.6",
                  "Secondary grades|0.4|0.7|0.9|1.1|1.2|1.5", "High school graduates|1.0|1.0|1.5|1.6|1.5|2.0",
                  "Current expenditures per pupil in fall enrollment|1.3|2.1|2.0|2.0|2.9|3.6", "Private schools||||||",
                  "Enrollment, all grades|3.4|4.6|3.7|7.2|7.7|10.6", "High school graduates|0.9|0.9|1.6|2.8|5.0|6.2")
PROJECTIONS = rows("Source|Year of data|||", "|2007\u201308|2008\u201309|2009\u201310|2010\u201311",
                   "|Enrollment, in thousands|||", "Actual|49,293|49,266|49,373|49,484",
                   "|Projected enrollment, in thousands|||", "Projections to 2017|49,644|49,825|50,067|50,353",
                   "Projections to 2018|49,470|49,623|49,788|50,034", "Projections to 2019|\u2014|49,265|49,312|49,386")
ASSUMPTIONS = rows("Variable|Assumption", "Demographic assumptions|", "Population|Consistent with the census estimates",
                   "Ages 18 to 24|Average annual growth rate of 0.1%", "Ages 25 to 29|Average annual growth rate of 0.6%",
                   "Economic assumptions|", "Disposable income per capita|Annual growth rate of 1.4%",
                   "Inflation rate|Between 1.0% and 2.0%")
# A line printer's table: each line one run of Courier, its columns made of spaces.
SAMPLE_SIZES = rows("Proportion|1.0|1.2|1.5|2.0|2.5", "0.99 .................|800|960|1,200|1,600|2,000",
                    "0.95 .................|160|192|240|320|400", "0.90 .................|80|96|120|160|200",
                    "0.80 .................|40|48|60|80|100", "0.50 .................|30|36|45|60|75",
                    "0.10 .................|80|96|120|160|200", "0.01 .................|800|960|1,200|1,600|2,000")
# A table across both columns of a systems paper, each rule drawn in pieces that stop at the
# column gaps: one table, its wrapped headings joined, one row per line.
APPLICATIONS = rows("Project name|Table size (TB)|Compression ratio|# Cells (billions)|# Column families|"
                    "# Locality groups|% in memory|Latency- sensitive?",
                    "Crawl|800|11%|1000|16|8|0%|No", "Crawl|50|33%|200|2|2|0%|No",
                    "Google Analytics|20|29%|10|1|1|0%|Yes", "Google Analytics|200|14%|80|1|1|0%|Yes",
                    "Google Base|2|31%|10|29|3|15%|Yes", "Google Earth|0.5|64%|8|7|2|33%|Yes",
                    "Google Earth|70|\u2013|9|8|3|0%|No", "Orkut|9|\u2013|0.9|8|5|1%|Yes",
                    "Personalized Search|4|47%|6|93|11|5%|Yes")
# A results table across both columns of a paper, without rules: one table over the column
# gutter, its repeated run of languages a heading, its section rows rows of their own.
SCORES = rows("Measure|Basque|Danish|Dutch|Finnish|Greek|Hindi|Danish|Dutch|Greek",
              "||Development data|||||||",
              "Attachment|81.25|84.10|79.66|77.02|83.71|90.44|||",
              "Labelled recall|72.40|80.31|74.85|70.19|79.90|85.27|||",
              "Labelled precision|73.06|81.54|75.12|71.83|80.26|86.09|||",
              "Average|76.90|81.98|76.54|73.01|81.29|87.27|||",
              "||Evaluation data|||||Other genres||",
              "Attachment|80.72|83.65|78.91|76.48|83.02|89.95|71.30|69.58|74.66",
              "Labelled precision|72.55|80.97|74.40|71.28|79.63|85.71|63.42|61.07|66.80",
              "Average|76.64|82.31|76.66|73.88|81.33|87.83|67.36|65.33|70.73")
PARSERS = rows("Parser|Precision|Recall|F1", "Baseline|71.2|64.0|67.4", "Trees|84.5|79.8|82.1",
               "Trees+lex|88.0|82.6|85.2")
SPEEDS = rows("Run|Depth|Speed|Period", "A1|0.12|0.54|2.1", "A2|0.18|0.66|2.4", "B1|0.25|0.78|2.9",
              "B2|0.31|0.86|3.3")
HOURS = rows("Branch|Weekdays|Saturday|Sunday", "Central|9-20|10-18|12-17", "Harbour|10-18|10-14|closed",
             "Hillside|9-17|9-13|closed", "Market|8-19|10-16|11-15", "Riverside|10-19|10-17|closed",
             "University|8-22|9-20|10-20")

# File: its tables in order, each with (cells, text of the block before it, text of the block
# after it); None where the table opens or closes the document, ANY where it is not checked.
ANY = object()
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
    "statistics.pdf": [(ENROLMENT, "Table 3. Children enrolled", "Note: Figures exclude"),
                       (SURVEY, "Table 4. Views on the proposed timetable", "Percentages may not add up"),
                       (TRADE, "summarised below for the same year.", "Exports to the Netherlands grew")],
    "ruled_multiline.pdf": [(SOURCES, "how often the authority inspects the site.", "Operators who change"),
                            (BREACHES, "Inspections found the following breaches", "Fines were issued"),
                            (FINES, "Fines were issued", "All fines were paid"),
                            (INSTRUMENTS, "carries the instruments listed below.", "at midnight.")],
    "spanning_header.pdf": [(INDICATORS, "Table 5. Programme indicators", "Completion improved"),
                            # The side label's glyphs, turned a quarter round, stand apart after
                            # the table, before the sentence under it.
                            (LEVELS, "Table 6. Attainment levels", ANY)],
    "typewriter.pdf": [(ROADS, "money spent in each maintenance area.", "Costs include labour"),
                       (WEATHER, "gravel lorries from the quarry.", "Complaints fell steadily")],
    "cell_rules.pdf": [(BRIDGES, "Structures on county roads", "Structures rated Poor")],
    "framed_statistics.pdf": [(LEAD_TIMES, "Table 2.", "NOTE: Errors are computed"),
                              (PROJECTIONS, "Table 3.", "SOURCE: Enrollment surveys"),
                              (ASSUMPTIONS, "Table 4.", "The assumptions were revised in March.")],
    # The typed rule under its header goes with the table; the label over the figures is left out.
    "line_printer.pdf": [(SAMPLE_SIZES, "Design effect", "NOTE: Sizes are rounded up")],
    # LaTeX sets the table across both columns at the top of the next page.
    "systems_table.pdf": [(APPLICATIONS, "system-level monitoring of the servers.", "Table 1: Characteristics")],
    # The table opens the page, over both columns; the prose under it stays in its columns.
    "results_across.pdf": [(SCORES, None, "Table 1: Attachment and labelling scores")],
    # Only the table is one: the author block, a justified paragraph whose words line up, an
    # algorithm's numbered lines, a parse tree drawn in an included graphic and a reference
    # set as two aligned lines are text.
    "paper_figures.pdf": [(PARSERS, "Table 1: Accuracy of the parsers.", "gains most on long sentences")],
    # Two tables on one band of lines, the second repeating the first one's methods: two tables.
    "side_by_side.pdf": [(ACCURACY, "on the objects data set.", "|Method|Hamming"),
                         (RANKING, "|Ours|0.832", "Our distance gives")],
    # Displayed formulas whose parts stand apart in columns, numbered at the margin, are no
    # tables; the table of figures floated to the top of the second column is.
    "display_equations.pdf": [(SPEEDS, ANY, "Table 1: Depths (m), speeds (m/s) and periods (s)")],
    # Two authors' address blocks side by side repeat each other line by line: no table.
    "author_blocks.pdf": [],
    "code_listing.pdf": [],
    "bar_chart.pdf": [],
    "references.pdf": [],
}
# Tables whose cells are compared with their spaces taken out.
UNSPACED = {"statistics.pdf": [2]}


def unspaced(cells):
    return [[cell.replace(" ", "") for cell in row] for row in cells]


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
    for k in UNSPACED.get(name, []):
        if k < len(found):
            found[k] = (unspaced(found[k][0]),) + found[k][1:]
    assert [cells for cells, _, _ in found] == [cells for cells, _, _ in expected], md
    for (_, before, after), (_, want_before, want_after) in zip(found, expected):
        if want_before is ANY:
            pass
        elif want_before is None:
            assert before is None, md
        else:
            assert before is not None and want_before in before, md
        if want_after is ANY:
            pass
        elif want_after is None:
            assert after is None, md
        else:
            assert after is not None and want_after in after, md
    # No cell text is left behind as running text as well.
    prose = "\n\n".join(b for b in blocks(md) if table_cells(b) is None)
    for cells, _, _ in found:
        for cell in cells[-1]:
            if len(cell) > 6:
                assert cell not in prose, cell


def test_a_label_turned_beside_a_table_is_no_part_of_the_sentence_after_it():
    """The side label of the second table, set a quarter turn round, is left out of the table;
    the sentence under the table stays a paragraph of its own."""
    md = ondrel.to_markdown(TABLES / "spanning_header.pdf")
    assert "Two thirds of pupils reached level 2 or 3 in every subject." in [b.strip() for b in blocks(md)], md


def test_table_ruled_with_image_bars_is_a_table_and_its_formulas_no_heading():
    """A boxed table on a page included whole as a form, every rule an image mask stretched into
    a bar and each column rule one bar per row; its header's formulas are set larger than the
    body. Before, the page had no rules and the header row came out as a heading."""
    md = ondrel.to_markdown(TABLES / "image_rules.pdf")
    found = tables_in_context(md)
    assert len(found) == 1, md
    cells, before, after = found[0]
    assert before is None and "Table 1: Conditioning context" in after, md
    assert cells[0][0] == "SMOOTHING STEP" and len(cells[0]) == 5, md
    assert all("(" in head and ";...)" in head for head in cells[0][1:]), md
    assert cells[1:] == [row.split("|") for row in ("1|A,w,t|A,B,w,t|A,B,w,t,C|A,B,w,t,C,Ri", "2|A,t|A,B,t|A,B,t,C|A,B,t,C,Ri",
                                                    "3|A|A,B|A,B,C|A,B,C,Ri", "4|\u2013|\u2013|\u2013|Ri")], md
    assert not any(line.startswith("#") for line in md.split("\n")), md
    assert "The estimates of the steps are interpolated" in md


def test_typewritten_prose_is_no_code_and_listings_are():
    report = ondrel.to_markdown(TABLES / "typewriter.pdf")
    assert "```" not in report, report
    assert "The district maintained 412 miles of paved road during the year." in report
    listings = ondrel.to_markdown(TABLES / "code_listing.pdf")
    fenced = re.findall(r"```\n(.*?)```", listings, re.S)
    code = "".join(fenced)
    for line in ("psi_1", ">>> len", "subs r8, r8, #1"):
        assert line in code, listings
    assert "Researchers annotate corpora" not in code


def test_each_numbered_formula_is_a_line_of_its_own():
    blocks_ = blocks(ondrel.to_markdown(TABLES / "display_equations.pdf"))
    scales = [b for b in blocks_ if "(23)" in b or "(24)" in b or "(28)" in b]
    assert len(scales) == 3 and scales[0].endswith("(23)") and scales[1].endswith("(24)"), blocks_
    assert "cosh" in scales[2] and scales[2].endswith("(28)"), blocks_


def committed_pdfs():
    pagewright = pathlib.Path(__file__).parents[2] / "pagewright" / "src"
    return sorted(pagewright.glob("*/testdata/*.pdf")) + sorted(pathlib.Path(__file__).parent.glob("fixtures/**/*.pdf"))


@pytest.mark.parametrize("pdf", committed_pdfs(), ids=lambda p: p.name)
def test_no_table_inside_a_code_fence(pdf):
    # Documents without text (scans, blank pages) have no fence either.
    try:
        md = ondrel.to_markdown(pdf)
    except (ondrel.EncryptedError, ondrel.NeedsOcrError, ondrel.MalformedError, ondrel.UnsupportedError):
        return
    fenced = False
    for line in md.split("\n"):
        if line.startswith("```"):
            fenced = not fenced
        assert not (fenced and line.startswith("|---")), md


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

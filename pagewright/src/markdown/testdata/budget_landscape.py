#!/usr/bin/python3
"""Writes budget_landscape.pdf: a budget table on a landscape page, as a desktop publisher
exports it. The page is portrait with /Rotate 90 and its text is drawn up the page (text
matrix 0 8 -8 0); each row is a label, a run of periods leading to fourteen figures, and
every figure is a text object of its own. Each leader run is marked content whose ActualText
is U+0008 and 64 U+FFFD: the producer could not say what the run shows. Rows come in groups
under unindented labels ("Outlays:"), totals are indented further under a rule over their
figures (from the first column of figures to the last, the labels left unruled), and a few
cells hold "*" or a short leader run in place of a figure. Rules run across the whole table
above and under its header and under its last row. Run with /usr/bin/python3 (standard
library only); development only, the tests use the committed PDF."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
# The hand-written PDF objects of the font fixtures serve here too.
sys.path.insert(0, os.path.join(HERE, "..", "..", "extractor", "fonts", "testdata"))
from pdf_objects import PdfObjects  # noqa: E402

# Helvetica's advance widths of the printable ASCII characters, 32 to 126.
WIDTHS = [278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,
          556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,
          1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,
          667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,
          333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,
          556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584]
SIZE = 8
PAGE_HEIGHT = 612  # of the page as it is shown, turned

YEARS = ["2011", "2012", "2013", "2014", "2015", "2016", "2017", "2018", "2019", "2020", "2021", "2022"]
# The header's two lines, one entry per column of figures.
OVER = ["Actual"] + [""] * 11 + ["Totals", ""]
UNDER = YEARS + ["2013-2017", "2013-2022"]
LEADER = "LEADER"  # a cell that shows a short run of periods

# (indent level, label, values...): level 0 a group's label, 1 and 2 rows, 3 a total under a
# rule over its figures; a label without values heads the rows under it.
ROWS = [
    (0, "Outlays:"),
    (1, "Appropriated (\"discretionary\") programs:"),
    (2, "Security", 851, 837, 819, 829, 843, 857, 872, 890, 908, 928, 950, 970),
    (2, "Non-security", 496, 510, 501, 476, 475, 481, 488, 496, 507, 518, 530, 542),
    (3, "Subtotal, appropriated programs", 1347, 1347, 1320, 1305, 1318, 1338, 1360, 1386, 1415, 1446, 1480, 1512),
    (1, "Mandatory programs:"),
    (2, "Social Security", 725, 773, 820, 863, 909, 958, 1011, 1069, 1131, 1198, 1268, 1340),
    (2, "Medicare", 480, 478, 523, 538, 560, 606, 624, 645, 709, 752, 811, 878),
    (2, "Medicaid", 275, 255, 283, 336, 390, 430, 456, 482, 512, 543, 576, 611),
    (2, "Troubled Asset Relief Program (TARP)", 37, 28, 11, 7, 4, 2, 1, "*", "*", "*", "*", "*"),
    (2, "Other mandatory programs", 612, 685, 639, 629, 620, 625, 639, 639, 662, 682, 700, 713),
    (3, "Subtotal, mandatory programs", 2129, 2219, 2276, 2373, 2483, 2621, 2731, 2835, 3014, 3175, 3355, 3542),
    (1, "Net interest", 230, 225, 248, 277, 325, 388, 459, 523, 582, 637, 686, 733),
    (1, "Disaster costs", LEADER, 2, 8, 9, 10, 10, 10, 10, 10, 10, 10, 10),
    (1, "Joint Committee enforcement", LEADER, LEADER, -55, -97, -106, -108, -109, -110, -111, -111, -111, -111),
    (3, "Total outlays", 3603, 3796, 3803, 3883, 4060, 4291, 4498, 4687, 4964, 5214, 5484, 5772),
    (0, "Receipts:"),
    (1, "Individual income taxes", 1091, 1165, 1359, 1501, 1639, 1790, 1913, 2036, 2164, 2297, 2434, 2573),
    (1, "Corporation income taxes", 181, 237, 348, 435, 458, 484, 474, 462, 459, 468, 477, 487),
    (1, "Social insurance and retirement receipts", 819, 841, 975, 1038, 1112, 1180, 1236, 1290, 1349, 1410, 1472, 1535),
    (1, "Excise taxes", 72, 79, 88, 103, 108, 114, 119, 124, 129, 133, 139, 143),
    (1, "Estate and gift taxes", 7, 11, 14, 25, 27, 29, 32, 34, 36, 39, 41, 44),
    (1, "Customs duties", 30, 30, 32, 37, 42, 45, 48, 51, 54, 57, 60, 63),
    (1, "Deposits of earnings by the Federal Reserve System", 83, 81, 77, 78, 71, 59, 43, 33, 31, 35, 40, 45),
    (1, "Other miscellaneous receipts", 20, 26, 27, 32, 33, 34, 36, 37, 38, 39, 40, 42),
    (3, "Total receipts", 2303, 2469, 2902, 3215, 3450, 3680, 3919, 4073, 4268, 4474, 4698, 4917),
    (0, "Deficit", 1300, 1327, 901, 668, 610, 611, 579, 614, 696, 740, 786, 855),
    (1, "Net interest", 230, 225, 248, 277, 325, 388, 459, 523, 582, 637, 686, 733),
    (1, "Primary deficit", 1070, 1102, 653, 391, 285, 223, 120, 91, 114, 103, 100, 122),
    (1, "On-budget deficit", 1367, 1347, 935, 720, 631, 613, 563, 577, 636, 656, 676, 717),
    (1, "Off-budget deficit/surplus (-)", -67, -20, -34, -52, -21, -2, 16, 37, 60, 84, 110, 138),
]


def width(text):
    return sum(WIDTHS[ord(ch) - 32] for ch in text) * SIZE / 1000


def shown(value):
    return value if isinstance(value, str) else f"{value:,}"


def totals(values):
    """The sums over 2013 to 2017 and 2013 to 2022."""
    numbers = [v if isinstance(v, int) else 0 for v in values]
    return sum(numbers[2:7]), sum(numbers[2:12])


def at(x, y):
    """A text matrix that draws at (x, y) of the page as shown, its baseline running up the
    page as drawn."""
    return b"0 %d -%d 0 %.2f %.2f Tm" % (SIZE, SIZE, PAGE_HEIGHT - y, x)


def text(x, y, s):
    return b"BT /F1 1 Tf %s (%s) Tj ET\n" % (at(x, y), s.encode().replace(b"(", b"\\(").replace(b")", b"\\)"))


def junk_span(body):
    """Marked content whose ActualText holds a control character and 64 replacement characters."""
    actual = b"\xfe\xff\x00\x08" + b"\xff\xfd" * 64
    escaped = actual.replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)")
    return b"/Span << /ActualText (%s) >> BDC\n%sEMC\n" % (escaped, body)


def leaders(x0, x1, y):
    count = int((x1 - x0) / width("."))
    return junk_span(text(x0, y, "." * count)) if count > 0 else b""


LABEL_X = 36
INDENT = 8
PITCH = 11
LEADERS_END = 262
COLUMN_RIGHT = [290 + 34 * k for k in range(12)] + [716, 760]


def rule(y, x0, x1):
    """A horizontal rule of the page as shown: a line drawn across the page as drawn."""
    return b"0.5 w %.2f %.2f m %.2f %.2f l S\n" % (PAGE_HEIGHT - y, x0, PAGE_HEIGHT - y, x1)


def content():
    out = text(36, 572, "Table S-4. Proposed Budget by Category")
    out += text(36, 560, "(In billions of dollars)")
    out += rule(550, 36, 760)
    for k, (over, under) in enumerate(zip(OVER, UNDER)):
        if over == "Totals":  # centred over both columns of totals, a rule under it
            left = COLUMN_RIGHT[k] - width(under)
            out += text((left + COLUMN_RIGHT[k + 1]) / 2 - width(over) / 2, 532, over)
            out += rule(528, left, COLUMN_RIGHT[k + 1])
        elif over:
            out += text(COLUMN_RIGHT[k] - width(over), 532, over)
        out += text(COLUMN_RIGHT[k] - width(under), 518, under)
    out += rule(512, 36, 760)
    y = 500
    for level, label, *values in ROWS:
        x = LABEL_X + INDENT * level
        out += text(x, y, label)
        if values:
            out += leaders(x + width(label) + 3, LEADERS_END, y)
            five, ten = totals(values)
            for k, value in enumerate(list(values) + [five, ten]):
                right = COLUMN_RIGHT[k]
                if level == 3:
                    left = COLUMN_RIGHT[k - 1] + 4 if k else right - 30
                    out += rule(y + PITCH - 2.5, left, right)
                s = shown(value)
                if s == LEADER:
                    out += leaders(right - 16, right, y)
                else:
                    out += text(right - width(s), y, s)
        y -= PITCH
    out += rule(y + PITCH - 4, 36, 760)
    out += text(36, y - 6, "* $500 million or less.")
    return out


def pdf(path):
    doc = PdfObjects()
    catalog, pages = doc.add(None), doc.add(None)
    widths = b"[" + b" ".join(b"%d" % w for w in WIDTHS) + b"]"
    font = doc.add(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding "
                   b"/FirstChar 32 /LastChar 126 /Widths " + widths + b" >>")
    page = doc.add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Rotate 90 "
                   b"/Resources << /Font << /F1 %d 0 R >> >> /Contents %d 0 R >>" % (pages, font, doc.stream(content())))
    doc.pages(pages, catalog, [page])
    doc.write(path, catalog)


if __name__ == "__main__":
    pdf(os.path.join(HERE, "budget_landscape.pdf"))

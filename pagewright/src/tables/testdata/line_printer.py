"""A report printed line by line in Courier, as a line printer or a typewriter sets it: each
line is one run of text whose columns are made of spaces; the table's rule is a typed line of
dashes, its row labels lead to the figures with dots, and figures wider than their column
stand one space apart."""
import sys
from reportlab.lib.pagesizes import letter
from reportlab.pdfgen import canvas

out = sys.argv[1] if len(sys.argv) > 1 else "line_printer.pdf"
c = canvas.Canvas(out, pagesize=letter)
c.setTitle("Sample sizes")
lines = [
    "The sample sizes below assume a simple random sample adjusted",
    "by the design effect of the survey.",
    "",
    "Table 1. Recommended sample sizes, by design effect",
    "",
    "                              Design effect",
    "   Proportion           1.0   1.2   1.5   2.0   2.5",
    "------------------------------------------------------",
    "0.99 ................. 800   960 1,200 1,600 2,000",
    "0.95 ................. 160   192   240   320   400",
    "0.90 .................  80    96   120   160   200",
    "0.80 .................  40    48    60    80   100",
    "0.50 .................  30    36    45    60    75",
    "0.10 .................  80    96   120   160   200",
    "0.01 ................. 800   960 1,200 1,600 2,000",
    "",
    "NOTE: Sizes are rounded up to the next whole person.",
]
c.setFont("Courier", 12)
y = 720
for line in lines:
    if line:
        c.drawString(72, y, line)
    y -= 14
c.showPage()
c.save()

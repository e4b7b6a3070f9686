"""A page with three small tables set one under another without rules, each under its own
caption in the body face, the captions standing where the tables' first column starts: three
tables, their captions text between them."""
import sys

from reportlab.lib.pagesizes import letter
from reportlab.pdfgen import canvas

out = sys.argv[1] if len(sys.argv) > 1 else "captioned_stack.pdf"
c = canvas.Canvas(out, pagesize=letter)
c.setTitle("Heights, days and rounds")
c.setFont("Times-Roman", 10)
y = 720
c.drawString(72, y, "The three tables below give the heights, the days read and the rounds of the keepers.")
y -= 24
TABLES = [("Table 1. Heights in centimetres",
           [("Station", "Mean", "Max"), ("Upper", "112", "240"), ("Lower", "87", "195"), ("Side", "40", "92")]),
          ("Table 2. Days read",
           [("Month", "Days", "Gaps"), ("March", "31", "2"), ("April", "30", "5"), ("May", "31", "1")]),
          ("Table 3. Rounds of the keepers",
           [("Keeper", "Rounds", "Hours"), ("Abel", "14", "52"), ("Berg", "11", "40"), ("Cole", "9", "31")])]
for caption, rows in TABLES:
    c.drawString(72, y, caption)
    y -= 14
    for label, first, second in rows:
        c.drawString(72, y, label)
        c.drawRightString(200, y, first)
        c.drawRightString(260, y, second)
        y -= 12
    y -= 10
c.drawString(72, y, "Most gaps fell in the weeks of the spring floods, when ice and wood knock the floats off their wires.")
c.showPage()
c.save()

"""A 22-row, 7-column table ruled cell by cell: every cell edge is its own short stroked
segment, as some report generators draw them. Structure names wrap over two lines."""
import sys
from reportlab.lib.pagesizes import letter
from reportlab.pdfgen import canvas

out = sys.argv[1] if len(sys.argv) > 1 else "cell_rules.pdf"
c = canvas.Canvas(out, pagesize=letter)
c.setTitle("Inspection schedule")
title = ["COUNTY HIGHWAY DEPARTMENT", "Bridge Inspection Schedule", "Fiscal Year 2024",
         "Structures on county roads"]
y = 740
for k, line in enumerate(title):
    c.setFont("Helvetica-Bold", 12 if k < 2 else 10)
    c.drawCentredString(306, y, line)
    y -= 15
heads = ["No.", "Structure", "Road", "Span (ft)", "Built", "Condition", "Next visit"]
widths = [30, 130, 90, 50, 40, 80, 70]
roads = ["Mill Creek Rd", "County Rd 12", "Old Ferry Rd", "Quarry Lane", "River Road"]
kinds = ["Steel girder over", "Concrete slab over", "Timber deck over", "Box culvert under"]
waters = ["Mill Creek", "Dry Branch", "Bear Run", "Spring Brook", "Stony Fork", "Cedar Creek"]
conds = ["Good", "Fair", "Poor", "Satisfactory"]
rows = [heads]
for i in range(21):
    rows.append([str(i + 1), "%s %s" % (kinds[i % 4], waters[i % 6]), roads[i % 5], str(20 + (i * 7) % 60),
                 str(1950 + (i * 3) % 60), conds[i % 4], "%s 2024" % ["Mar", "Jun", "Sep", "Dec"][i % 4]])
x0, top = 36, y - 10
row_h = 26
xs = [x0]
for w in widths:
    xs.append(xs[-1] + w)
thin = 0.5
for r, row in enumerate(rows):
    ytop = top - r * row_h
    for k, text in enumerate(row):
        c.setFont("Helvetica-Bold" if r == 0 else "Helvetica", 8)
        # Wrap a long cell over two lines at the word nearest its middle.
        words = text.split()
        lines = [text]
        if c.stringWidth(text, "Helvetica", 8) > widths[k] - 6 and len(words) > 1:
            cut = len(words) // 2 + (1 if len(words) > 3 else 0)
            lines = [" ".join(words[:cut]), " ".join(words[cut:])]
        for j, line in enumerate(lines):
            c.drawString(xs[k] + 3, ytop - 10 - 9 * j, line)
    for k in range(len(widths)):
        c.line(xs[k], ytop, xs[k + 1], ytop)
        c.line(xs[k], ytop, xs[k], ytop - row_h)
    c.line(xs[-1], ytop, xs[-1], ytop - row_h)
bottom = top - len(rows) * row_h
c.line(xs[0], bottom, xs[-1], bottom)
c.setFont("Helvetica", 10)
c.drawString(36, bottom - 24, "Structures rated Poor are inspected every six months until they are repaired.")
c.showPage()
c.save()

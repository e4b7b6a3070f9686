"""A figure whose node labels come from one included sheet of labels: every node paints the whole
sheet, cut down to its own label, once by a clipping rectangle on the page and once by the frame
(BBox) of a form. The labels cut away lie over the section title under the figure, on its
baselines. Run with /usr/bin/python3 (python3-reportlab); development only."""
import sys
from reportlab.lib.pagesizes import letter
from reportlab.pdfgen import canvas

out = sys.argv[1] if len(sys.argv) > 1 else "clipped_labels.pdf"
c = canvas.Canvas(out, pagesize=letter)
c.setTitle("Label sheets")

# The sheet: one label under another, as a figure tool lays out the strings of a drawing.
LABELS = ["gamma", "delta", "word = reported", "proto = said", "NN, VBD"]
STEP = 60
c.beginForm("sheet", 0, -STEP * len(LABELS), 300, 20)
c.setFont("Courier", 10)
for k, label in enumerate(LABELS):
    c.drawString(0, -STEP * k, label)
c.endForm()

# A node in its own form: the frame shows the sheet's first label only.
c.beginForm("node", 0, -4, 60, 14)
c.doForm("sheet")
c.endForm()

c.setFont("Helvetica-Bold", 14)
c.drawString(72, 730, "Reading graphs of labelled nodes")
c.setFont("Times-Roman", 10)
for k, line in enumerate(("Each node of the graph carries a label, and the edges between the nodes say which",
                          "labels depend on which. The figure below shows two nodes and one edge between them.")):
    c.drawString(72, 705 - 13 * k, line)

# Node one: the page clips the sheet to its second label.
c.circle(120, 620, 30)
c.saveState()
p = c.beginPath()
p.rect(92, 612, 56, 18)
c.clipPath(p, stroke=0, fill=0)
c.translate(100, 620 + STEP)
c.doForm("sheet")
c.restoreState()
# Node two: the form's frame clips the sheet to its first label.
c.circle(260, 620, 30)
c.line(150, 620, 230, 620)
c.saveState()
c.translate(240, 620)
c.doForm("node")
c.restoreState()

c.setFont("Times-Roman", 10)
c.drawString(72, 570, "Figure 1: Two nodes, each showing one label of the sheet.")
c.setFont("Times-Bold", 11)
c.drawString(72, 500, "2.1 Markov Random Fields")
c.setFont("Times-Roman", 10)
para = ("We take the model to be a chain of nodes whose labels depend on their neighbours only, "
        "and we read the labels of a whole chain at once rather than one node at a time. ") * 3
words, line, y = para.split(), [], 480
for w in words:
    if c.stringWidth(" ".join(line + [w]), "Times-Roman", 10) > 460:
        c.drawString(72, y, " ".join(line))
        y, line = y - 13, []
    line.append(w)
c.drawString(72, y, " ".join(line))
c.showPage()
c.save()

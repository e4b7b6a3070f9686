"""Pages of a paper that hold one real table among things that are no tables: an author block
in three columns and a justified paragraph whose words are placed one by one and happen to line
up (page 1), an algorithm with numbered, indented lines (page 2), a parse tree whose edges are
drawn in an included graphic (a form XObject) under its node labels, beside a real table
(page 3), and a reference set as two aligned lines (page 4)."""
import sys
from reportlab.lib.pagesizes import letter
from reportlab.pdfgen import canvas

out = sys.argv[1] if len(sys.argv) > 1 else "paper_figures.pdf"
c = canvas.Canvas(out, pagesize=letter)
c.setTitle("Learning parsers from trees")

# Page 1.
c.setFont("Times-Bold", 16)
c.drawCentredString(306, 740, "Learning Semantic Parsers from Annotated Trees")
c.setFont("Times-Roman", 11)
for x, (name, place, mail) in zip((150, 306, 462), (
        ("Ann Becker", "University of Utrecht", "becker@uu.example"),
        ("Carl Dahl", "Lund University", "dahl@lu.example"),
        ("Eva Fisher", "University of Leeds", "fisher@le.example"))):
    for k, line in enumerate((name, place, mail)):
        c.drawCentredString(x, 712 - 13 * k, line)
c.setFont("Times-Roman", 10)
words = [["In", "the", "multiple-disk", "case,", "we", "have", "that", "periodic"],
         ["interleaving", "results", "in", "lower", "system", "delay", "than", "striping"],
         ["in", "a", "video", "server", "using", "round-robin", "scheduling.", "In"],
         ["addition,", "the", "use", "of", "periodic", "interleaving", "allows", "limited"],
         ["interactive", "operations", "such", "as", "pause", "and", "resume", "without"],
         ["extra", "buffers,", "which", "makes", "it", "the", "better", "choice."]]
xs = [72, 140, 196, 270, 330, 392, 470, 520]
y = 640
for line in words:
    for x, w in zip(xs, line):
        c.drawString(x, y, w)
    y -= 12
c.showPage()

# Page 2.
c.setFont("Times-Roman", 10)
c.drawString(72, 720, "The greedy method picks the seeds one by one, as Algorithm 1 shows.")
c.setLineWidth(0.6)
c.line(72, 700, 540, 700)
c.setFont("Times-Bold", 10)
c.drawString(72, 688, "Algorithm 1")
c.setFont("Times-Roman", 10)
c.drawString(130, 688, "Greedy selection of seeds")
c.line(72, 682, 540, 682)
steps = [("1:", 0, "S \u2190 empty set", "\u22b3 the seeds"), ("2:", 0, "i \u2190 0", "\u22b3 seeds chosen"),
         ("3:", 0, "while i < k do", ""), ("4:", 14, "v \u2190 top node of G", "\u22b3 by degree"),
         ("5:", 14, "S \u2190 S + v", "\u22b3 keep it"), ("6:", 14, "i \u2190 i + 1", ""),
         ("7:", 0, "end while", ""), ("8:", 0, "return S", "\u22b3 k seeds")]
y = 668
for num, indent, text, note in steps:
    c.drawRightString(88, y, num)
    c.drawString(96 + indent, y, text)
    if note:
        c.drawString(300, y, note)
    y -= 12
c.line(72, y + 6, 540, y + 6)
c.drawString(72, y - 20, "Each round removes the neighbours of the chosen node.")
c.showPage()

# Page 3.
c.setFont("Times-Roman", 10)
c.drawString(72, 720, "Figure 1 shows the semantic tree of a sentence; Table 1 gives the accuracy.")
c.beginForm("tree")
c.setLineWidth(0.5)
for (x1, y1, x2, y2) in ((300, 668, 200, 648), (300, 668, 400, 648), (200, 640, 150, 620), (200, 640, 250, 620),
                         (400, 640, 350, 620), (400, 640, 450, 620)):
    c.line(x1, y1, x2, y2)
c.endForm()
c.doForm("tree")
c.setFont("Times-Roman", 9)
c.drawCentredString(300, 671, "S-bowner")
for x, t in ((200, "NP-player"), (400, "VP-bowner")):
    c.drawCentredString(x, 642, t)
for x, t in ((150, "PRP-team"), (250, "NN-player"), (350, "VB-bowner"), (450, "NP-null")):
    c.drawCentredString(x, 612, t)
for x, t in ((150, "our"), (250, "player"), (350, "has"), (450, "the ball")):
    c.drawCentredString(x, 600, t)
c.setFont("Times-Roman", 10)
c.drawCentredString(306, 580, "Figure 1: A semantic tree for a sentence.")
c.drawCentredString(306, 540, "Table 1: Accuracy of the parsers.")
rows = [("Parser", "Precision", "Recall", "F1"), ("Baseline", "71.2", "64.0", "67.4"),
        ("Trees", "84.5", "79.8", "82.1"), ("Trees+lex", "88.0", "82.6", "85.2")]
y = 520
for r in rows:
    for x, t in zip((200, 270, 330, 385), r):
        c.drawString(x, y, t)
    y -= 13
c.drawString(72, 456, "The tree parser gains most on long sentences.")
c.showPage()

# Page 4.
c.setFont("Times-Roman", 10)
c.drawString(72, 720, "We thank the annotators for their care.")
c.setFont("Times-Bold", 11)
c.drawString(72, 696, "References")
c.setFont("Times-Roman", 9)
c.drawString(72, 682, "Daniel M. Bikel.")
c.drawString(160, 682, "2004. Intricacies of Collins' parsing model.")
c.drawString(72, 671, "Computational")
c.drawString(160, 671, "Linguistics, 30(4):479-511.")
c.showPage()
c.save()

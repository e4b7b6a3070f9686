"""A two-column paper page included whole as a form XObject, as proceedings volumes include
the pages they are sent, whose tables are ruled as a PostScript converter rules them: every
rule is a 1x1 image mask stretched into a bar, and the column rules of a boxed table come one
bar per row. At the top, a boxed table across both columns whose header cells are formulas
set larger than the body."""
import sys
from reportlab.lib.pagesizes import letter
from reportlab.pdfgen import canvas

out = sys.argv[1] if len(sys.argv) > 1 else "image_rules.pdf"
c = canvas.Canvas(out, pagesize=letter)
c.setTitle("Smoothing the semantic parser")


def bar(x, y, w, h):
    """A rule painted as an image mask stretched over the box (x, y, w, h)."""
    c._code.append("q %.3f 0 0 %.3f %.3f %.3f cm BI /IM true /W 1 /H 1 /BPC 1 ID \x00 EI Q" % (w, h, x, y))


def formula(x, y, parts):
    """A formula as a run of pieces (text, font, size, raise)."""
    for text, font, size, rise in parts:
        c.setFont(font, size)
        c.drawString(x, y + rise, text)
        x += c.stringWidth(text, font, size)


def boxed(left, widths, top, heights, double_after=()):
    """Rules of a boxed table: full rules under each row (doubled where asked) and at the top,
    and a column rule at each cell edge, one bar per row."""
    right = left + sum(widths)
    edges = [left]
    for w in widths:
        edges.append(edges[-1] + w)
    thick = 0.48
    bar(left, top, right - left, thick)
    y = top
    for r, h in enumerate(heights):
        for x in edges:
            bar(x - thick / 2, y - h, thick, h)
        y -= h
        bar(left, y, right - left, thick)
        if r in double_after:
            y -= 2
            bar(left, y, right - left, thick)
    return edges, y


c.beginForm("page")
# The table across both columns.
widths = [88, 78, 86, 96, 122]
left = 306 - sum(widths) / 2
top = 720
edges, bottom = boxed(left, widths, top, [15, 14, 14, 14, 14], double_after=(0,))
# The first heading in small capitals: the first letter of each word at full size.
formula(edges[0] + 4, top - 11, [("S", "Times-Roman", 10, 0), ("MOOTHING", "Times-Roman", 8, 0),
                                 (" S", "Times-Roman", 10, 0), ("TEP", "Times-Roman", 8, 0)])
heads = [
    [("P", "Times-Italic", 13), ("h", "Times-Italic", 9), ("(H;...)", "Times-Italic", 13)],
    [("P", "Times-Italic", 13), ("M", "Times-Italic", 9), ("(M;...)", "Times-Italic", 13)],
    [("P", "Times-Italic", 13), ("R1", "Times-Italic", 9), ("(R", "Times-Italic", 13), ("i", "Times-Italic", 9),
     (";...)", "Times-Italic", 13)],
    [("P", "Times-Italic", 13), ("R2", "Times-Italic", 9), ("(r", "Times-Italic", 13), ("i", "Times-Italic", 9),
     (";...)", "Times-Italic", 13)],
]
for k, head in enumerate(heads):
    formula(edges[k + 1] + 8, top - 11, [(t, f, s, -2 if s == 9 else 0) for t, f, s in head])
rows = [["1", "A,w,t", "A,B,w,t", "A,B,w,t,C", "A,B,w,t,C,Ri"],
        ["2", "A,t", "A,B,t", "A,B,t,C", "A,B,t,C,Ri"],
        ["3", "A", "A,B", "A,B,C", "A,B,C,Ri"],
        ["4", "\u2013", "\u2013", "\u2013", "Ri"]]
c.setFont("Times-Roman", 10)
y = top - 15 - 2 - 10
for row in rows:
    for k, cell in enumerate(row):
        c.drawCentredString((edges[k] + edges[k + 1]) / 2, y, cell)
    y -= 14
c.setFont("Times-Roman", 10)
c.drawCentredString(306, bottom - 18, "Table 1: Conditioning context at each smoothing step of the four models.")

left_text = [
    "Each model predicts one part of the tree from the parts",
    "above it. When a context was seen too rarely in training,",
    "the model steps back to a shorter context, as Table 1",
    "shows: the first step keeps the head word and its tag,",
    "the second drops the word, the third drops the tag as",
    "well, and the last one keeps nothing but the label of",
    "the child. The estimates of the steps are interpolated,",
    "each weighted by how often its context was seen.",
    "The models were trained on four hundred sentences with",
    "their trees and meanings. Words seen fewer than three",
    "times were replaced by a token for unknown words, so",
    "that the model learns how to treat words it never saw.",
    "Training took a few minutes for each fold of the cross",
    "validation, and testing took less than a second for each",
    "sentence. The parser was compared with two earlier",
    "systems on the same folds. Its precision was higher on",
    "both corpora, and its recall was higher on the larger",
    "one; on the smaller corpus, one of the earlier systems",
    "found more correct meanings but also many more wrong",
    "ones.",
]
c.setFont("Times-Roman", 10)
y = bottom - 48
for line in left_text:
    c.drawString(72, y, line)
    y -= 12

right_above = [
    "Every feature is built from the head and the dependent,",
    "each seen by its form or lemma and by its tag, and every",
    "feature carries the label of its edge as well.",
]
y = bottom - 48
for line in right_above:
    c.drawString(318, y, line)
    y -= 12
y -= 12
for line in ["The tags come from a tagger trained on the same",
             "sentences, so that the models see the errors the",
             "tagger makes when it parses new sentences. A tag",
             "that is wrong costs the head word its context, and",
             "the model steps back further than it needs to."]:
    c.drawString(318, y, line)
    y -= 12
c.drawCentredString(306, 60, "14")
c.endForm()
c.doForm("page")
c.showPage()
c.save()

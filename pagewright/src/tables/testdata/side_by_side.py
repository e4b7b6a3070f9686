"""A paper's page with two result tables set side by side on one band of lines: each has its
caption over it, the second caption's last line level with the first table's heading, both list
the same methods in their first column, and a wide gutter parts them. The tables are set in a
smaller type than the paragraphs around them."""
import sys
from reportlab.lib.pagesizes import letter
from reportlab.pdfgen import canvas

out = sys.argv[1] if len(sys.argv) > 1 else "side_by_side.pdf"
c = canvas.Canvas(out, pagesize=letter)
c.setTitle("Distances between classes and bags")

c.setFont("Times-Roman", 10)
y = 720
for line in ("We compare the class-to-bag distance with four methods that learn one metric for all",
             "classes. Each method is trained five times on random splits of the two data sets, and",
             "the tables below give the mean and the spread of each measure over the five trials."):
    c.drawString(72, y, line)
    y -= 12

methods = ("Boost", "Kernel", "Metric", "Bag-C", "Bag-CM", "Ours")
accuracy = ("0.676 \u00b1 0.074", "0.754 \u00b1 0.054", "0.793 \u00b1 0.033", "0.672 \u00b1 0.013",
            "0.715 \u00b1 0.032", "0.832 \u00b1 0.029")
scores = (("0.282", "0.584", "5.974"), ("0.271", "0.581", "5.993"), ("0.243", "0.575", "5.512"),
          ("0.275", "0.580", "5.823"), ("0.270", "0.562", "5.675"), ("0.207", "0.512", "4.760"))

c.setFont("Times-Roman", 8)
c.drawString(72, 670, "Table 1: Accuracy of the methods")
c.drawString(72, 660, "on the objects data set.")
c.drawString(250, 670, "Table 2: Ranking measures on the scenes data set.")
c.drawString(72, 648, "Method")
c.drawString(130, 648, "Accuracy")
for x, t in ((250, "Method"), (310, "Hamming"), (370, "One-error"), (430, "Coverage")):
    c.drawString(x, 660, t)
y = 632
for name, acc, (h, o, cov) in zip(methods, accuracy, scores):
    c.drawString(72, y, name)
    c.drawString(130, y, acc)
    c.drawString(250, y, name)
    for x, t in ((310, h), (370, o), (430, cov)):
        c.drawString(x, y, t)
    y -= 11

c.setFont("Times-Roman", 10)
y -= 16
for line in ("Our distance gives the best accuracy on the objects and the lowest loss on the scenes;",
             "the class metrics alone gain less than the weights of the instances."):
    c.drawString(72, y, line)
    y -= 12
c.showPage()
c.save()

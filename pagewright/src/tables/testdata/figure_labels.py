"""Pages of a two-column report whose figures hold labels that line up like a table's cells and
are none: a flow chart of boxes set apart with labelled arrows between them (page 1), a line
plot and a bar chart with their tick labels and legend (page 2), and a map of places marked by
dots on a grid of streets, with the rounds of two cars (page 3)."""
import itertools
import sys

from reportlab.graphics import renderPDF
from reportlab.graphics.charts.barcharts import VerticalBarChart
from reportlab.graphics.charts.legends import Legend
from reportlab.graphics.charts.lineplots import LinePlot
from reportlab.graphics.shapes import Drawing
from reportlab.lib import colors
from reportlab.lib.pagesizes import letter
from reportlab.lib.utils import simpleSplit
from reportlab.pdfgen import canvas

out = sys.argv[1] if len(sys.argv) > 1 else "figure_labels.pdf"
c = canvas.Canvas(out, pagesize=letter)
c.setTitle("Gauges of the braided reach")

PARAGRAPHS = itertools.cycle([
    "The gauges along the braided reach record the height of the water every six minutes, and the readings of "
    "each day are sent to the office at night.",
    "A reading that differs from the day before by more than a hand's width is marked and looked at again in the "
    "morning by the keeper of the station.",
    "The banks of the reach move a little every year, more in the years of high floods, and the staffs are set "
    "again after each flood.",
    "Two cars leave the depot each morning and meet at the ferry before noon, where they change the batteries of "
    "the cameras.",
    "Most gaps in the records fall in the weeks of the spring floods, when ice and wood knock the floats off "
    "their wires.",
    "The office keeps the old and the new positions of every staff, so that old readings are read with the "
    "position of their own time.",
    "Keepers report by telephone when a staff is bent or lost, and a new staff is set within a week of the "
    "report.",
    "The yearly report gives the mean height of each month and the number of days on which the reach could not "
    "be read at all.",
    "Readings taken by eye are written into the book of the station with the hour, the weather and the name of "
    "the keeper.",
])


def column(x, top, bottom):
    """Paragraphs down one column between two heights."""
    y = top
    while True:
        lines = simpleSplit(next(PARAGRAPHS), "Times-Roman", 10, 230)
        if y - 12 * len(lines) < bottom:
            return
        c.setFont("Times-Roman", 10)
        for line in lines:
            c.drawString(x, y, line)
            y -= 12
        y -= 6


def caption(x, y, text, centred=False):
    c.setFont("Times-Roman", 10)
    (c.drawCentredString if centred else c.drawString)(x, y, text)


# Page 1: a flow chart across both columns.
column(72, 720, 540)
column(310, 720, 540)
c.setFont("Helvetica", 9)
for x, y, label in ((90, 470, "Input files"), (240, 470, "Map workers"), (390, 470, "Sort by key"),
                    (90, 400, "Reduce workers"), (240, 400, "Output files"), (390, 400, "Daily report")):
    c.rect(x, y, 110, 28)
    c.drawCentredString(x + 55, y + 11, label)
for x1, y1, x2, y2, label, lx, ly in ((200, 484, 240, 484, "split", 205, 488), (350, 484, 390, 484, "emit", 356, 488),
                                      (445, 470, 445, 428, "group", 450, 448), (200, 414, 240, 414, "write", 204, 418),
                                      (350, 414, 390, 414, "sum", 358, 418), (390, 470, 200, 428, "fetch", 290, 452)):
    c.line(x1, y1, x2, y2)
    c.drawString(lx, ly, label)
caption(306, 378, "Figure 1: A job from its input files to its daily report.", centred=True)
column(72, 350, 72)
column(310, 350, 72)
c.showPage()

# Page 2: a line plot and a bar chart, one in each column.
column(72, 720, 470)
column(310, 720, 470)
plot = Drawing(234, 170)
lp = LinePlot()
lp.x, lp.y, lp.width, lp.height = 30, 25, 190, 130
lp.data = [list(zip(range(1, 13), (40, 55, 120, 210, 180, 90, 60, 50, 70, 110, 95, 60))),
           list(zip(range(1, 13), (30, 35, 80, 150, 160, 75, 45, 40, 55, 85, 70, 45)))]
lp.xValueAxis.valueMin, lp.xValueAxis.valueMax, lp.xValueAxis.valueSteps = 0, 12, [0, 2, 4, 6, 8, 10, 12]
lp.yValueAxis.valueMin, lp.yValueAxis.valueMax, lp.yValueAxis.valueSteps = 0, 250, [0, 50, 100, 150, 200, 250]
lp.yValueAxis.visibleGrid = 1
plot.add(lp)
legend = Legend()
legend.x, legend.y, legend.fontSize, legend.columnMaximum = 60, 160, 8, 1
legend.colorNamePairs = [(colors.red, "Upper gauge"), (colors.blue, "Lower gauge")]
plot.add(legend)
renderPDF.draw(plot, c, 72, 270)
caption(80, 255, "Figure 2: Monthly mean heights at the two gauges.")
bars = Drawing(234, 170)
bc = VerticalBarChart()
bc.x, bc.y, bc.width, bc.height = 30, 25, 190, 130
bc.data = [(81, 84, 79, 83), (72, 80, 74, 79)]
bc.categoryAxis.categoryNames = ["Upper", "Lower", "Side", "Ferry"]
bc.valueAxis.valueMin, bc.valueAxis.valueMax, bc.valueAxis.valueStep = 0, 100, 20
bars.add(bc)
renderPDF.draw(bars, c, 306, 270)
caption(314, 255, "Figure 3: Days read at each station.")
column(72, 230, 72)
column(310, 230, 72)
c.showPage()

# Page 3: a map of the town across both columns.
column(72, 720, 470)
column(310, 720, 470)
xs, ys = [120, 220, 320, 420], [420, 360, 300]
for y in ys:
    c.line(xs[0], y, xs[-1], y)
for x in xs:
    c.line(x, ys[0], x, ys[-1])
c.setFont("Helvetica", 8)
names = [["Depot", "Mill", "Bridge", "Ferry"], ["School", "Church", "Market", "Harbour"], ["Gate", "Farm", "Well", "Camp"]]
for row, y in zip(names, ys):
    for name, x in zip(row, xs):
        c.circle(x, y, 4, fill=1)
        c.drawString(x + 6, y + 5, name)
c.drawString(160, 424, "car 1")
c.drawString(360, 304, "car 2")
c.drawString(160, 350, "4 min")
c.drawString(260, 290, "6 min")
caption(306, 270, "Figure 4: The rounds of the two cars in the town.", centred=True)
column(72, 240, 72)
column(310, 240, 72)
c.showPage()
c.save()

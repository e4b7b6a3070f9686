"""A medical journal's article: a category badge in a box and an "Open Access" label above the
title, a subtitle, author lines set large with raised affiliation marks (the first one ending on a
comma), affiliations at the body's size, a body set under 9 points, and section titles in a bold
face that names its weight nowhere (no "Bold" in its name, no weight in its tables), one size for
the main sections in capitals and the body's size for the titles above their paragraphs. The
methods hold "Step 1:" labels on lines of their own and a formula on a line of its own.

Run with /usr/bin/python3 (python3-reportlab, python3-fonttools, fonts-dejavu-core); development
only. The bold face is DejaVu Sans Bold renamed "HeadFace", without its OS/2 table."""
import os
import sys
import tempfile

from fontTools.ttLib import TTFont as ToolsFont
from reportlab.lib.colors import Color, white
from reportlab.lib.pagesizes import letter
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas

DEJAVU = "/usr/share/fonts/truetype/dejavu/"


def unnamed_bold_face(folder):
    """DejaVu Sans Bold under a name that says nothing of its weight, its tables saying regular."""
    face = ToolsFont(DEJAVU + "DejaVuSans-Bold.ttf")
    for record in face["name"].names:
        if record.nameID in (1, 4, 16):
            record.string = "HeadFace"
        elif record.nameID == 6:
            record.string = "HeadFace"
        elif record.nameID in (2, 17):
            record.string = "Regular"
    # Without the OS/2 table, as some faces come: nothing says the weight.
    del face["OS/2"]
    face["head"].macStyle &= ~1
    path = os.path.join(folder, "HeadFace.ttf")
    face.save(path)
    return path


folder = tempfile.mkdtemp()
pdfmetrics.registerFont(TTFont("HeadFace", unnamed_bold_face(folder)))
pdfmetrics.registerFont(TTFont("Sans", DEJAVU + "DejaVuSans.ttf"))
pdfmetrics.registerFont(TTFont("Serif", DEJAVU + "DejaVuSerif.ttf"))
pdfmetrics.registerFont(TTFont("SerifItalic", DEJAVU + "DejaVuSerif-Italic.ttf"))

out = sys.argv[1] if len(sys.argv) > 1 else "medical_journal.pdf"
c = canvas.Canvas(out, pagesize=letter, invariant=1)
c.setTitle("Iron stores in endurance athletes after altitude training")

COLUMNS, WIDTH = (72, 318), 222
BODY, LEADING = 8.5, 11.0
TOP, BOTTOM = 730, 70
column, LEFT, y = 0, COLUMNS[0], 0


column_top = TOP


def next_column():
    global column, LEFT, y, column_top
    if column == 0:
        column, LEFT = 1, COLUMNS[1]
    else:
        c.showPage()
        column, LEFT, column_top = 0, COLUMNS[0], TOP
    y = column_top


def need(space):
    if y - space < BOTTOM:
        next_column()


def paragraph(text, font="Serif", size=BODY):
    """Set `text` to the column width, line by line."""
    global y
    words, line = text.split(), []
    for w in words:
        if line and c.stringWidth(" ".join(line + [w]), font, size) > WIDTH:
            need(LEADING)
            c.setFont(font, size)
            c.drawString(LEFT, y, " ".join(line))
            y -= LEADING
            line = []
        line.append(w)
    if line:
        need(LEADING)
        c.setFont(font, size)
        c.drawString(LEFT, y, " ".join(line))
        y -= LEADING


def title(text, size=BODY, space_above=LEADING):
    """A title on a line of its own right above its paragraph."""
    global y
    y -= space_above
    need(3 * LEADING)
    c.setFont("HeadFace", size)
    c.drawString(LEFT, y, text)
    y -= LEADING


def names(parts, x, line_y, size=11):
    """Author names with raised affiliation marks after them."""
    for text, mark in parts:
        c.setFont("Sans", size)
        c.drawString(x, line_y, text)
        x += c.stringWidth(text, "Sans", size)
        if mark:
            c.setFont("Sans", 6.5)
            c.drawString(x, line_y + 4.2, mark)
            x += c.stringWidth(mark, "Sans", 6.5)
        x += c.stringWidth(" ", "Sans", size)


# The badges: a category word in a box and a coloured label, above the title.
c.setFillColor(Color(0.55, 0.1, 0.15))
c.rect(72, 741, 96, 15, stroke=0, fill=1)
c.setFillColor(white)
c.setFont("HeadFace", 9)
c.drawString(78, 745, "RESEARCH ARTICLE")
c.setFillColor(Color(0.85, 0.45, 0.05))
c.drawString(468, 745, "Open Access")
c.setFillColor(Color(0, 0, 0))

c.setFont("HeadFace", 17)
c.drawString(72, 708, "Iron stores in endurance athletes after")
c.drawString(72, 687, "three weeks of altitude training")
c.setFont("Sans", 12)
c.drawString(72, 667, "A randomised controlled trial in two training camps")
names([("Mara Jensen,", "1"), ("Tomas Okafor,", "1,2"), ("Li Wen,", "3"), ("Sofia Brandt,", "2"),
       ("Henrik Dahl,", "1")], 72, 640)
names([("Peter Lund,", "3"), ("Ana Ruiz", "1"), ("and", None), ("Jonas Berg", "2*")], 72, 625)
c.setFont("Sans", 9)
c.drawString(72, 603, "1 Department of Sports Medicine, North Sea University, Aarhus")
c.drawString(72, 592, "2 Institute of Sport Science, Oslo")
c.drawString(72, 581, "3 Centre for Altitude Physiology, Davos")
c.drawString(72, 566, "* Correspondence: jonas.berg@northsea.example.org")

y = column_top = 540
title("ABSTRACT", 9)
paragraph("Background Endurance athletes often lose iron during hard training blocks, and altitude "
          "camps raise the demand for iron further because the body makes more red cells. "
          "Methods Forty runners and cyclists spent three weeks at a camp at 2100 metres and took "
          "either oral iron or a placebo. Ferritin, haemoglobin mass and transferrin receptors were "
          "measured before, during and after the camp. Results Ferritin fell in the placebo group "
          "and stayed level in the iron group, while haemoglobin mass rose in both groups. "
          "Conclusions Iron given during an altitude camp keeps the stores of athletes level.",
          font="Sans")

body = {
    "study": "We ran the trial at two training camps in the spring and in the autumn of the same "
             "year. Each camp took twenty athletes who had trained for at least five years and who "
             "had no known disease of the blood. The athletes gave written consent and the ethics "
             "board of the university approved the protocol before the first camp began.",
    "sampling": "Blood was drawn from a vein of the forearm in the morning after an overnight fast "
                "and before any training. The samples were kept cool and reached the laboratory of "
                "the camp within one hour, where ferritin and the soluble transferrin receptor were "
                "measured on the same analyser throughout the trial.",
    "steps": "Each athlete went through the same three steps at both camps, so that the values of "
             "the two camps can be set side by side.",
    "step1": "The athlete rested for ten minutes in a seated position, and the first sample was "
             "drawn before the carbon monoxide was breathed in from the spirometer.",
    "step2": "The athlete breathed a small dose of carbon monoxide for two minutes, and the second "
             "sample was drawn six minutes later to find the haemoglobin mass.",
    "stats": "Values are given as means with their standard deviations. The groups were compared with "
             "a mixed model that took the camp as a random effect and the group as a fixed effect. "
             "The ferritin index of each athlete was worked out from the two values of the last "
             "morning as",
    "stats2": "and a difference between the groups was taken as significant when the probability of "
              "the result under the null hypothesis fell below five per cent.",
    "results": "All forty athletes finished the camp. Ferritin fell by a quarter in the placebo group "
               "and stayed level in the iron group, and the difference between the groups was clear "
               "at the end of the second week. Haemoglobin mass rose by about four per cent in both "
               "groups, with no difference between them at the end of the camp.",
    "discussion": "Iron given during the camp kept the stores level without changing the rise in "
                  "haemoglobin mass. The athletes in the placebo group made as many red cells as the "
                  "others, but they did so by drawing on stores that they will need in the weeks of "
                  "racing after the camp. Coaches should check ferritin before a camp and give iron "
                  "to athletes whose stores are low.",
}

title("METHODS", 9, 2 * LEADING)
title("Study design and participants")
paragraph(body["study"])
title("Blood sampling")
paragraph(body["sampling"])
title("Measurement of haemoglobin mass")
paragraph(body["steps"])
title("Step 1:", space_above=3)
paragraph(body["step1"])
title("Step 2:", space_above=3)
paragraph(body["step2"])
title("Statistical analysis")
paragraph(body["stats"])
y -= 8
need(LEADING)
c.setFont("SerifItalic", BODY)
formula = "Ferritin index = sTfR / log ferritin"
c.drawString(LEFT + (WIDTH - c.stringWidth(formula, "SerifItalic", BODY)) / 2, y, formula)
y -= LEADING + 8
paragraph(body["stats2"])
title("RESULTS", 9, 2 * LEADING)
title("Ferritin and transferrin receptors")
paragraph(body["results"])
paragraph(body["results"])
title("DISCUSSION", 9, 2 * LEADING)
paragraph(body["discussion"])
paragraph(body["discussion"])
paragraph(body["discussion"])
c.showPage()
c.save()

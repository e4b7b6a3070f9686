"""A landscape page of an extended abstract: two text columns in 8.5 pt on 12 and, in the wide
left margin, a small table with its caption and a figure's caption in 7.5 pt on 10, so that the
side column's baselines lie a few points off the text's. The side column is drawn after the
text, as a word processor draws its text boxes, and its widest caption line ends one point
before the text's left edge, beside a line of the text. Run with /usr/bin/python3
(python3-reportlab); development only."""
import sys
from reportlab.lib.pagesizes import landscape, letter
from reportlab.pdfgen import canvas

from line_wrap import wrap

out = sys.argv[1] if len(sys.argv) > 1 else "side_caption.pdf"
c = canvas.Canvas(out, pagesize=landscape(letter))
c.setTitle("Side caption")

SIDE, GUTTER, RIGHT, WIDTH = 36, 198, 475, 240
BODY, SIZE, PITCH = "Helvetica", 8.5, 12
NOTE_SIZE, NOTE_PITCH = 7.5, 10


def paragraph(x, y, text):
    c.setFont(BODY, SIZE)
    for line in wrap(text, BODY, SIZE, WIDTH):
        c.drawString(x, y, line)
        y -= PITCH
    return y - PITCH


def title(x, y, text):
    c.setFont("Helvetica-Bold", 9.5)
    c.drawString(x, y, text)
    return y - PITCH


y = 540
y = title(GUTTER, y, "Introduction")
y = paragraph(GUTTER, y, "Each storm moves the largest cobbles to the crest of the ridge while the swash carries "
              "the finer pebbles down the face of the beach. The tracer survey follows both over a whole winter "
              "of swell, and the lower foreshore keeps the sand that the swash leaves behind when the swell is "
              "long and the waves are low.")
y = title(GUTTER, y, "Shingle and sand")
y = paragraph(GUTTER, y, "Mixed beaches hold both shingle and sand in layers that the storms rework every winter. "
              "The sand fills the spaces between the pebbles on the lower beach, and the pebbles armour the crest "
              "against the waves of the largest storms. Where the sand runs out the ridge steepens, and the swash "
              "that climbs it drains into the shingle before it can carry any pebble back down the face of the "
              "ridge. Spring tides reach the berm crest only after the largest storms of the season, and the neap "
              "tides leave the upper beach alone for weeks at a time while the swell is long.")
y = paragraph(GUTTER, y, "Grain sizes decide where the shingle comes to rest, and the tides decide how long it "
              "stays there before the next storm moves it again along the bay towards the groynes. The model reads "
              "the ridge from its features alone and needs no survey of the tracer pebbles to place the finest "
              "shingle along the bay.")
y = title(GUTTER, y, "Experiment")
y = title(GUTTER, y, "Task and stimuli")
figure_line = y - 2 * PITCH
y = paragraph(GUTTER, y, "Tracer pebbles painted in four colours were set out on the crest of the ridge at six "
              "profiles along the bay before the first storm of the winter. After every storm the profiles were "
              "walked at low tide and each tracer found was marked with its colour, its place on the profile and "
              "its depth in the shingle, and the level run along the crest gave the height of the ridge.")

y = 540
y = paragraph(RIGHT, y, "The tracers lost in the first storm were not counted again, and the ones found twice at "
              "the same place were taken for the same pebble. Each count was checked against the photographs of "
              "the profile, and a count that differed from the photographs by more than five pebbles was walked "
              "again at the next low tide.")
y = title(RIGHT, y, "Results")
y = paragraph(RIGHT, y, "The crest kept most of its tracers through the first storm, and the foreshore gained the "
              "ones that the swash carried down the face of the ridge. By the third storm the crest and the "
              "foreshore held nearly as many tracers each, and the finest pebbles had moved furthest along the "
              "bay towards the groynes at the eastern end.")
y = title(RIGHT, y, "Conclusion")
y = paragraph(RIGHT, y, "The sorting model reads the ridge from its features alone, and the tides only decide how "
              "long the shingle stays where the storms have left it before the next storm of the winter moves it "
              "again along the bay.")

# The side column: a table and its caption beside the second paragraph, a figure's caption
# beside the third section, 3.4 points under the text's baselines.
rows = [("Storm", "Crest", "Foreshore"), ("First", "61", "22"), ("Second", "48", "35"), ("Third", "40", "41")]
y = 540 - 5 * PITCH - 3.4
for row in rows:
    c.setFont("Helvetica-Bold" if row[0] == "Storm" else "Helvetica", NOTE_SIZE)
    for x, cell in zip((SIDE + 8, SIDE + 70, SIDE + 112), row):
        c.drawString(x, y, cell)
    y -= 16
y -= 4
for k, line in enumerate(wrap("Table 1 Tracer pebbles found after each storm, out of one hundred set out on the "
                              "crest of the ridge before the first storm.", "Helvetica", NOTE_SIZE, 150)):
    x = SIDE
    if k == 0:
        c.setFont("Helvetica-Bold", NOTE_SIZE)
        c.drawString(x, y, "Table 1")
        x += c.stringWidth("Table 1 ", "Helvetica-Bold", NOTE_SIZE)
        line = line[len("Table 1 "):]
    c.setFont("Helvetica", NOTE_SIZE)
    c.drawString(x, y, line)
    y -= NOTE_PITCH

caption = ["Figure 1 The shingle ridge at the western", "end of the bay seen from the cliff path",
           "after the second storm of the winter.", "Nose of the ridge at the left."]
y = figure_line - 3.4
for k, line in enumerate(caption):
    c.setFont("Helvetica", NOTE_SIZE)
    text = c.beginText(SIDE, y)
    text.setFont("Helvetica", NOTE_SIZE)
    if k == 0:
        # The widest line, spaced out to end one point before the text.
        natural = c.stringWidth(line, "Helvetica", NOTE_SIZE)
        text.setCharSpace((GUTTER - 1 - SIDE - natural) / (len(line) - 1))
    text.textOut(line)
    c.drawText(text)
    y -= NOTE_PITCH
c.showPage()
c.save()

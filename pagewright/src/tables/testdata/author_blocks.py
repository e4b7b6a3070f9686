"""The first page of an extended abstract in landscape: the title across the page, two
authors' address blocks set side by side in the middle (each line of one repeating the line
beside it: the same lab, university and street), and the abstract in a column of its own on the
right, all in the body type. The address blocks are no table."""
import sys
from reportlab.lib.pagesizes import landscape, letter
from reportlab.pdfgen import canvas

out = sys.argv[1] if len(sys.argv) > 1 else "author_blocks.pdf"
c = canvas.Canvas(out, pagesize=landscape(letter))
c.setTitle("Listening to the Phone")

c.setFont("Helvetica-Bold", 24)
c.drawString(300, 520, "Listening to the Phone: Feedback")
c.drawString(300, 496, "and the Attention of its Users")

blocks = (("Jana Novakova", "jana.novakova@example.org"), ("Robert Lindqvist", "robert.lindqvist@example.org"))
address = ("Quality and Usability Lab", "TU Berlin", "Ernst-Reuter-Platz 7", "10587 Berlin, Germany")
for x, (name, mail) in zip((193, 326), blocks):
    y = 440
    c.setFont("Helvetica-Bold", 8.5)
    c.drawString(x, y, name)
    c.setFont("Helvetica", 8.5)
    for line in address + (mail,):
        y -= 12
        c.drawString(x, y, line)


def section(title, x, y, lines):
    c.setFont("Helvetica-Bold", 9.5)
    c.drawString(x, y, title)
    c.setFont("Helvetica", 8.5)
    for line in lines:
        y -= 12
        c.drawString(x, y, line)


section("Abstract", 475, 441,
        ("A phone tells its user that a key was pressed by a sound, a",
         "buzz or a flash of the screen, and users notice these signals",
         "in different ways. We measured how strongly each kind of",
         "feedback draws attention while users type a number, from",
         "their reactions and from the signals of their brains, and",
         "found that a buzz draws the most attention of the three. The",
         "signals of the brain show this even when the users do not say",
         "so, which makes them a useful tool for testing feedback."))
section("Method", 193, 330,
        ("Twenty users typed eighty numbers each on a phone that gave one kind",
         "of feedback at a time, in seven blocks of trials. We recorded how long",
         "each user took to react to the feedback and asked them to rate it after",
         "each block. The ratings and the reaction times agree with the signals."))
c.showPage()
c.save()

"""A page of sections whose titles are set bold over their paragraphs, one of them three
capitals ("EEG"), and a paragraph that ends on a line of three plain capitals. Run with
/usr/bin/python3 (python3-reportlab); development only."""
import sys
from reportlab.lib.pagesizes import letter
from reportlab.pdfgen import canvas

from line_wrap import wrap

out = sys.argv[1] if len(sys.argv) > 1 else "short_titles.pdf"
c = canvas.Canvas(out, pagesize=letter)
c.setTitle("Short titles")

LEFT, WIDTH, SIZE, PITCH = 72, 300, 8.5, 12
y = 700


def title(text):
    global y
    c.setFont("Helvetica-Bold", 9.5)
    c.drawString(LEFT, y, text)
    y -= PITCH


def paragraph(text):
    global y
    c.setFont("Helvetica", SIZE)
    for line in wrap(text, "Helvetica", SIZE, WIDTH):
        c.drawString(LEFT, y, line)
        y -= PITCH
    y -= PITCH


title("Questionnaire")
paragraph("After each block the same questionnaire was given to the participant, who rated the feedback of the "
          "block on a scale of five steps from not at all to entirely.")
title("EEG")
paragraph("The cap was mounted with three scalp electrodes at the standard positions, and the signal was recorded "
          "at five hundred samples a second with the reference at the nose. The samples were sent by the "
          "laboratory of the")
paragraph("USA")
title("Reaction time")
paragraph("The third measure was the time from the feedback to the next digit entered, taken from the log of the "
          "phone.")
c.save()

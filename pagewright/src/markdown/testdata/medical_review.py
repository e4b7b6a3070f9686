"""A medical journal's review, the sibling of medical_journal.py: its body set at 9.8 points, its
section titles in a bold sans-serif over their paragraphs, the abstract in a frame under its
title, and a reference list at 7.5 points that fills more of the paper than the body does (the
first page and the last pages of a longer article). Run with /usr/bin/python3
(python3-reportlab); development only."""
import sys

from reportlab.lib.colors import Color, white
from reportlab.lib.pagesizes import A4
from reportlab.pdfgen import canvas

from line_wrap import wrap

out = sys.argv[1] if len(sys.argv) > 1 else "medical_review.pdf"
c = canvas.Canvas(out, pagesize=A4, invariant=1)
c.setTitle("Pressure injuries in the intensive care unit")

BODY, LEADING = 9.8, 12.0
NOTE, NOTE_LEADING = 7.5, 9.0
COLUMNS, WIDTH = (50, 302), 242
TOP, BOTTOM = 760, 60


class Column:
    """Where the text goes on: the column, its left edge and the baseline."""

    def __init__(self, top):
        self.index, self.left, self.y, self.top = 0, COLUMNS[0], top, top

    def need(self, space):
        if self.y - space >= BOTTOM:
            return
        if self.index == 0:
            self.index, self.left, self.y = 1, COLUMNS[1], self.top
        else:
            running_head()
            self.index, self.left, self.y, self.top = 0, COLUMNS[0], TOP, TOP

    def text(self, text, font="Times-Roman", size=BODY, leading=LEADING, indent=0):
        for k, line in enumerate(wrap(text, font, size, WIDTH - indent)):
            self.need(leading)
            c.setFont(font, size)
            c.drawString(self.left + (indent if k else 0), self.y, line)
            self.y -= leading

    def title(self, text):
        self.y -= 6
        self.need(3 * LEADING)
        c.setFont("Helvetica-Bold", 10.3)
        c.drawString(self.left, self.y, text)
        self.y -= LEADING


def running_head():
    c.showPage()
    c.setFont("Helvetica", 7.5)
    c.drawString(50, 800, "Moreno et al. Journal of Critical Care Outcomes 2011, 5:3")
    c.drawString(50, 791, "http://www.critcareoutcomes.example.org/content/5/1/3")


c.setFont("Helvetica", 7.5)
c.drawString(50, 800, "Moreno et al. Journal of Critical Care Outcomes 2011, 5:3")
c.drawString(50, 791, "http://www.critcareoutcomes.example.org/content/5/1/3")

# The badge band: the article's kind left, "Open Access" right.
c.setFillColor(Color(0.1, 0.3, 0.55))
c.rect(50, 752, 495, 14, stroke=0, fill=1)
c.setFillColor(white)
c.setFont("Helvetica-Bold", 9)
c.drawString(54, 756, "REVIEW")
c.drawRightString(541, 756, "Open Access")
c.setFillColor(Color(0, 0, 0))

c.setFont("Helvetica", 18)
c.drawString(50, 720, "Pressure injuries in the intensive care unit: a")
c.drawString(50, 698, "systematic review of preventive dressings")
c.setFont("Helvetica", 10)
c.drawString(50, 676, "Elena Moreno, Daniel K Reyes, Ingrid Solberg, Paul Achebe, Marta Ilic")

ABSTRACT = ("Pressure injuries are among the most frequent harms that patients suffer in intensive care. "
            "Patients who lie still for days under sedation and with poor circulation lose skin over the sacrum "
            "and the heels within hours. Dressings of foam and of silicone are placed on the skin to spread the "
            "load and to lower the friction. A systematic review was carried out to weigh the evidence for each "
            "kind of dressing. Foam dressings on the sacrum lowered the rate of injuries in three trials of good "
            "quality, and silicone dressings on the heels in two more. The dressings did not replace turning and "
            "the care of the skin, and they must be lifted every day so that the skin under them can be seen.")
box_lines = wrap(ABSTRACT, "Helvetica", 9.5, 485)
box_top = 660
box_bottom = box_top - 22 - 11 * len(box_lines)
c.setStrokeColor(Color(0.6, 0.6, 0.6))
c.rect(50, box_bottom, 495, box_top - box_bottom, stroke=1, fill=0)
c.setFont("Helvetica-Bold", 10.3)
c.drawString(55, box_top - 13, "Abstract")
c.setFont("Helvetica", 9.5)
y = box_top - 25
for line in box_lines:
    c.drawString(55, y, line)
    y -= 11

INTRODUCTION = [
    "Critically ill patients are at a high risk of pressure injuries for the whole of their stay. Sedation, "
    "drugs that narrow the vessels, a low blood pressure and a wet skin all add to the load that the body "
    "puts on the skin over the bones. Rates of more than twenty per cent have been reported in the first "
    "week of a stay [1-3].",
    "An injury of the skin lengthens the stay in the unit, raises the cost of care and causes pain for months "
    "after the patient has gone home. Turning the patient every two hours and a mattress that spreads the "
    "load are the first lines of prevention, and both are used in every unit that took part in the trials "
    "that this review brings together [4,5].",
    "Dressings placed on the skin before any injury is seen are the third line. They lower the friction and "
    "the shear between the skin and the sheet, and they keep the skin dry. This review describes what the "
    "trials show about the dressings of foam and of silicone that are used most often in intensive care.",
]
METHODS = [
    "All trials that compared a preventive dressing with the usual care of the skin in adult patients in "
    "intensive care were sought in three databases, with the terms pressure injury, pressure ulcer, "
    "dressing, prevention and intensive care. Only trials written in English were taken. Two of the authors "
    "read each trial and took the rates of injuries, the places on the body and the days of follow-up.",
    "Trials were weighed by the size of their groups and by the care with which the patients were assigned "
    "to them. Differences between the two authors were settled by a third. The rates of the trials were not "
    "pooled where the dressings or the places on the body differed.",
]
CONCLUSION = [
    "Foam dressings on the sacrum and silicone dressings on the heels lower the rate of pressure injuries in "
    "patients in intensive care. They add to turning and to the care of the skin and do not take their "
    "place. The dressings must be lifted every day so that the skin under them can be looked at, and a "
    "dressing that has become wet must be changed at once.",
    "Trials in patients who lie prone and in children are still needed before the dressings can be given "
    "to them as a matter of course. The cost of the dressings is small against the cost of treating an "
    "injury, and the units that took part in the trials kept using them after the trials had ended.",
]

col = Column(box_bottom - 22)
col.title("Introduction")
for text in INTRODUCTION:
    col.text(text)
col.title("Methods")
for text in METHODS + METHODS:
    col.text(text)
col.title("Conclusion")
for text in CONCLUSION + CONCLUSION:
    col.text(text)

col.title("Author details")
col.text("Department of Intensive Care, Lakeside University Hospital, Bergen, Norway.", "Times-Roman", NOTE,
         NOTE_LEADING)
col.title("Competing interests")
col.text("The authors declare that they have no competing interests.", "Times-Roman", NOTE, NOTE_LEADING)
col.title("References")

SURNAMES = ["Alvarez", "Brennan", "Chen", "Dubois", "Eriksen", "Fischer", "Garcia", "Hansen", "Ito", "Jansen",
            "Kowalski", "Larsen", "Martin", "Nakamura", "Olsen", "Petrov", "Quinn", "Rossi", "Schmidt", "Tanaka"]
SUBJECTS = ["foam dressings on the sacrum", "silicone dressings on the heels", "turning schedules",
            "mattresses that spread the load", "the care of a wet skin", "pressure injuries after surgery",
            "the risk scales of the nurses", "injuries under medical devices"]
JOURNALS = ["Crit Care Med", "Intensive Care Med", "J Wound Care", "Int J Nurs Stud", "Am J Crit Care"]
for n in range(1, 61):
    names = ", ".join(f"{SURNAMES[(n * k + 3) % 20]} {'ABCDEFGH'[(n + k) % 8]}{'KLMNP'[k % 5]}" for k in range(1, 5))
    subject = SUBJECTS[n % 8]
    entry = (f"{n}. {names}: A randomised trial of {subject} in patients of a general intensive care unit. "
             f"{JOURNALS[n % 5]} {1990 + n % 20}, {10 + n}:{100 + 7 * n}-{108 + 7 * n}.")
    col.text(entry, "Times-Roman", NOTE, NOTE_LEADING, indent=9)
c.showPage()
c.save()

"""A journal's first page: the title block over the main column on the right, and a column of side
notes (open access, citation, editor, dates) down the left margin that starts beside the abstract,
far below the title. Run with /usr/bin/python3 (python3-reportlab); development only."""
import sys
from reportlab.lib.pagesizes import letter
from reportlab.pdfgen import canvas

out = sys.argv[1] if len(sys.argv) > 1 else "side_notes.pdf"
c = canvas.Canvas(out, pagesize=letter)
c.setTitle("Shingle sorting on a mixed beach")

c.setFont("Helvetica-Bold", 9)
c.drawString(200, 740, "RESEARCH ARTICLE")
c.setFont("Helvetica", 18)
for k, line in enumerate(("Sorting of shingle and sand on a mixed", "beach after winter storms")):
    c.drawString(200, 712 - 22 * k, line)
c.setFont("Helvetica-Bold", 10)
c.drawString(200, 650, "Oriana Castellanos, Tomas Brandvold, Ines Marlow")
c.setFont("Helvetica", 8)
for k, line in enumerate(("Department of Coastal Studies, University of the South Coast, Porthleven,",
                          "United Kingdom")):
    c.drawString(200, 632 - 10 * k, line)

c.setFont("Helvetica-Bold", 11)
c.drawString(200, 590, "Abstract")
body = ("Each storm moves the largest cobbles to the crest of the ridge while the swash carries "
        "the finer pebbles down the face of the beach. The tracer survey follows both over a whole "
        "winter of swell, and the lower foreshore keeps the sand that the swash leaves behind when "
        "the swell is long. Spring tides reach the berm crest only after the largest storms. Grain "
        "sizes decide where the shingle comes to rest, and the tides decide how long it stays there "
        "before the next storm moves it again along the bay towards the groynes. ") * 4
words = body.split()
c.setFont("Times-Roman", 10)
y, line = 572, []
for w in words:
    if c.stringWidth(" ".join(line + [w]), "Times-Roman", 10) > 370:
        c.drawString(200, y, " ".join(line))
        y, line = y - 13, []
        if y < 90:
            break
    line.append(w)

notes = [("Helvetica-Bold", "OPEN ACCESS"), ("Helvetica", "Citation: Castellanos O,"),
         ("Helvetica", "Brandvold T, Marlow I (2024)"), ("Helvetica", "Sorting of shingle and sand"),
         ("Helvetica", "on a mixed beach after winter"), ("Helvetica", "storms. Coastal Notes 9(3):"),
         ("Helvetica", "e0123456."), ("Helvetica", "Editor: Hanna Lindqvist,"),
         ("Helvetica", "University of the North Sea"), ("Helvetica", "Received: March 4, 2024"),
         ("Helvetica", "Accepted: May 12, 2024"), ("Helvetica", "Published: June 2, 2024"),
         ("Helvetica", "Copyright: the authors. This is"), ("Helvetica", "an open access article under"),
         ("Helvetica", "the terms of a licence which"), ("Helvetica", "permits use and distribution"),
         ("Helvetica", "in any medium, provided the"), ("Helvetica", "original work is credited."),
         ("Helvetica", "Data Availability: all the"), ("Helvetica", "survey data are within the"),
         ("Helvetica", "paper and its supporting files."), ("Helvetica", "Funding: the harbour trust"),
         ("Helvetica", "paid for the tracer survey.")]
y = 560
for font, text in notes:
    c.setFont(font, 8)
    c.drawString(36, y, text)
    y -= 11
c.showPage()
c.save()

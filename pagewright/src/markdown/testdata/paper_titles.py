"""First pages of papers whose titles are set in four ways: bold, a little larger than the
body, over two lines (title_bold.pdf); over two lines of different sizes (title_two_sizes.pdf);
so long that it takes more than twenty words (title_long.pdf); and under a journal's line, its
"Research Article" label, the affiliations, the dates and the licence (title_under_label.pdf). Under each title stand
the authors, the abstract and three sections. Run with /usr/bin/python3 (python3-reportlab) in
this folder; development only."""
from reportlab.lib.pagesizes import letter
from reportlab.pdfgen import canvas

from line_wrap import wrap

BODY = ("The gravel of a braided river moves in pulses that follow the floods of the year, and the bars "
        "between the channels store it for months before the next flood carries it away. A bar grows at its "
        "head while its tail is cut back, so that the bar as a whole walks downstream by a few metres in "
        "each flood. ")
LEFT, WIDTH, SIZE, PITCH = 72, 468, 10, 12


def paper(out, title_lines, above=()):
    """`title_lines`: (text, font, size) each, set at 1.25 times its size; `above`: (text, font,
    size) lines over the title."""
    c = canvas.Canvas(out, pagesize=letter, invariant=1)
    c.setTitle("Sediment pulses")
    y = 740
    for text, font, size in above:
        c.setFont(font, size)
        c.drawString(LEFT, y, text)
        y -= 1.5 * size
    y -= 10
    for text, font, size in title_lines:
        c.setFont(font, size)
        c.drawString(LEFT, y, text)
        y -= 1.25 * size
    y -= 14
    c.setFont("Times-Roman", 11)
    c.drawString(LEFT, y, "Ada Lindqvist, Bruno Salas and Chidi Okeke")
    y -= 14
    if not above:
        c.setFont("Times-Italic", 9)
        c.drawString(LEFT, y, "Department of Earth Sciences, Lakeside University, Bergen")
        y -= 14
    y -= 12
    for section in ("Abstract", "1 Introduction", "2 Field sites", "3 Results"):
        c.setFont("Times-Bold", SIZE)
        c.drawString(LEFT, y, section)
        y -= PITCH + 1
        c.setFont("Times-Roman", SIZE)
        for line in wrap(BODY, "Times-Roman", SIZE, WIDTH):
            c.drawString(LEFT, y, line)
            y -= PITCH
        y -= PITCH
    c.showPage()
    c.save()


paper("title_bold.pdf",
      [("Sediment pulses, bar storage and channel migration of a braided river", "Times-Bold", 11.5),
       ("in the foothills of the Southern Alps", "Times-Bold", 11.5)])
paper("title_two_sizes.pdf",
      [("Sediment pulses and bar storage in a braided", "Helvetica-Bold", 18),
       ("river of the Southern Alps", "Helvetica-Bold", 16)])
paper("title_long.pdf",
      [("Sediment pulses, bar storage and channel migration of a braided river in the", "Times-Bold", 12),
       ("foothills of the Southern Alps over three flood seasons and two dry years", "Times-Bold", 12)])
paper("title_under_label.pdf",
      [("Sediment pulses and bar storage in a braided river", "Helvetica-Bold", 17)],
      above=[("Journal of River Science, Vol. 12, 2019, pp. 1-14", "Times-Roman", 8),
             ("Research Article", "Helvetica-Bold", 12),
             ("1 Department of Earth Sciences and Geography, Lakeside University, Bergen, Norway", "Times-Roman", 10),
             ("2 Institute of Hydrology and Water Resources, University of Oslo, Oslo, Norway", "Times-Roman", 10),
             ("3 Centre for Mountain Rivers, Davos", "Times-Roman", 10),
             ("Correspondence should be addressed to Ada Lindqvist; ada@lakeside.example.org", "Times-Roman", 10),
             ("Received 2 March 2019; Accepted 4 May 2019; Published 1 June 2019", "Times-Roman", 10),
             ("Academic Editor: Marta Rossi", "Times-Roman", 10),
             ("Copyright 2019 Ada Lindqvist et al. This is an open access article distributed under the", "Times-Roman", 10),
             ("Creative Commons Attribution License, which permits unrestricted use and reproduction.", "Times-Roman",
              10)])

"""Two pages whose one paragraph ends on a note's raised mark, the note set under it in 8 pt,
a little more than a line's pitch below, as a note at the foot of a column comes right under
the column's last paragraph. On the first page the note's own mark is raised far enough to be
read as a line of its own; on the second it stays on the note's first line. Run with
/usr/bin/python3 (python3-reportlab); development only."""
import sys
from reportlab.lib.pagesizes import letter
from reportlab.pdfgen import canvas

from line_wrap import wrap

out = sys.argv[1] if len(sys.argv) > 1 else "notes_under_text.pdf"
c = canvas.Canvas(out, pagesize=letter)
c.setTitle("Notes under text")

LEFT, WIDTH, SIZE, PITCH = 72, 300, 10, 12
NOTE_SIZE, NOTE_PITCH = 8, 10


def page(text, note, mark, note_mark_rise):
    y = 700
    lines = wrap(text, "Times-Roman", SIZE, WIDTH)
    for k, line in enumerate(lines):
        c.setFont("Times-Roman", SIZE)
        c.drawString(LEFT, y, line)
        if k == len(lines) - 1:
            c.setFont("Times-Roman", 7)
            c.drawString(LEFT + c.stringWidth(line, "Times-Roman", SIZE), y + 4, mark)
        y -= PITCH
    y -= 3
    c.setFont("Times-Roman", 6)
    c.drawString(LEFT + 10, y + note_mark_rise, mark)
    for k, line in enumerate(wrap(note, "Times-Roman", NOTE_SIZE, WIDTH - 14)):
        c.setFont("Times-Roman", NOTE_SIZE)
        c.drawString(LEFT + 14 if k == 0 else LEFT, y, line)
        y -= NOTE_PITCH
    c.showPage()


page("Each storm moves the largest cobbles to the crest of the ridge while the swash carries the finer "
     "pebbles down the face of the beach, and the survey follows both over a whole winter of swell.",
     "The tracers were painted in four colours so that the pebbles of each profile could be told apart "
     "after the storms.", "1", 3.5)
page("Grain sizes decide where the shingle comes to rest, and the tides decide how long it stays there "
     "before the next storm moves it again along the bay towards the groynes.",
     "The groynes at the eastern end of the bay were rebuilt in the summer before the survey began.",
     "2", 2)
c.save()

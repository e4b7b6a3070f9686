"""A two-column page whose right column ends in a reference list set tight in small type: 8 pt
lines 8.4 pt apart, each entry's label ("[2]") shown apart from its text, and entries by the
authors of the one before opening with a rule in place of their names. The body text of the
left column, 10 pt on 12, runs beside it, so that now and then one of its baselines falls
between two lines of the list, within a few points of each. Run with /usr/bin/python3
(python3-reportlab); development only."""
import sys
from reportlab.lib.pagesizes import letter
from reportlab.pdfgen import canvas

from line_wrap import wrap

out = sys.argv[1] if len(sys.argv) > 1 else "close_references.pdf"
c = canvas.Canvas(out, pagesize=letter)
c.setTitle("Close references")

LEFT, RIGHT, WIDTH = 54, 318, 240
BODY = ("A server that stores compressed video on an array of disks must decide where each block "
        "of a stream goes, and how many streams it admits at once. We place the blocks of each "
        "stream across all disks in turn, so that every disk serves a share of every stream, and we "
        "admit a new stream only when the slots it needs are free on the disks it starts from. ") * 5


# The left column first, as a typesetter that fills one column before the next writes it.
c.setFont("Times-Bold", 10)
c.drawString(LEFT, 724, "5. ADMISSION DELAY")
c.setFont("Times-Roman", 10)
# 684.8 lies between the last line of the first entry (689.2) and the first of the second (680.8).
y = 708.8
for line in wrap(BODY, "Times-Roman", 10, WIDTH):
    c.drawString(LEFT, y, line)
    y -= 12

ENTRIES = [
    ("E. Chang and A. Zakhor", "Scalable video data placement on parallel disk arrays,\u201d in Proc. Symp. "
     "Electronic Imaging: Image and Video Databases, San Jose, CA, Feb. 1994, pp. 208\u2013221."),
    (None, "Variable bit rate video storage on parallel disk arrays,\u201d in Proc. Workshop on "
     "Community Networking, San Francisco, CA, July 1994, pp. 127\u2013137."),
    (None, "Cost analyses for video servers with variable rates,\u201d IEEE Multimedia, vol. 4, "
     "no. 3, pp. 56\u201371, Winter 1996."),
    ("M. S. Chen, D. Kandlur, and P. Yu", "Support for fully interactive playout in a disk array "
     "based video server,\u201d in Proc. ACM Multimedia, San Francisco, CA, Oct. 1994, pp. 391\u2013398."),
    (None, "Using rate staggering to store scalable video data in a disk array based video "
     "server,\u201d in Multimedia Computing and Networking, San Jose, CA, Feb. 1995, pp. 338\u2013345."),
    ("J. K. Dey, J. D. Salehi, and J. F. Kurose", "Providing playback controls in large video "
     "servers,\u201d in Proc. ACM Multimedia, San Francisco, CA, Oct. 1994, pp. 25\u201332."),
    (None, "Storage and retrieval of compressed video on a disk array, with slots shared "
     "between streams of unequal rates,\u201d Tech. Rep. 96-12, Berkeley, CA, 1996."),
    ("A. Author and B. Writer", "A last entry that ends the list and the column,\u201d Journal "
     "of Examples, vol. 1, pp. 1\u20139, 1997."),
]

c.setFont("Times-Roman", 10)
c.drawString(RIGHT + 80, 720, "REFERENCES")
INDENT, PITCH, SIZE, RULE = 15, 8.4, 8, 20
y = 706
for k, (authors, title) in enumerate(ENTRIES, 1):
    c.setFont("Times-Roman", SIZE)
    c.drawString(RIGHT, y, "[%d]" % k)
    x = RIGHT + INDENT
    if authors is None:
        # The repeated authors: a rule on the baseline, then the title.
        c.rect(x, y, RULE, 0.54, stroke=0, fill=1)
        first = ", \u201c" + title
        x += RULE
    else:
        first = authors + ", \u201c" + title
    lines = wrap(first, "Times-Roman", SIZE, WIDTH - INDENT - (x - RIGHT - INDENT))
    # Only the first line is shortened by the rule; the rest run the full measure.
    head, rest = lines[0], " ".join(lines[1:])
    c.drawString(x, y, head)
    y -= PITCH
    for line in wrap(rest, "Times-Roman", SIZE, WIDTH - INDENT) if rest else []:
        c.drawString(RIGHT + INDENT, y, line)
        y -= PITCH
c.save()

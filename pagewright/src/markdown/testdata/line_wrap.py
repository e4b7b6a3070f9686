"""Breaks a text into the lines that fit a width in a reportlab font, for the fixture scripts
beside this file."""
from reportlab.pdfbase.pdfmetrics import stringWidth


def wrap(text, font, size, width):
    lines, line = [], []
    for word in text.split():
        if line and stringWidth(" ".join(line + [word]), font, size) > width:
            lines.append(" ".join(line))
            line = []
        line.append(word)
    if line:
        lines.append(" ".join(line))
    return lines

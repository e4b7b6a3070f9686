#!/usr/bin/python3
"""Writes the PDFs of the refusal tests (development only: python3-reportlab and
fonts-dejavu-core; the tests use the committed PDFs):

  names_table.pdf       a list of names and numbers in an embedded TrueType font
  test_words.pdf        a page of short typed test words in mixed case
  blank_after_text.pdf  a letter and a blank second page, sharing one Resources dictionary
                        with the letter's picture, as office exports write them
  blank_page.pdf        one empty page
  scan_among_text.pdf   a page of prose, a scanned page (one image, no text), a page of prose
  stamped_scan.pdf      a page of prose, a scanned page with an archive's download line over it
"""
import os
import sys

from reportlab.lib.pagesizes import A4
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas

HERE = os.path.dirname(os.path.abspath(__file__))
# The hand-written PDF objects of the font fixtures serve here too.
sys.path.insert(0, os.path.join(HERE, "..", "..", "extractor", "fonts", "testdata"))
from pdf_objects import PdfObjects  # noqa: E402
DEJAVU = "/usr/share/fonts/truetype/dejavu/"
PROSE = ("The committee met in the village hall to plan the spring market. It agreed that the stalls "
         "would stand along the river path, that the bakery would open at eight, and that the band "
         "from the next town would play after noon. Volunteers will meet on Friday evening to mark "
         "out the places and to carry the tables from the school.").split()


def names_table():
    pdfmetrics.registerFont(TTFont("Sans", DEJAVU + "DejaVuSans.ttf"))
    pdfmetrics.registerFont(TTFont("SansBold", DEJAVU + "DejaVuSans-Bold.ttf"))
    last = ["McKnight", "McGrath", "McCrystal", "DeWitt", "LaCroix", "McNutt", "FitzSimmons", "McSwyn",
            "DiStefano", "VanBrunt", "McCartt", "MacGlynn"]
    first = ["JoBeth", "DeShawn", "LeRoy", "McKenzy", "JaVon", "DeWynn", "LaKisha", "RyShawn"]
    c = canvas.Canvas(os.path.join(HERE, "names_table.pdf"), pagesize=A4)
    columns = (60, 190, 300, 370, 450)
    c.setFont("SansBold", 10)
    for x, head in zip(columns, ("Surname", "Name", "Born", "Club", "Points")):
        c.drawString(x, 800, head)
    c.setFont("Sans", 10)
    for i in range(38):
        row = (last[(i * 5) % 12], first[(i * 3) % 8], str(1960 + (i * 13) % 45), str(100 + (i * 37) % 900),
               "%d.%d" % ((i * 29) % 97, i % 10))
        for x, value in zip(columns, row):
            c.drawString(x, 782 - 19 * i, value)
    c.save()


def test_words():
    words = ("tEst TeSt tesT TEst abc xyZ qwErtz aSdf jkL hJkl HaLLo hAllo xX yY zZ fOo bAr bAz qUx "
             "tEst1 tesT2 TesT3 tSt tsSt PrObe prOBe aBc123 ABc xY kKk mMm nNn pPp TschuSS oK Ok niX dA "
             "doRt hiEr FeTT kurSiv grSS kL gR WrT ZeiLe SpaLte TexT 1234 5678 x1 y2 z3 tesT4 EnDe enDE "
             "SchLuss BlaTT SeiTe fertiG").split()
    c = canvas.Canvas(os.path.join(HERE, "test_words.pdf"), pagesize=A4)
    c.setFont("Helvetica", 12)
    for line in range(0, len(words), 4):
        c.drawString(72, 780 - 22 * (line // 4), "  ".join(words[line:line + 4]))
    c.save()


class RawPdf(PdfObjects):
    """Objects written as given, for the layouts reportlab does not make."""

    def image(self, width, height):
        pixels = bytes((x * 7 + y * 3) % 256 for y in range(height) for x in range(width))
        return self.stream(pixels, b" /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
                                   b"/BitsPerComponent 8" % (width, height))

    def write(self, name, pages):
        """pages: (content stream number, resources reference or dictionary) each."""
        tree, catalog = self.add(None), self.add(None)
        kids = [self.add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 595 842] /Resources %s /Contents %d 0 R >>"
                         % (tree, resources, content)) for content, resources in pages]
        self.pages(tree, catalog, kids)
        super().write(os.path.join(HERE, name), catalog)


def prose_content(first, count):
    lines, line = [], []
    for word in (PROSE * 4)[first:first + count]:
        line.append(word)
        if len(line) == 12:
            lines.append(" ".join(line))
            line = []
    lines.append(" ".join(line))
    return b"BT /F1 11 Tf 72 770 Td 15 TL " + b" ".join(b"(%s) Tj T*" % l.encode() for l in lines) + b" ET"


HELVETICA = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"


def blank_after_text():
    pdf = RawPdf()
    font = pdf.add(HELVETICA)
    picture = pdf.image(800, 640)
    shared = pdf.add(b"<< /Font << /F1 %d 0 R >> /XObject << /Im1 %d 0 R >> >>" % (font, picture))
    letter = pdf.stream(prose_content(0, 60) + b" q 300 0 0 240 150 380 cm /Im1 Do Q")
    pdf.write("blank_after_text.pdf", [(letter, b"%d 0 R" % shared), (pdf.stream(b""), b"%d 0 R" % shared)])


def blank_page():
    pdf = RawPdf()
    pdf.write("blank_page.pdf", [(pdf.stream(b""), b"<< >>")])


def scan_among_text():
    pdf = RawPdf()
    font = pdf.add(HELVETICA)
    scan = pdf.image(1000, 1300)
    text = b"<< /Font << /F1 %d 0 R >> >>" % font
    pdf.write("scan_among_text.pdf", [
        (pdf.stream(prose_content(0, 60)), text),
        (pdf.stream(b"q 595 0 0 842 0 0 cm /Im0 Do Q"), b"<< /XObject << /Im0 %d 0 R >> >>" % scan),
        (pdf.stream(prose_content(20, 60)), text),
    ])


def stamped_scan():
    # An archive stamps its download line over each scanned page: still a scan.
    pdf = RawPdf()
    font = pdf.add(HELVETICA)
    scan = pdf.image(1000, 1300)
    stamp = (b"This content downloaded from 192.0.2.44 on Tue, 15 Dec 2026 17:34:06 UTC "
             b"All use subject to https://archive.example.org/terms-and-conditions")
    pdf.write("stamped_scan.pdf", [
        (pdf.stream(prose_content(0, 60)), b"<< /Font << /F1 %d 0 R >> >>" % font),
        (pdf.stream(b"q 595 0 0 842 0 0 cm /Im0 Do Q BT /F1 7 Tf 40 20 Td (%s) Tj ET" % stamp),
         b"<< /Font << /F1 %d 0 R >> /XObject << /Im0 %d 0 R >> >>" % (font, scan)),
    ])


if __name__ == "__main__":
    names_table()
    test_words()
    blank_after_text()
    blank_page()
    scan_among_text()
    stamped_scan()

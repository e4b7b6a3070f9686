#!/usr/bin/env python3
"""Writes the classification corpus: small PDFs of each kind the classifier tells apart.

Development only (python3 standard library); the tests use the committed PDFs. Check them with
`pdfimages -list` (scanned pages carry one large image each) and `pdffonts` (identity.pdf has
an Identity-H font without ToUnicode).

  text.pdf      3 pages of Helvetica text
  scanned.pdf   3 pages, each one 1000 x 1300 grey image and no text
  mixed.pdf     text, scan, text, scan (what `qpdf --pages` makes of the two above)
  vector.pdf    2 pages of text drawn as outlines (1200 path operators) with a short caption
  blank.pdf     10 empty pages
  identity.pdf  10 text pages; page 9 shows its text only through an Identity-H Type0 font
                without ToUnicode, W array or embedded program
"""
import os
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
HELVETICA = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"

LINES = [
    "Classification looks at operators, not at glyphs.",
    "Each page shows a dozen lines of ordinary prose.",
    "Quick zephyrs blow, vexing daft Jim.",
    "The five boxing wizards jump quickly.",
    "Sphinx of black quartz, judge my vow.",
    "How vexingly quick daft zebras jump!",
]


class Pdf:
    def __init__(self):
        self.objects = []

    def add(self, body):
        self.objects.append(body)
        return len(self.objects)

    def reserve(self):
        return self.add(None)

    def set(self, number, body):
        self.objects[number - 1] = body

    def stream(self, data, extra=b"", flate=False):
        if flate:
            data = zlib.compress(data, 9)
            extra += b" /Filter /FlateDecode"
        return self.add(b"<< /Length %d%s >>\nstream\n" % (len(data), extra) + data + b"\nendstream")

    def write(self, name, pages):
        """pages: list of (content bytes, resources bytes)."""
        catalog, tree = self.reserve(), self.reserve()
        kids = []
        for content, resources in pages:
            c = self.stream(content, flate=True)
            kids.append(self.add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Resources %s /Contents %d 0 R >>"
                                 % (tree, resources, c)))
        self.set(catalog, b"<< /Type /Catalog /Pages %d 0 R >>" % tree)
        self.set(tree, b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % k for k in kids), len(kids)))
        out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
        offsets = []
        for i, body in enumerate(self.objects):
            offsets.append(len(out))
            out += b"%d 0 obj\n" % (i + 1) + body + b"\nendobj\n"
        xref = len(out)
        out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(self.objects) + 1)
        for off in offsets:
            out += b"%010d 00000 n \n" % off
        out += b"trailer\n<< /Size %d /Root %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(self.objects) + 1, catalog, xref)
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(out)


def text_page(pdf, seed):
    ops = []
    for i in range(12):
        line = LINES[(seed + i) % len(LINES)]
        ops.append("BT /F1 11 Tf 72 %d Td (%s) Tj ET" % (720 - 24 * i, line))
    return "\n".join(ops).encode(), b"<< /Font << /F1 %s >> >>" % HELVETICA


def scan_page(pdf):
    width, height = 1000, 1300
    rows = []
    for y in range(height):
        ink = 40 if (y // 24) % 2 == 0 and 100 < y < 1200 and y % 24 < 14 else 250
        rows.append(bytes([ink]) * width)
    image = pdf.stream(b"".join(rows), b" /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray "
                                      b"/BitsPerComponent 8" % (width, height), flate=True)
    return b"q 612 0 0 792 0 0 cm /Im0 Do Q", b"<< /XObject << /Im0 %d 0 R >> >>" % image


def vector_page(pdf):
    ops = ["BT /F1 9 Tf 72 60 Td (Fig) Tj ET"] * 4
    # 300 glyph outlines of four operators each: 1200 path operators.
    for g in range(300):
        x, y = 72 + (g % 30) * 15, 700 - (g // 30) * 20
        ops.append("%d %d m %d %d l %d %d %d %d %d %d c f" % (x, y, x + 8, y, x + 10, y + 4, x + 6, y + 10, x, y + 10))
    return "\n".join(ops).encode(), b"<< /Font << /F1 %s >> >>" % HELVETICA


def identity_page(pdf):
    cid_font = pdf.add(b"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Mystery "
                       b"/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
                       b"/FontDescriptor << /Type /FontDescriptor /FontName /Mystery /Flags 4 /FontBBox [0 0 1000 1000] "
                       b"/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 >> >>")
    font = pdf.add(b"<< /Type /Font /Subtype /Type0 /BaseFont /Mystery /Encoding /Identity-H "
                   b"/DescendantFonts [%d 0 R] >>" % cid_font)
    ops = []
    for i in range(12):
        codes = "".join("%04X" % (0x20 + (i * 7 + k * 3) % 60) for k in range(20))
        ops.append("BT /C0 11 Tf 72 %d Td <%s> Tj ET" % (720 - 24 * i, codes))
    return "\n".join(ops).encode(), b"<< /Font << /C0 %d 0 R >> >>" % font


def main():
    pdf = Pdf()
    pdf.write("text.pdf", [text_page(pdf, s) for s in range(3)])
    pdf = Pdf()
    pdf.write("scanned.pdf", [scan_page(pdf) for _ in range(3)])
    pdf = Pdf()
    pdf.write("mixed.pdf", [text_page(pdf, 0), scan_page(pdf), text_page(pdf, 1), scan_page(pdf)])
    pdf = Pdf()
    pdf.write("vector.pdf", [vector_page(pdf) for _ in range(2)])
    pdf = Pdf()
    pdf.write("blank.pdf", [(b"", b"<< >>") for _ in range(10)])
    pdf = Pdf()
    pdf.write("identity.pdf", [identity_page(pdf) if p == 9 else text_page(pdf, p) for p in range(1, 11)])


if __name__ == "__main__":
    main()

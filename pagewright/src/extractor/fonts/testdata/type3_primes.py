#!/usr/bin/env python3
"""Writes type3_primes.pdf: TeX's bitmap fonts as a DVI converter writes them, Type 3 fonts whose
glyphs are named by their own codes ("/0" at 48, "/#06" at 6), in pixels under a flipped font
matrix. Nothing names the prime: the symbol font keeps it at the code of "0", and only its
drawing (a short stroke above the baseline) tells it from a digit. Development only (python3
standard library); the tests use the committed PDF.

  F1  the text font: letters, digits of one width, a full stop narrower than a digit
  F2  the symbol font: the prime at "0", infinity at "1", plus-minus at 6
  F3  the symbol font at script size, of which the page uses the prime alone
  F4  the text font at script size, of which the page uses two digits: "2" and a real zero
"""
import os

from pdf_objects import PdfObjects
from tex_bitmap import name

HERE = os.path.dirname(os.path.abspath(__file__))


def text_glyph(code):
    """Advance and ink box (pixels, 33 to the em) of the text font's glyphs."""
    c = chr(code)
    if c.isdigit():
        return 17, (2, -1 if c == "0" else 0, 15, 22)  # a round zero overshoots the baseline
    if c in ".,;":
        return 9, (3, -6 if c in ",;" else 0, 6, 14 if c == ";" else 4)
    if c in "()":
        return 13, (3, -8, 10, 25)
    if c == "=":
        return 26, (2, 4, 24, 12)
    if c.isupper():
        return 24, (1, 0, 23, 23)
    return 17, (1, -6 if c in "gpy" else 0, 16, 23 if c in "bdfhklt" else 15)


def script_glyph(code):
    """The text font at script size: its digits stand on the baseline like any digit."""
    return 19, (2, 0, 17, 22)


SYMBOLS = {
    0x30: (10, (1, 1, 8, 16)),   # the prime: short, narrow, above the baseline
    0x31: (33, (2, 0, 29, 13)),  # infinity
    0x06: (26, (2, 0, 24, 20)),  # plus-minus
}
SCRIPT_SYMBOLS = {0x30: (9, (2, 1, 7, 12))}

TEXT_CODES = sorted(set(b"Let V be the potential and its slope. The rate grows as x the Z decays; f(x) = 1"))
SCRIPT_CODES = [ord("0"), ord("2")]

# Runs of the page: (font, size, raised by, text); the text font is 10 points.
LINES = [
    [("F1", 10, 0, b"Let V"), ("F2", 7, 3.5, b"0"), ("F1", 10, 0, b" be the potential and V"),
     ("F2", 7, 3.5, b"00"), ("F1", 10, 0, b" its slope.")],
    [("F1", 10, 0, b"The rate grows as x"), ("F4", 7, 3.5, b"2"), ("F1", 10, 0, b" and the Z"),
     ("F4", 7, 3.5, b"0"), ("F1", 10, 0, b" decays; f"), ("F3", 7, 3.5, b"0"), ("F1", 10, 0, b"(x) = "),
     ("F2", 10, 0, b"\x31"), ("F1", 10, 0, b" "), ("F2", 10, 0, b"\x06"), ("F1", 10, 0, b" 1.")],
]
SPACE = 11  # pixels of interword glue


def pdf(path):
    doc = PdfObjects()
    add, stream = doc.add, doc.stream
    catalog, pages = add(None), add(None)
    glyphs = {"F1": {c: text_glyph(c) for c in TEXT_CODES if c != 0x20},
              "F2": SYMBOLS, "F3": SCRIPT_SYMBOLS, "F4": {c: script_glyph(c) for c in SCRIPT_CODES}}

    def font(table):
        procs = {}
        for code, (advance, (llx, lly, urx, ury)) in table.items():
            # A bitmap would be drawn here; a box of the ink is enough.
            procs[code] = stream(b"%d 0 %d %d %d %d d1 %d %d %d %d re f" %
                                 (advance, llx, lly, urx, ury, llx, lly, urx - llx, ury - lly))
        codes = sorted(table)
        enc = add(b"<< /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [" +
                  b" ".join(b"%d " % c + name(c) for c in codes) + b"] >>")
        widths = b" ".join(b"%d" % (table[c][0] if c in table else 0) for c in range(codes[0], codes[-1] + 1))
        charprocs = b" ".join(name(c) + b" %d 0 R" % ref for c, ref in procs.items())
        return add(b"<< /Type /Font /Subtype /Type3 /FontMatrix [1 0 0 -1 0 0] /FontBBox [0 0 1000 1000] "
                   b"/Resources << >> /CharProcs << " + charprocs + b" >> /Encoding %d 0 R /FirstChar %d /LastChar %d "
                   b"/Widths [%s] >>" % (enc, codes[0], codes[-1], widths))

    fonts = {key: font(table) for key, table in glyphs.items()}
    content = b""
    y = 700
    for line in LINES:
        x = 72.0
        for key, size, rise, text in line:
            scale = size / 33.0
            escaped = text.replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)")
            words = escaped.split(b" ")
            # The text font's interword glue as TJ adjustments; the flipped matrix keeps the
            # glyphs upright on the page.
            shown = b"[" + b" -%d ".join(b"(" + w + b")" for w in words) % tuple([SPACE * 1000] * (len(words) - 1)) + b"]"
            content += b"BT /%s 1 Tf %.4f 0 0 %.4f %.2f %.2f Tm %s TJ ET\n" % (key.encode(), scale, -scale, x,
                                                                               y + rise, shown)
            advance = sum(glyphs[key][c][0] for c in text if c != 0x20) + SPACE * text.count(b" ")
            x += advance * scale
        y -= 20
    kids = [add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Resources << /Font << " % pages +
                b" ".join(b"/%s %d 0 R" % (k.encode(), ref) for k, ref in fonts.items()) +
                b" >> >> /Contents %d 0 R >>" % stream(content))]
    doc.pages(pages, catalog, kids)
    doc.write(path, catalog)


if __name__ == "__main__":
    pdf(os.path.join(HERE, "type3_primes.pdf"))

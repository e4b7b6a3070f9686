#!/usr/bin/env python3
"""Writes tex_bitmap.pdf: Type 3 fonts as TeX's bitmap (PK) fonts come out of a DVI converter.
Every glyph is named by its own code ("/#0b" at 11, "/e" at 101), so no name says what the
control codes show; ToUnicode maps, where there are any, cover the letters only. Development only
(python3 standard library); the tests use the committed PDF.

  page 1  a text font (OT1: ligatures at 11 to 15, quotes at 92 and 34, an en dash at 123,
          digits of one width, a full stop narrower than a digit) with a ToUnicode of letters
  page 2  the same font without ToUnicode
  page 3  a math italic font (OML: Greek at 11 to 15, no digits, no full stop): its codes
          stay as they are read today
  page 4  a typewriter font (its full stop as wide as a digit; arrows and quotes at 11 to 15)
"""
import os

from pdf_objects import PdfObjects

HERE = os.path.dirname(os.path.abspath(__file__))

LOWER = range(ord("a"), ord("z") + 1)
UPPER = range(ord("A"), ord("Z") + 1)
DIGITS = range(ord("0"), ord("9") + 1)


def text_widths(code):
    if code in DIGITS:
        return 500
    if code in (ord("."), ord(",")):
        return 278
    return 560


def mono_widths(code):
    return 525


# Each font: its codes and the width of each.
TEXT_CODES = [11, 12, 13, 14, 15, 34, 44, 46, 92, 123] + list(DIGITS) + list(UPPER) + list(LOWER)
MATH_CODES = [11, 12, 13, 14, 15, 59, 61] + list(UPPER) + list(LOWER)
MONO_CODES = [11, 12, 13, 14, 15, 44, 46] + list(DIGITS) + list(UPPER) + list(LOWER)

# Words set as TeX sets them: one show per word, moved apart by the interword glue.
TEXT_WORDS = [b"The", b"e\x0bective", b"di\x0berential", b"\x0cnite", b"\x0dow", b"su\x0ex", b"ba\x0fe",
              b"\x5cquoted\x22", b"pages", b"12\x7b15."]
MATH_WORDS = [b"a\x0bb", b"\x0cx", b"y\x0dz"]
MONO_WORDS = [b"code", b"x\x0by", b"12."]


def name(code):
    c = bytes([code])
    if c.isalnum() or c in b".,;=":
        return b"/" + c
    return b"/#%02x" % code


def differences(codes):
    out, last = [], None
    for code in codes:
        if last is None or code != last + 1:
            out.append(b"%d" % code)
        out.append(name(code))
        last = code
    return b"[" + b" ".join(out) + b"]"


def tounicode_letters():
    body = b"2 beginbfrange\n<41> <5a> <0041>\n<61> <7a> <0061>\nendbfrange\n"
    return (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n/CMapName /Letters def /CMapType 2 def\n"
            b"1 begincodespacerange <00> <ff> endcodespacerange\n" + body +
            b"endcmap CMapName currentdict /CMap defineresource pop end end\n")


def pdf(path):
    doc = PdfObjects()
    add, stream = doc.add, doc.stream

    catalog, pages = add(None), add(None)

    def font(codes, widths, tounicode):
        procs = {code: stream(b"%d 0 0 0 %d 600 d1 40 0 %d 560 re f" % (widths(code), widths(code), widths(code) - 80))
                 for code in codes}
        enc = add(b"<< /Type /Encoding /Differences " + differences(codes) + b" >>")
        first, last = min(codes), max(codes)
        width_list = b" ".join(b"%d" % (widths(c) if c in codes else 0) for c in range(first, last + 1))
        charprocs = b" ".join(name(c) + b" %d 0 R" % ref for c, ref in procs.items())
        body = (b"<< /Type /Font /Subtype /Type3 /FontMatrix [0.001 0 0 0.001 0 0] /FontBBox [0 0 1000 1000] "
                b"/Resources << >> /CharProcs << " + charprocs + b" >> /Encoding %d 0 R /FirstChar %d /LastChar %d "
                b"/Widths [" % (enc, first, last) + width_list + b"]")
        if tounicode:
            body += b" /ToUnicode %d 0 R" % stream(tounicode_letters())
        return add(body + b" >>")

    def show(words):
        escaped = [w.replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)") for w in words]
        return b"BT /F1 10 Tf 72 700 Td [" + b" -333 ".join(b"(" + w + b")" for w in escaped) + b"] TJ ET"

    pages_of = [
        (font(TEXT_CODES, text_widths, True), TEXT_WORDS),
        (font(TEXT_CODES, text_widths, False), TEXT_WORDS),
        (font(MATH_CODES, text_widths, True), MATH_WORDS),
        (font(MONO_CODES, mono_widths, True), MONO_WORDS),
    ]
    kids = []
    for f, words in pages_of:
        content = stream(show(words))
        kids.append(add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 %d 0 R >> >> "
                        b"/Contents %d 0 R >>" % (pages, f, content)))
    doc.pages(pages, catalog, kids)
    doc.write(path, catalog)


if __name__ == "__main__":
    pdf(os.path.join(HERE, "tex_bitmap.pdf"))

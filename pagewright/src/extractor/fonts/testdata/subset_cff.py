#!/usr/bin/env python3
"""Writes subset_cff.pdf: a subset Type 1C (bare CFF) font as a distiller embeds it. The program's
own encoding numbers its first glyphs 2, 3, 4, ... ("A r t i c l e s"), which the page's codes
never mean; the PDF's Differences name what each code shows (code 2 is the ligature "f_i").
Development only (python3 standard library); the tests use the committed PDF.

  page 1  ToUnicode of six ranges and two single codes, the only map that knows the ligatures
          (the Differences call them "g10", "g18", "g19")
  page 2  ToUnicode of two single codes: the Differences must say the rest
  page 3  no ToUnicode and a symbolic font: codes the Differences leave out are read through
          the program's own encoding, its glyph names ("ff" at 11, "ffi" at 14)
"""
import os
import struct

from pdf_objects import PdfObjects

HERE = os.path.dirname(os.path.abspath(__file__))

# Glyph order of the subset: the program's own encoding gives glyphs 1 to 8 the codes 2 to 9.
GLYPHS = [".notdef", "A", "r", "t", "i", "c", "l", "e", "s", "space", "f_i", "p", "f", "a", "n", "d", "o", "u",
          "ff", "ffi", "x", "m", "y"]
BUILTIN = {name: 2 + i for i, name in enumerate(GLYPHS[1:9])}
BUILTIN.update({"ff": 11, "ffi": 14, "space": 32})


def index(items):
    """A CFF INDEX with 4-byte offsets."""
    if not items:
        return b"\x00\x00"
    out = struct.pack(">HB", len(items), 4)
    offset = 1
    out += struct.pack(">I", offset)
    for item in items:
        offset += len(item)
        out += struct.pack(">I", offset)
    return out + b"".join(items)


def dict_int(value):
    return b"\x1d" + struct.pack(">i", value)  # the 5-byte form keeps offsets fixed in size


def charstring(width):
    # A box as wide as the advance, so the glyph shows something; Type 2: width, then a path.
    def num(v):
        return b"\x1c" + struct.pack(">h", v)
    return num(width) + num(50) + num(0) + b"\x15" + num(width - 100) + num(600) + num(-(width - 100)) + b"\x07" + b"\x0e"


def cff_program(name, strings, charset, encoding, glyphs):
    """A bare CFF program of `glyphs` boxes with the given strings, charset and encoding."""
    charstrings = index([charstring(500) for _ in range(glyphs)])
    private = b"\x8b\x14" + b"\x8b\x15"  # defaultWidthX 0, nominalWidthX 0

    header = b"\x01\x00\x04\x04"
    name_index = index([name])
    string_index = index([s.encode() for s in strings])
    gsubrs = index([])

    def top(charset_at, encoding_at, charstrings_at, private_at):
        return (dict_int(charset_at) + b"\x0f" + dict_int(encoding_at) + b"\x10" + dict_int(charstrings_at) + b"\x11" +
                dict_int(len(private)) + dict_int(private_at) + b"\x12")

    top_size = len(index([top(0, 0, 0, 0)]))
    at = len(header) + len(name_index) + top_size + len(string_index) + len(gsubrs)
    charset_at = at
    encoding_at = charset_at + len(charset)
    charstrings_at = encoding_at + len(encoding)
    private_at = charstrings_at + len(charstrings)
    top_index = index([top(charset_at, encoding_at, charstrings_at, private_at)])
    return header + name_index + top_index + string_index + gsubrs + charset + encoding + charstrings + private


def cff(name):
    strings = GLYPHS[1:]  # every name a string of our own: SIDs from 391
    sid = {g: 391 + i for i, g in enumerate(strings)}
    charset = b"\x00" + b"".join(struct.pack(">H", sid[g]) for g in GLYPHS[1:])
    # Format 1 would need contiguous glyphs; format 0 lists a code for glyphs 1..n in order, so
    # the supplement-free form fits only the first glyphs: give glyphs 1..8 their codes, then
    # the rest by a supplement.
    first = [BUILTIN[g] for g in GLYPHS[1:9]]
    supplements = [(code, sid[g]) for g, code in BUILTIN.items() if g not in GLYPHS[1:9]]
    encoding = bytes([0x80, len(first)]) + bytes(first) + bytes([len(supplements)])
    encoding += b"".join(struct.pack(">BH", code, s) for code, s in supplements)
    return cff_program(name, strings, charset, encoding, len(GLYPHS))


def tounicode(name, body):
    return (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n/CMapName /" + name +
            b" def /CMapType 2 def\n1 begincodespacerange <02> <ff> endcodespacerange\n" + body +
            b"endcmap CMapName currentdict /CMap defineresource pop end end\n")


TOUNICODE_RANGES = tounicode(b"Subset-UCS", b"""2 beginbfchar
<20> <0020>
<0b> <00660066>
endbfchar
5 beginbfrange
<41> <5a> <0041>
<61> <7a> <0061>
<30> <39> <0030>
<2c> <2e> <002c>
<0e> <0e> <006600660069>
endbfrange
1 beginbfrange
<02> <02> [<00660069>]
endbfrange
""")

TOUNICODE_SPARSE = tounicode(b"Sparse-UCS", b"""2 beginbfchar
<20> <0020>
<2e> <002e>
endbfchar
""")

LETTERS = " ".join("/" + c for c in "abcdefghijklmnopqrstuvwxyz")
DIFFERENCES = b"[2 /f_i 11 /ff 14 /ffi 32 /space 44 /comma /hyphen /period 65 /A 97 " + LETTERS.encode() + b"]"
# Names that say nothing of the ligatures: only the ToUnicode map does.
DIFFERENCES_UNNAMED = DIFFERENCES.replace(b"/f_i", b"/g10").replace(b"/ffi", b"/g19").replace(b"/ff ", b"/g18 ")
# The symbolic font's Differences leave the ligatures out: its own encoding says them.
DIFFERENCES_LETTERS = b"[32 /space 44 /comma /hyphen /period 65 /A 97 " + LETTERS.encode() + b"]"

LINE = b"A speci\x02c and su\x0ecient prespeci\x02ed model, a di\x0berent one."
# Code 2 is "A" in the program's own encoding: without a name for it the page shows an "A".
LINE_OWN_ENCODING = b"A su\x0ecient model, a di\x0berent one."


def pdf(path):
    program = cff(b"ABCDEF+Subset")
    doc = PdfObjects()
    add, stream = doc.add, doc.stream

    catalog, pages = add(None), add(None)
    fontfile = stream(program, b" /Subtype /Type1C")

    def descriptor(flags):
        return add(b"<< /Type /FontDescriptor /FontName /ABCDEF+Subset /Flags %d /FontBBox [0 0 500 700] "
                   b"/ItalicAngle 0 /Ascent 700 /Descent 0 /CapHeight 700 /StemV 80 /FontFile3 %d 0 R >>"
                   % (flags, fontfile))

    widths = b"[" + b" ".join(b"500" for _ in range(2, 123)) + b"]"

    def font(differences, flags, tounicode=None):
        enc = add(b"<< /Type /Encoding /Differences " + differences + b" >>")
        body = (b"<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Subset /FirstChar 2 /LastChar 122 /Widths " +
                widths + b" /Encoding %d 0 R /FontDescriptor %d 0 R" % (enc, descriptor(flags)))
        if tounicode:
            body += b" /ToUnicode %d 0 R" % stream(tounicode)
        return add(body + b" >>")

    fonts = [font(DIFFERENCES_UNNAMED, 32, TOUNICODE_RANGES), font(DIFFERENCES, 32, TOUNICODE_SPARSE),
             font(DIFFERENCES_LETTERS, 4)]
    kids = []
    for f, line in zip(fonts, [LINE, LINE, LINE_OWN_ENCODING]):
        content = stream(b"BT /F1 12 Tf 72 700 Td (" + line + b") Tj ET")
        kids.append(add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 %d 0 R >> >> "
                        b"/Contents %d 0 R >>" % (pages, f, content)))
    doc.pages(pages, catalog, kids)
    doc.write(path, catalog)


if __name__ == "__main__":
    pdf(os.path.join(HERE, "subset_cff.pdf"))

#!/usr/bin/env python3
"""Writes budget_leaders.pdf: a one-page budget table in a subset Type 1C (bare CFF) font, each
item joined to its amount by a row of leader dots. The program names the leader glyph "period"
and its own encoding gives it the codes 0x00 to 0x1C besides the full stop's 0x2E; the
ToUnicode map sends those 29 codes to U+FFFD, as a producer does that cannot say what a glyph
beyond its text shows. Development only (python3 standard library); the tests use the committed
PDF.

  page 1  no /Encoding: the program's own encoding names every code
  page 2  /WinAnsiEncoding, which leaves the control codes unnamed: only the program names them
"""
import os
import struct

from pdf_objects import PdfObjects
from subset_cff import cff_program

HERE = os.path.dirname(os.path.abspath(__file__))

# The printable ASCII glyphs by their standard string ids (space is 1, "~" is 95), so the
# charset needs no strings of its own.
ASCII = range(0x20, 0x7F)
LEADER_CODES = range(0x00, 0x1D)
PERIOD_SID = ord(".") - 31


def cff(name):
    glyph_codes = list(ASCII)
    charset = b"\x00" + b"".join(struct.pack(">H", code - 31) for code in glyph_codes)
    # Format 0 gives glyphs 1..n their codes in order; the supplements add the leader codes
    # to the glyph "period".
    encoding = bytes([0x80, len(glyph_codes)]) + bytes(glyph_codes) + bytes([len(LEADER_CODES)])
    encoding += b"".join(struct.pack(">BH", code, PERIOD_SID) for code in LEADER_CODES)
    return cff_program(name, [], charset, encoding, len(glyph_codes) + 1)


TOUNICODE = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n/CMapName /Leaders-UCS def "
             b"/CMapType 2 def\n1 begincodespacerange <00> <ff> endcodespacerange\n"
             b"29 beginbfchar\n" + b"".join(b"<%02x> <fffd>\n" % c for c in LEADER_CODES) + b"endbfchar\n"
             b"1 beginbfrange\n<20> <7e> <0020>\nendbfrange\n"
             b"endcmap CMapName currentdict /CMap defineresource pop end end\n")

ITEMS = [("Salaries and wages", "412,800"), ("Social charges", "96,250"), ("Office rent", "38,400"),
         ("Heating and power", "12,975"), ("Water and waste", "3,120"), ("Cleaning", "8,640"),
         ("Printing and stationery", "4,315"), ("Postage and telephone", "6,080"), ("Travel", "9,760"),
         ("Training of staff", "7,200"), ("Insurance", "5,430"), ("Legal advice", "2,900"),
         ("Audit fees", "6,500"), ("Repairs to the building", "14,205"), ("Vehicles", "11,870"),
         ("Computers and software", "17,640"), ("Furniture", "3,985"), ("Library and journals", "2,450"),
         ("Meetings and hospitality", "1,875"), ("Grants to local groups", "24,000"),
         ("Loan interest", "9,315"), ("Bank charges", "640"), ("Contingency", "10,000")]

SIZE = 10
ADVANCE = SIZE * 500 / 1000  # every glyph of the program is 500 units wide


def leader_row(y, item, amount):
    """The item at the left margin, the amount ending at 500, dots between them, two to a code."""
    start = 72 + len(item) * ADVANCE + ADVANCE
    end = 500 - len(amount) * ADVANCE - ADVANCE
    count = int((end - start) / ADVANCE)
    # The producer numbers the leader glyphs as it meets them: 0x00, 0x01, ... and again.
    dots = bytes(LEADER_CODES[i % len(LEADER_CODES)] for i in range(count))
    escaped = dots.replace(b"\\", b"\\\\").replace(b"(", b"\\(").replace(b")", b"\\)").replace(b"\r", b"\\r")
    return (b"BT /F1 %d Tf 72 %d Td (%s) Tj ET\n" % (SIZE, y, item.encode()) +
            b"BT /F1 %d Tf %.2f %d Td (%s) Tj ET\n" % (SIZE, start, y, escaped) +
            b"BT /F1 %d Tf %.2f %d Td (%s) Tj ET\n" % (SIZE, 500 - len(amount) * ADVANCE, y, amount.encode()))


def page_content():
    out = b"BT /F1 14 Tf 72 740 Td (Town council budget for the year 2024) Tj ET\n"
    out += b"BT /F1 %d Tf 72 716 Td (Spending by heading, in euros. The figures were agreed by the council.) Tj ET\n" % SIZE
    y = 690
    for item, amount in ITEMS:
        out += leader_row(y, item, amount)
        y -= 16
    total = sum(int(a.replace(",", "")) for _, a in ITEMS)
    out += leader_row(y - 8, "Total spending", f"{total:,}")
    return out


def pdf(path):
    program = cff(b"ABCDEF+Ledger")
    doc = PdfObjects()
    add, stream = doc.add, doc.stream
    catalog, pages = add(None), add(None)
    fontfile = stream(program, b" /Subtype /Type1C")
    descriptor = add(b"<< /Type /FontDescriptor /FontName /ABCDEF+Ledger /Flags 4 /FontBBox [0 0 500 700] "
                     b"/ItalicAngle 0 /Ascent 700 /Descent 0 /CapHeight 700 /StemV 80 /FontFile3 %d 0 R >>" % fontfile)
    widths = b"[" + b" ".join(b"500" for _ in range(0, 0x7F)) + b"]"
    tounicode = stream(TOUNICODE)

    def font(encoding):
        return add(b"<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Ledger /FirstChar 0 /LastChar 126 /Widths " +
                   widths + encoding + b" /FontDescriptor %d 0 R /ToUnicode %d 0 R >>" % (descriptor, tounicode))

    kids = []
    for f in [font(b""), font(b" /Encoding /WinAnsiEncoding")]:
        content = stream(page_content())
        kids.append(add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 %d 0 R >> >> "
                        b"/Contents %d 0 R >>" % (pages, f, content)))
    doc.pages(pages, catalog, kids)
    doc.write(path, catalog)


if __name__ == "__main__":
    pdf(os.path.join(HERE, "budget_leaders.pdf"))

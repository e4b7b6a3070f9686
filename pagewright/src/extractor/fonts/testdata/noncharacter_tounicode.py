#!/usr/bin/env python3
"""Gives the extension font (CMEX10) of a pdfTeX file a ToUnicode map that sends every code to
U+FFFF, as a producer does that cannot name the big operators, and writes the result as an
incremental update of the file: the font object again, now with its /ToUnicode, and the map.

  noncharacter_tounicode.py IN.pdf OUT.pdf

The input keeps its objects uncompressed (\\pdfobjcompresslevel=0). Development only (python3
standard library); the tests use the committed PDF.
"""
import re
import sys


def bfchar(codes):
    return b"%d beginbfchar\n" % len(codes) + b"".join(b"<%02X> <FFFF>\n" % c for c in codes) + b"endbfchar\n"


def main(src, dst):
    data = open(src, "rb").read()
    font = re.search(rb"\n(\d+) 0 obj\n(<<\n/Type /Font\n/Subtype /Type1\n/BaseFont /[A-Z]{6}\+CMEX10\n.*?)>>\nendobj",
                     data, re.S)
    if not font:
        sys.exit("no CMEX10 font object in " + src)
    number, body = int(font.group(1)), font.group(2)
    size = int(re.search(rb"/Size (\d+)", data).group(1))
    root = re.search(rb"/Root (\d+ \d+ R)", data).group(1)
    prev = int(re.findall(rb"startxref\s+(\d+)", data)[-1])
    # At most 100 pairs to a section.
    cmap = (b"/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CMapName /Noncharacters def\n"
            b"/CMapType 2 def\n1 begincodespacerange\n<00> <FF>\nendcodespacerange\n"
            + bfchar(range(0, 100)) + bfchar(range(100, 128)) +
            b"endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n")

    tounicode = size
    out = bytearray(data if data.endswith(b"\n") else data + b"\n")
    offsets = {number: len(out)}
    out += b"%d 0 obj\n%s/ToUnicode %d 0 R\n>>\nendobj\n" % (number, body, tounicode)
    offsets[tounicode] = len(out)
    out += b"%d 0 obj\n<< /Length %d >>\nstream\n%s\nendstream\nendobj\n" % (tounicode, len(cmap), cmap)
    xref = len(out)
    out += b"xref\n0 1\n0000000000 65535 f \n"
    for n in sorted(offsets):
        out += b"%d 1\n%010d 00000 n \n" % (n, offsets[n])
    out += b"trailer\n<< /Size %d /Root %s /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (size + 1, root, prev, xref)
    with open(dst, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])

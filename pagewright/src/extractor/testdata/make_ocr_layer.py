#!/usr/bin/python3
"""Writes ocr_layer_gbk.pdf: a scanned report page (one page-sized greyscale image) under an
invisible OCR text layer (text render mode 3) in the predefined GBK-EUC-H encoding of a
non-embedded Adobe-GB1 font, as OCR software leaves it. Standard library only."""
import os
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
LINES = ["2023年度质量报告", "本报告总结了全年的生产情况。", "合格率达到98.5%，比去年提高了2个百分点。"]
WIDTH, HEIGHT = 850, 1100  # the scan: 100 dpi over a US Letter page


def scan():
    # White paper with dark bars where the printed lines are.
    rows = []
    for y in range(HEIGHT):
        band = (y - 120) // 60
        inked = 0 <= band < len(LINES) and 120 + band * 60 + 10 <= y < 120 + band * 60 + 40
        row = bytearray([255] * WIDTH)
        if inked:
            end = 100 + 40 * len(LINES[band])
            row[100:end] = bytes([30]) * (end - 100)
        rows.append(b"\0" + bytes(row))
    return zlib.compress(b"".join(rows), 9)


def content():
    ops = ["q 612 0 0 792 0 0 cm /Scan Do Q", "BT 3 Tr /F1 21.6 Tf"]
    for i, line in enumerate(LINES):
        y = 792 - (120 + i * 60 + 40) * 72 / 100
        ops.append("1 0 0 1 72 %.2f Tm <%s> Tj" % (y, line.encode("gbk").hex().upper()))
    ops.append("ET")
    return "\n".join(ops).encode()


def main():
    image = scan()
    text = content()
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> "
        b"/XObject << /Scan 6 0 R >> >> /Contents 7 0 R >>",
        b"<< /Type /Font /Subtype /Type0 /BaseFont /STSong-Light /Encoding /GBK-EUC-H /DescendantFonts [5 0 R] >>",
        b"<< /Type /Font /Subtype /CIDFontType0 /BaseFont /STSong-Light /CIDSystemInfo << /Registry (Adobe) "
        b"/Ordering (GB1) /Supplement 4 >> /DW 1000 /W [1 95 500] /FontDescriptor 8 0 R >>",
        b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 8 "
        b"/Filter /FlateDecode /DecodeParms << /Predictor 15 /Columns %d >> /Length %d >>\nstream\n" % (WIDTH, HEIGHT, WIDTH, len(image))
        + image + b"\nendstream",
        b"<< /Length %d >>\nstream\n" % len(text) + text + b"\nendstream",
        b"<< /Type /FontDescriptor /FontName /STSong-Light /Flags 6 /FontBBox [-25 -254 1000 880] /ItalicAngle 0 "
        b"/Ascent 880 /Descent -120 /CapHeight 880 /StemV 93 >>",
    ]
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(os.path.join(HERE, "ocr_layer_gbk.pdf"), "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()

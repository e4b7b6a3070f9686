#!/usr/bin/env python3
"""Writes unnamed_weights.pdf: four faces whose names, flags and tables say nothing of their
weight, one line each, the bold ones as a journal sets its section titles.

  F1  bare CFF (Type 1C) subset of Latin Modern Sans Bold, renamed, its Weight entry removed
  F2  the same of Latin Modern Sans Regular
  F3  TrueType subset of DejaVu Sans Bold, renamed, without its OS/2 table
  F4  the same of DejaVu Sans

Development only: /usr/bin/python3 with python3-fonttools, the Latin Modern fonts of
texlive (fonts-lmodern) and fonts-dejavu-core; the tests use the committed PDF."""
import io
import os

from fontTools import subset
from fontTools.ttLib import TTFont

from pdf_objects import PdfObjects

HERE = os.path.dirname(os.path.abspath(__file__))
LM = "/usr/share/texmf/fonts/opentype/public/lm/"
DEJAVU = "/usr/share/fonts/truetype/dejavu/"

LINES = [("F1", b"Inclusion criteria and quality assessment"),
         ("F2", b"Inclusion criteria were set before the search"),
         ("F3", b"Data extraction and statistical methods"),
         ("F4", b"Two investigators extracted the data alone")]


def subset_of(path, text):
    face = TTFont(path)
    options = subset.Options()
    options.name_IDs = ["*"]
    options.notdef_outline = True
    subsetter = subset.Subsetter(options)
    subsetter.populate(text=text)
    subsetter.subset(face)
    return face


def bare_cff(path, name, text):
    """The CFF program of an OpenType font, under `name`, without a word of its weight."""
    face = subset_of(path, text)
    cff = face["CFF "].cff
    cff.fontNames = [name]
    top = cff.topDictIndex[0]
    for key in ("Weight", "FullName", "FamilyName", "Notice", "Copyright"):
        if key in top.rawDict:
            del top.rawDict[key]
    out = io.BytesIO()
    cff.compile(out, face)
    widths = {chr(c): face["hmtx"][g][0] for c, g in face.getBestCmap().items()}
    return out.getvalue(), widths


def truetype_without_os2(path, name, text):
    face = subset_of(path, text)
    del face["OS/2"]
    face["head"].macStyle = 0
    for record in face["name"].names:
        if record.nameID in (1, 4, 6, 16):
            record.string = name
        elif record.nameID in (2, 17):
            record.string = "Regular"
    out = io.BytesIO()
    face.save(out)
    units = face["head"].unitsPerEm
    widths = {chr(c): face["hmtx"][g][0] * 1000 // units for c, g in face.getBestCmap().items()}
    return out.getvalue(), widths


def main():
    text = "".join(line.decode() for _, line in LINES)
    programs = {
        "F1": (bare_cff(LM + "lmsans10-bold.otf", "ABCDEF+FaceThirtySix", text), "Type1", b"/FontFile3",
               b" /Subtype /Type1C"),
        "F2": (bare_cff(LM + "lmsans10-regular.otf", "ABCDEF+FaceThirtyTwo", text), "Type1", b"/FontFile3",
               b" /Subtype /Type1C"),
        "F3": (truetype_without_os2(DEJAVU + "DejaVuSans-Bold.ttf", "HeadFace", text), "TrueType", b"/FontFile2", b""),
        "F4": (truetype_without_os2(DEJAVU + "DejaVuSans.ttf", "TextFace", text), "TrueType", b"/FontFile2", b""),
    }
    names = {"F1": b"ABCDEF+FaceThirtySix", "F2": b"ABCDEF+FaceThirtyTwo", "F3": b"ABCDEF+HeadFace",
             "F4": b"ABCDEF+TextFace"}
    doc = PdfObjects()
    add, stream = doc.add, doc.stream
    catalog, pages = add(None), add(None)
    fonts = []
    for key, ((program, widths), subtype, file_key, extra) in programs.items():
        fontfile = stream(program, extra)
        descriptor = add(b"<< /Type /FontDescriptor /FontName /%s /Flags 32 /FontBBox [0 -250 1000 900] "
                         b"/ItalicAngle 0 /Ascent 900 /Descent -250 /CapHeight 700 /StemV 0 %s %d 0 R >>"
                         % (names[key], file_key, fontfile))
        first, last = 32, 126
        row = b" ".join(b"%d" % widths.get(chr(c), 0) for c in range(first, last + 1))
        fonts.append((key, add(b"<< /Type /Font /Subtype /%s /BaseFont /%s /FirstChar %d /LastChar %d /Widths [%s] "
                               b"/Encoding /WinAnsiEncoding /FontDescriptor %d 0 R >>"
                               % (subtype.encode(), names[key], first, last, row, descriptor))))
    content = b"".join(b"BT /%s 11 Tf 72 %d Td (%s) Tj ET\n" % (key.encode(), 700 - 30 * k, line)
                       for k, (key, line) in enumerate(LINES))
    contents = stream(content)
    resources = b"<< /Font << %s >> >>" % b" ".join(b"/%s %d 0 R" % (k.encode(), n) for k, n in fonts)
    page = add(b"<< /Type /Page /Parent %d 0 R /MediaBox [0 0 612 792] /Resources %s /Contents %d 0 R >>"
               % (pages, resources, contents))
    doc.pages(pages, catalog, [page])
    doc.write(os.path.join(HERE, "unnamed_weights.pdf"), catalog)


if __name__ == "__main__":
    main()

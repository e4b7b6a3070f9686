#!/usr/bin/python3
"""Builds the small font programs of the font-program tests (development only:
python3-fonttools). Each glyph is an empty outline; only the tables that map codes, names and
styles matter.

  symbol.ttf        (3,0) subtable only: U+F041 -> glyph 1, U+F0E9 -> glyph 2
  subtables.ttf     (1,0), (3,0), (3,1) and (3,10) format 12 subtables (see the tests)
  names_mac.ttf     a (1,0) subtable whose glyphs the Unicode subtables do not map; post names
  no_cmap.ttf       no cmap table; post names that exercise the glyph-id pass
  cff_no_cmap.otf   CFF outlines, no cmap table; glyph 3 named "A" in the CFF charset
  bold_italic.ttf   OS/2 fsSelection 0x0021
  bold_slanted.ttf  OS/2 fsSelection 0x0020, post italic angle -0.5
  plain_no_os2.ttf  no OS/2 table, italic angle 0
  bare.cff          a bare CFF program named ABCDEF+Foo-BoldItalic
"""
import io
import os

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable

HERE = os.path.dirname(os.path.abspath(__file__))


def subtable(fmt, platform, encoding, mapping):
    t = CmapSubtable.newSubtable(fmt)
    t.platformID, t.platEncID, t.language = platform, encoding, 0
    t.cmap = mapping
    if fmt == 12:
        t.reserved, t.length, t.nGroups = 0, 0, 0
    return t


def truetype(path, names, subtables=None, fs_selection=0x40, italic_angle=0, os2=True):
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({})
    glyph = TTGlyphPen(None).glyph()
    fb.setupGlyf({n: glyph for n in names})
    fb.setupHorizontalMetrics({n: (500, 0) for n in names})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Fixture", "styleName": "Regular"})
    if os2:
        fb.setupOS2(fsSelection=fs_selection)
    fb.setupPost(italicAngle=italic_angle, keepGlyphNames=True)
    font = fb.font
    if subtables is None:
        del font["cmap"]
    else:
        font["cmap"].tables = subtables
    if not os2 and "OS/2" in font:
        del font["OS/2"]
    font.save(path)


def cff(names, font_name):
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({})
    pen = T2CharStringPen(500, None)
    fb.setupCFF(font_name, {"FullName": font_name}, {n: pen.getCharString() for n in names}, {})
    fb.setupHorizontalMetrics({n: (500, 0) for n in names})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Fixture", "styleName": "Regular"})
    fb.setupOS2()
    fb.setupPost()
    return fb.font


def main():
    glyphs = [".notdef"] + [f"g{i}" for i in range(1, 10)]
    truetype(f"{HERE}/symbol.ttf", glyphs, [subtable(4, 3, 0, {0xF041: "g1", 0xF0E9: "g2"})])
    truetype(f"{HERE}/subtables.ttf", glyphs, [
        subtable(6, 1, 0, {0x41: "g7", 0x8E: "g5"}),
        subtable(4, 3, 0, {0xF042: "g5"}),
        subtable(4, 3, 1, {0x42: "g5", 0x41: "g7", 0x391: "g7"}),
        subtable(12, 3, 10, {0x42: "g5", 0x1F600: "g8"}),
    ])
    truetype(f"{HERE}/names_mac.ttf", [".notdef", "A", "B"], [subtable(6, 1, 0, {0x61: "A"})])
    truetype(f"{HERE}/no_cmap.ttf",
             [".notdef", "A", "a.sc", "f_f_i", "A_1", "f__i", "ti", "uni0041.alt", "f_", "B", "T_h"], None)
    font = cff([".notdef", "x1", "x2", "A"], "Fixture-CFF")
    del font["cmap"]
    font.save(f"{HERE}/cff_no_cmap.otf")
    truetype(f"{HERE}/bold_italic.ttf", glyphs[:2], [], fs_selection=0x21)
    truetype(f"{HERE}/bold_slanted.ttf", glyphs[:2], [], fs_selection=0x20, italic_angle=-0.5)
    truetype(f"{HERE}/plain_no_os2.ttf", glyphs[:2], [], os2=False)
    bare = cff([".notdef", "A"], "ABCDEF+Foo-BoldItalic")
    out = io.BytesIO()
    bare["CFF "].cff.compile(out, bare)
    with open(f"{HERE}/bare.cff", "wb") as f:
        f.write(out.getvalue())


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Makes TrueType-outline subsets of Noto Sans CJK (development only; fonts-noto-cjk and
python3-fonttools). LibreOffice embeds CFF-flavoured fonts as simple Type 1 subsets and
TrueType ones as Identity-H CID subsets; the fixtures need the latter.

usage: noto_cjk_truetype.py OUTPUT_DIR TEXT
Writes one .ttf per language face (families "Noto CJK TT JP", "... SC", "... KR").
"""
import sys

from fontTools import subset
from fontTools.pens.cu2quPen import Cu2QuPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont, newTable

SOURCE = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
FACES = {"JP": 0, "KR": 1, "SC": 2}


def to_truetype(font):
    glyph_set = font.getGlyphSet()
    glyf = newTable("glyf")
    glyf.glyphOrder = font.getGlyphOrder()
    glyf.glyphs = {}
    for name in glyf.glyphOrder:
        pen = TTGlyphPen(glyph_set)
        glyph_set[name].draw(Cu2QuPen(pen, 1.0, reverse_direction=True))
        glyf.glyphs[name] = pen.glyph()
    font["glyf"] = glyf
    font["loca"] = newTable("loca")
    del font["CFF "]
    if "VORG" in font:
        del font["VORG"]
    font["maxp"] = newTable("maxp")
    maxp = font["maxp"]
    maxp.tableVersion = 0x00010000
    for attr in ("maxZones", "maxTwilightPoints", "maxStorage", "maxFunctionDefs", "maxInstructionDefs",
                 "maxStackElements", "maxSizeOfInstructions", "maxComponentElements"):
        setattr(maxp, attr, 0)
    maxp.maxZones = 1
    font["head"].glyphDataFormat = 0
    font["post"].formatType = 2.0
    font["post"].extraNames = []
    font["post"].mapping = {}
    font.sfntVersion = "\x00\x01\x00\x00"


def rename(font, family):
    for record in font["name"].names:
        if record.nameID in (1, 16):
            record.string = family
        elif record.nameID in (4,):
            record.string = family + " Regular"
        elif record.nameID == 6:
            record.string = family.replace(" ", "") + "-Regular"


def main():
    out_dir, text = sys.argv[1], sys.argv[2]
    for lang, index in FACES.items():
        font = TTFont(SOURCE, fontNumber=index)
        options = subset.Options()
        options.name_IDs = ["*"]
        options.notdef_outline = True
        sub = subset.Subsetter(options)
        sub.populate(text=text)
        sub.subset(font)
        to_truetype(font)
        rename(font, f"Noto CJK TT {lang}")
        font.save(f"{out_dir}/NotoCJKTT-{lang}.ttf")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Builds the CID-font fixtures (development only).

usage: make_cid_fixtures.py TESTDATA_DIR TRUETYPE_FONT_DIR

  identity_h.pdf              one Identity-H CIDFontType2 subset per language, codes = glyph ids,
                              with ToUnicode (what most producers write)
  identity_h_no_tounicode.pdf the same without ToUnicode: only the embedded programs' cmaps decode
  cid_to_gid.pdf              CIDs 1..n renumbered through a CIDToGIDMap stream, with a ToUnicode
                              too sparse to trust (keyed by glyph ids, 3 entries)
  predefined.pdf              fonts that only predefined CMaps and collections decode
"""
import re
import sys

import pikepdf
from fontTools.ttLib import TTFont

CMAPS = "/usr/share/poppler/cMap"


def strip_tounicode(src, dst):
    pdf = pikepdf.open(src)
    for page in pdf.pages:
        fonts = page.Resources.get("/Font", {})
        for name in list(fonts.keys()):
            font = fonts[name]
            if "/ToUnicode" in font:
                del font["/ToUnicode"]
    pdf.save(dst, compress_streams=True)


def cid_entries(path):
    """code -> CID from a text CID CMap (cidchar and cidrange sections)."""
    text = re.sub(r"%[^\r\n]*", "", open(path, encoding="latin-1").read())
    out = {}
    for sec in re.findall(r"begincidchar(.*?)endcidchar", text, re.S):
        for code, cid in re.findall(r"<([0-9a-fA-F]+)>\s+(\d+)", sec):
            out[int(code, 16)] = int(cid)
    for sec in re.findall(r"begincidrange(.*?)endcidrange", text, re.S):
        for lo, hi, cid in re.findall(r"<([0-9a-fA-F]+)>\s*<([0-9a-fA-F]+)>\s+(\d+)", sec):
            for k in range(int(hi, 16) - int(lo, 16) + 1):
                out[int(lo, 16) + k] = int(cid) + k
    return out


def cid_font(pdf, ordering, encoding, tounicode=None):
    descendant = pdf.make_indirect(pikepdf.Dictionary(
        Type=pikepdf.Name.Font, Subtype=pikepdf.Name.CIDFontType0, BaseFont=pikepdf.Name("/Unembedded"),
        CIDSystemInfo=pikepdf.Dictionary(Registry=pikepdf.String("Adobe"), Ordering=pikepdf.String(ordering),
                                         Supplement=2),
        FontDescriptor=pikepdf.Dictionary(Type=pikepdf.Name.FontDescriptor, FontName=pikepdf.Name("/Unembedded"),
                                          Flags=4, FontBBox=[0, -120, 1000, 880], ItalicAngle=0, Ascent=880,
                                          Descent=-120, CapHeight=700, StemV=80),
        DW=1000))
    font = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type0,
                              BaseFont=pikepdf.Name("/Unembedded"), Encoding=pikepdf.Name("/" + encoding),
                              DescendantFonts=[descendant])
    if tounicode is not None:
        font.ToUnicode = pdf.make_stream(tounicode.encode())
    return pdf.make_indirect(font)


def hexstr(codes, width):
    return "<" + "".join("%0*X" % (2 * width, c) for c in codes) + ">"


def predefined(dst):
    """Four lines, each in a font that only predefined data decodes:
    1. Identity-H, Japan1, no program, no ToUnicode: CIDs through Adobe-Japan1-UCS2;
    2. Identity-H, Korea1, likewise: the built-in Korea1 table;
    3. 90ms-RKSJ-H (Shift-JIS codes) with a one-entry ToUnicode: the encoding composed with
       Adobe-Japan1-UCS2 replaces the sparse map;
    4. UniGB-UCS2-H with a one-entry ToUnicode: likewise with Adobe-GB1-UCS2.
    """
    uni_jis = cid_entries(f"{CMAPS}/Adobe-Japan1/UniJIS-UCS2-H")
    uni_ks = cid_entries(f"{CMAPS}/Adobe-Korea1/UniKS-UCS2-H")
    lines = [
        ("F1", "日本語の文書", [uni_jis[ord(c)] for c in "日本語の文書"], 2),
        ("F2", "한국어 문서", [uni_ks[ord(c)] for c in "한국어 문서"], 2),
        ("F3", "ひらがなとカタカナ", list("ひらがなとカタカナ".encode("shift_jis")), 1),
        ("F4", "简体中文文档", [ord(c) for c in "简体中文文档"], 2),
    ]
    sparse = ("/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
              "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
              "1 beginbfchar <0001> <0041> endbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end\n")
    pdf = pikepdf.new()
    fonts = pikepdf.Dictionary(
        F1=cid_font(pdf, "Japan1", "Identity-H"),
        F2=cid_font(pdf, "Korea1", "Identity-H"),
        F3=cid_font(pdf, "Japan1", "90ms-RKSJ-H", sparse),
        F4=cid_font(pdf, "GB1", "UniGB-UCS2-H", sparse))
    ops = []
    y = 700
    for name, _, codes, width in lines:
        if width == 1:
            data = "<" + "".join("%02X" % b for b in codes) + ">"
        else:
            data = hexstr(codes, width)
        ops.append(f"BT /{name} 14 Tf 72 {y} Td {data} Tj ET")
        y -= 40
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
                              Resources=pikepdf.Dictionary(Font=fonts),
                              Contents=pdf.make_stream("\n".join(ops).encode()))
    pdf.pages.append(pikepdf.Page(page))
    pdf.save(dst)


LINES = [("JP", "日本語のテキストを正しく読む。"), ("SC", "中文文本解码测试。"), ("KR", "한국어 텍스트를 해독합니다.")]


def tounicode_cmap(pairs):
    body = "".join("<%04X> <%s>\n" % (code, text.encode("utf-16-be").hex().upper()) for code, text in sorted(pairs))
    return ("/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
            "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
            "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
            "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
            f"{len(pairs)} beginbfchar\n{body}endbfchar\n"
            "endcmap CMapName currentdict /CMap defineresource pop end end\n")


def identity_font(pdf, path, text, renumber, tounicode_pairs):
    """Returns (font, codes of `text`). `renumber`: CIDs 1..n through a CIDToGIDMap stream."""
    tt = TTFont(path)
    cmap = tt.getBestCmap()
    order = tt.getGlyphOrder()
    gids = [order.index(cmap[ord(c)]) for c in text]
    name = pikepdf.Name("/" + tt["name"].getDebugName(6))
    descriptor = pikepdf.Dictionary(Type=pikepdf.Name.FontDescriptor, FontName=name, Flags=4,
                                    FontBBox=[0, -120, 1000, 880], ItalicAngle=0, Ascent=880, Descent=-120,
                                    CapHeight=700, StemV=80,
                                    FontFile2=pdf.make_stream(open(path, "rb").read()))
    descendant = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.CIDFontType2, BaseFont=name,
                                    CIDSystemInfo=pikepdf.Dictionary(Registry=pikepdf.String("Adobe"),
                                                                     Ordering=pikepdf.String("Identity"),
                                                                     Supplement=0),
                                    FontDescriptor=descriptor, DW=1000)
    if renumber:
        distinct = sorted(set(gids), key=gids.index)
        cid_of = {g: i + 1 for i, g in enumerate(distinct)}
        table = [0] * (len(distinct) + 1)
        for g, cid in cid_of.items():
            table[cid] = g
        descendant.CIDToGIDMap = pdf.make_stream(b"".join(g.to_bytes(2, "big") for g in table))
        codes = [cid_of[g] for g in gids]
    else:
        descendant.CIDToGIDMap = pikepdf.Name.Identity
        codes = gids
    font = pikepdf.Dictionary(Type=pikepdf.Name.Font, Subtype=pikepdf.Name.Type0, BaseFont=name,
                              Encoding=pikepdf.Name("/Identity-H"), DescendantFonts=[pdf.make_indirect(descendant)])
    pairs = tounicode_pairs(gids, codes, text)
    if pairs:
        font.ToUnicode = pdf.make_stream(tounicode_cmap(pairs).encode())
    return pdf.make_indirect(font), codes


def identity_pdf(dst, font_dir, renumber, tounicode_pairs):
    pdf = pikepdf.new()
    fonts = pikepdf.Dictionary()
    ops = []
    y = 700
    for i, (lang, text) in enumerate(LINES):
        font, codes = identity_font(pdf, f"{font_dir}/NotoCJKTT-{lang}.ttf", text, renumber, tounicode_pairs)
        fonts[f"/F{i + 1}"] = font
        ops.append(f"BT /F{i + 1} 14 Tf 72 {y} Td {hexstr(codes, 2)} Tj ET")
        y -= 40
    page = pikepdf.Dictionary(Type=pikepdf.Name.Page, MediaBox=[0, 0, 612, 792],
                              Resources=pikepdf.Dictionary(Font=fonts),
                              Contents=pdf.make_stream("\n".join(ops).encode()))
    pdf.pages.append(pikepdf.Page(page))
    pdf.save(dst, compress_streams=True)


def full_map(gids, codes, text):
    return sorted({(c, ch) for c, ch in zip(codes, text)})


def sparse_gid_map(gids, codes, text):
    # A broken producer's map: keyed by glyph ids instead of the CIDs shown, and short.
    return sorted({(g, ch) for g, ch in zip(gids, text)})[:3]


def main():
    here, font_dir = sys.argv[1], sys.argv[2]
    identity_pdf(f"{here}/identity_h.pdf", font_dir, False, full_map)
    strip_tounicode(f"{here}/identity_h.pdf", f"{here}/identity_h_no_tounicode.pdf")
    identity_pdf(f"{here}/cid_to_gid.pdf", font_dir, True, sparse_gid_map)
    predefined(f"{here}/predefined.pdf")


if __name__ == "__main__":
    main()

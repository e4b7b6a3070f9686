#!/usr/bin/python3
"""Generates pagewright's built-in font tables from Debian packages.

Run at development time only (the build never needs these packages):
  apt-get install python3-fonttools fonts-urw-base35 texlive-base
  scripts/gen_pdf_font_tables.py

Writes:
  pagewright/src/glyph_names/glyph_list_data.cpp   Adobe Glyph List (single code points), the
                                                   ITC Zapf Dingbats names a1..a206, and the names
                                                   TeX's fonts add (texglyphlist.txt of lcdf-typetools)
  pagewright/src/extractor/fonts/standard_metrics_data.cpp
                                                   widths of the standard fonts by character, and
                                                   the built-in encodings of Symbol and ZapfDingbats
  pagewright/src/extractor/fonts/encoding_tables_data.cpp
                                                   Standard, WinAnsi, MacRoman and PDFDoc encodings

The URW base-35 fonts are metric-compatible with the standard 14, so their AFM widths are
the standard widths.
"""
import os
import sys

import fontTools.agl as agl

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
AFM_DIR = "/usr/share/fonts/type1/urw-base35"
TEX_GLYPH_LIST = "/usr/share/texlive/texmf-dist/fonts/map/glyphlist/texglyphlist.txt"


def glyph_list():
    entries = {}
    for line in agl._aglText.splitlines():
        if not line or line.startswith("#"):
            continue
        name, cps = line.split(";")
        cps = cps.split()
        if len(cps) == 1:
            entries[name] = int(cps[0], 16)
    zapf = {}
    for i, ch in enumerate(agl._AGL_ZAPF_DINGBATS):
        if ch != " " and i > 0:
            zapf["a%d" % i] = ord(ch)
    return entries, zapf


def tex_glyph_list(agl_map):
    """Names of TeX's math and text fonts ("prime", "epsilon1", "lscript") that the Adobe list lacks.

    Each entry gives alternatives separated by commas; the first is taken when it is one scalar
    value. Sequences (ligatures, negated relations) and the list's surrogate placeholders are left
    out, and names the Adobe list has keep its value.
    """
    entries = {}
    with open(TEX_GLYPH_LIST, encoding="latin-1") as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            name, values = line.split(";")
            first = values.split(",")[0].split()
            if name in agl_map or len(first) != 1:
                continue
            uv = int(first[0], 16)
            if 0xD800 <= uv <= 0xDFFF:
                continue
            entries[name] = uv
    return entries


def read_afm(name):
    by_name = {}
    by_code = {}
    with open(os.path.join(AFM_DIR, name + ".afm"), encoding="latin-1") as f:
        for line in f:
            if not line.startswith("C "):
                continue
            fields = {}
            for part in line.split(";"):
                part = part.strip().split()
                if len(part) >= 2:
                    fields[part[0]] = part[1]
            code = int(fields["C"])
            width = int(round(float(fields["WX"])))
            glyph = fields["N"]
            by_name[glyph] = width
            if code >= 0:
                by_code[code] = glyph
    return by_name, by_code


def name_to_uv(agl_map, zapf):
    def lookup(glyph):
        if glyph in agl_map:
            return agl_map[glyph]
        if glyph in zapf:
            return zapf[glyph]
        return None
    return lookup


def latin_set():
    s = set(range(0x20, 0x7F))
    s |= set(range(0xA1, 0x100)) - {0xAD}
    s |= {0x0152, 0x0153, 0x0160, 0x0161, 0x0178, 0x017D, 0x017E, 0x0192, 0x02C6, 0x02DC, 0x2013, 0x2014,
          0x2018, 0x2019, 0x201A, 0x201C, 0x201D, 0x201E, 0x2020, 0x2021, 0x2022, 0x2026, 0x2030, 0x2039,
          0x203A, 0x20AC, 0x2122}
    s |= {0x0131, 0x0141, 0x0142, 0x02C7, 0x02D8, 0x02D9, 0x02DA, 0x02DB, 0x02DD, 0x2044, 0x2212, 0xFB01, 0xFB02}
    return sorted(s)


def uv_to_glyph_candidates(agl_map):
    rev = {}
    for name, uv in agl_map.items():
        rev.setdefault(uv, []).append(name)
    return rev


LATIN_FACES = [
    ("kCourier", "NimbusMonoPS-Regular"),
    ("kHelvetica", "NimbusSans-Regular"),
    ("kHelveticaBold", "NimbusSans-Bold"),
    ("kTimesRoman", "NimbusRoman-Regular"),
    ("kTimesBold", "NimbusRoman-Bold"),
    ("kTimesItalic", "NimbusRoman-Italic"),
    ("kTimesBoldItalic", "NimbusRoman-BoldItalic"),
]

# PDFDocEncoding differs from Latin-1 in 0x18..0x1F and 0x7F..0xA0.
PDFDOC_SPECIAL = {
    0x18: 0x02D8, 0x19: 0x02C7, 0x1A: 0x02C6, 0x1B: 0x02D9, 0x1C: 0x02DD, 0x1D: 0x02DB, 0x1E: 0x02DA,
    0x1F: 0x02DC, 0x7F: 0, 0x80: 0x2022, 0x81: 0x2020, 0x82: 0x2021, 0x83: 0x2026, 0x84: 0x2014,
    0x85: 0x2013, 0x86: 0x0192, 0x87: 0x2044, 0x88: 0x2039, 0x89: 0x203A, 0x8A: 0x2212, 0x8B: 0x2030,
    0x8C: 0x201E, 0x8D: 0x201C, 0x8E: 0x201D, 0x8F: 0x2018, 0x90: 0x2019, 0x91: 0x201A, 0x92: 0x2122,
    0x93: 0xFB01, 0x94: 0xFB02, 0x95: 0x0141, 0x96: 0x0152, 0x97: 0x0160, 0x98: 0x0178, 0x99: 0x017D,
    0x9A: 0x0131, 0x9B: 0x0142, 0x9C: 0x0153, 0x9D: 0x0161, 0x9E: 0x017E, 0x9F: 0, 0xA0: 0x20AC,
}

HEADER = "// Generated by scripts/gen_pdf_font_tables.py; do not edit.\n"


def write(path, text):
    path = os.path.join(ROOT, path)
    with open(path, "w") as f:
        f.write(text)
    print("wrote", os.path.relpath(path, ROOT))


def gen_glyph_list(agl_map, zapf, tex):
    out = [HEADER, '#include "glyph_names/glyph_list_data.h"\n\nnamespace pagewright::glyph_names {\n\n']
    out.append("const GlyphListEntry kGlyphList[] = {\n")
    items = sorted(agl_map.items()) + sorted(zapf.items(), key=lambda kv: int(kv[0][1:]))
    for name, uv in items:
        out.append('    {"%s", 0x%04X},\n' % (name, uv))
    out.append("};\nconst size_t kGlyphListSize = sizeof(kGlyphList) / sizeof(kGlyphList[0]);\n\n")
    out.append("const GlyphListEntry kTexGlyphList[] = {\n")
    for name, uv in sorted(tex.items()):
        out.append('    {"%s", 0x%04X},\n' % (name, uv))
    out.append("};\nconst size_t kTexGlyphListSize = sizeof(kTexGlyphList) / sizeof(kTexGlyphList[0]);\n\n")
    out.append("}  // namespace pagewright::glyph_names\n")
    write("pagewright/src/glyph_names/glyph_list_data.cpp", "".join(out))


def gen_metrics(agl_map, zapf):
    lookup = name_to_uv(agl_map, zapf)
    rev = uv_to_glyph_candidates(agl_map)
    out = [HEADER, '#include "extractor/fonts/standard_metrics_data.h"\n\nnamespace pagewright::fonts {\n\n']
    for ident, face in LATIN_FACES:
        widths, _ = read_afm(face)
        rows = []
        for uv in latin_set():
            w = None
            for glyph in rev.get(uv, []):
                if glyph in widths:
                    w = widths[glyph]
                    break
            if w is None:
                sys.exit("no width for U+%04X in %s" % (uv, face))
            rows.append((uv, w))
        out.append("const WidthEntry %s[] = {\n" % ident)
        out.extend("    {0x%04X, %d},\n" % r for r in rows)
        out.append("};\nconst size_t %sSize = %d;\n\n" % (ident, len(rows)))

    for ident, face, skip_codes in (("Symbol", "StandardSymbolsPS", {0x80, 0xF0}), ("ZapfDingbats", "D050000L", set())):
        widths, by_code = read_afm(face)
        enc = []
        table = {}
        for code, glyph in sorted(by_code.items()):
            uv = lookup(glyph)
            if uv is None:
                sys.exit("no Unicode value for %s in %s" % (glyph, face))
            table[uv] = widths[glyph]
            if code not in skip_codes:
                enc.append((code, uv))
        out.append("const CodeEntry k%sEncoding[] = {\n" % ident)
        out.extend("    {0x%02X, 0x%04X},\n" % e for e in enc)
        out.append("};\nconst size_t k%sEncodingSize = %d;\n\n" % (ident, len(enc)))
        rows = sorted(table.items())
        out.append("const WidthEntry k%sWidths[] = {\n" % ident)
        out.extend("    {0x%04X, %d},\n" % r for r in rows)
        out.append("};\nconst size_t k%sWidthsSize = %d;\n\n" % (ident, len(rows)))
    out.append("}  // namespace pagewright::fonts\n")
    write("pagewright/src/extractor/fonts/standard_metrics_data.cpp", "".join(out))


def gen_encodings(agl_map):
    _, std_codes = read_afm("NimbusSans-Regular")
    standard = [0] * 256
    for code, glyph in std_codes.items():
        if code < 256 and glyph in agl_map:
            standard[code] = agl_map[glyph]
    win = [0] * 256
    mac = [0] * 256
    pdfdoc = [0] * 256
    for b in range(256):
        if b >= 0x20:
            try:
                win[b] = ord(bytes([b]).decode("cp1252"))
            except UnicodeDecodeError:
                win[b] = 0
            mac[b] = ord(bytes([b]).decode("mac_roman")) if b != 0x7F else 0
        if b >= 0x20 or b in (0x09, 0x0A, 0x0D):
            pdfdoc[b] = b
    win[0x7F] = 0
    mac[0xDB] = 0x00A4  # the PDF Mac Roman encoding keeps the currency sign here
    for b, uv in PDFDOC_SPECIAL.items():
        pdfdoc[b] = uv
    out = [HEADER, '#include "extractor/fonts/encoding_tables_data.h"\n\nnamespace pagewright::fonts {\n\n']
    for ident, table in (("kStandardEncoding", standard), ("kWinAnsiEncoding", win), ("kMacRomanEncoding", mac),
                         ("kPdfDocEncoding", pdfdoc)):
        out.append("const char32_t %s[256] = {\n" % ident)
        for row in range(0, 256, 8):
            out.append("    " + " ".join("0x%04X," % v for v in table[row:row + 8]) + "\n")
        out.append("};\n\n")
    out.append("}  // namespace pagewright::fonts\n")
    write("pagewright/src/extractor/fonts/encoding_tables_data.cpp", "".join(out))


def main():
    agl_map, zapf = glyph_list()
    os.makedirs(os.path.join(ROOT, "pagewright/src/glyph_names"), exist_ok=True)
    os.makedirs(os.path.join(ROOT, "pagewright/src/extractor/fonts"), exist_ok=True)
    gen_glyph_list(agl_map, zapf, tex_glyph_list(agl_map))
    gen_metrics(agl_map, zapf)
    gen_encodings(agl_map)


if __name__ == "__main__":
    main()

/*
 * Unit tests for font loading and measurement. They cover the width arrays of simple and Type0
 * fonts, the FontMatrix scale, standard fallback widths and table choice, Differences parsing and
 * page code maps, Type3 glyph heights, string widths, style names, descriptor flags, and encodings
 * built from names and Differences. Dictionaries are written as PDF text, parsed by obj and placed
 * by one_font under the resource name F1.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "extractor/fonts/decode.h"
#include "extractor/fonts/loading.h"
#include "extractor/fonts/standard_metrics.h"
#include "extractor/fonts/style_names.h"
#include "tounicode/bcmap.h"

namespace pagewright::fonts {
namespace {

Handle obj(const std::string& text) { return QPDFObjectHandle::parse(text); }

FontMap one_font(const std::string& dict) { return FontMap{{"F1", obj(dict)}}; }

TEST(LoadFont, SimpleFontWidths) {
  auto info = load_simple_font_metrics(obj("<< /FirstChar 32 /LastChar 34 /Widths [250 333] >>"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->widths.at(32), 250);
  EXPECT_EQ(info->widths.at(33), 333);
  EXPECT_FALSE(info->widths.contains(34));
  EXPECT_EQ(info->default_width, 0);

  // Real widths are truncated and clamped: 600.7 gives 600, -5.0 gives 0 and 70000.0 gives 65535.
  // The fifth entry lies past LastChar 3 and is dropped.
  auto odd = load_simple_font_metrics(obj("<< /FirstChar 0 /LastChar 3 /Widths [600.7 -5.0 70000.0 -1 9] >>"));
  EXPECT_EQ(odd->widths.at(0), 600);
  EXPECT_EQ(odd->widths.at(1), 0);
  EXPECT_EQ(odd->widths.at(2), 65535);
  EXPECT_EQ(odd->widths.at(3), 65535);
  EXPECT_FALSE(odd->widths.contains(4));

  // A non-number entry leaves its code without a width, but later entries keep their positions: 3
  // still lands on code 12.
  auto gap = load_simple_font_metrics(obj("<< /FirstChar 10 /LastChar 12 /Widths [1 /x 3] >>"));
  EXPECT_FALSE(gap->widths.contains(11));
  EXPECT_EQ(gap->widths.at(12), 3);

  // LastChar below FirstChar still gives a FontInfo, with no widths.
  EXPECT_TRUE(load_simple_font_metrics(obj("<< /FirstChar 5 /LastChar 4 /Widths [1] >>"))->widths.empty());
}

TEST(LoadFont, FontMatrixScale) {
  auto scale = [](const char* m) {
    return load_simple_font_metrics(obj(std::string("<< /FirstChar 0 /LastChar 0 /Widths [1] ") + m + " >>"))->scale;
  };
  EXPECT_FLOAT_EQ(scale("/FontMatrix [0.01 0 0 0.01 0 0]"), 0.01f);
  // The scale is the absolute value of FontMatrix[0], so -0.001 gives 0.001; without a matrix it
  // stays 0.001.
  EXPECT_FLOAT_EQ(scale("/FontMatrix [-0.001 0 0 0.001 0 0]"), 0.001f);
  EXPECT_FLOAT_EQ(scale(""), 0.001f);
}

TEST(LoadFont, SubtypesAndFallback) {
  EXPECT_TRUE(load_font(one_font("<< /Subtype /TrueType /BaseFont /Helvetica-Bold >>")).contains("F1"));
  // A name outside the standard fonts with no Widths gives no entry; Type3 gives none even with a
  // standard name, and neither does a missing subtype.
  EXPECT_FALSE(load_font(one_font("<< /Subtype /TrueType /BaseFont /MyFont >>")).contains("F1"));
  EXPECT_FALSE(load_font(one_font("<< /Subtype /Type3 /BaseFont /Helvetica >>")).contains("F1"));
  EXPECT_FALSE(load_font(one_font("<< /BaseFont /Helvetica >>")).contains("F1"));
  EXPECT_FALSE(load_font(one_font("<< /Subtype /Type0 /DescendantFonts [] >>")).contains("F1"));
  // "1 [500 600]" gives CIDs 1 and 2; "10 20 300" gives CIDs 10 through 20 the width 300; "5 3
  // 700" has its last CID below its first and adds nothing. Without /DW the default is 1000.
  auto t0 = load_font(one_font("<< /Subtype /Type0 /DescendantFonts [<< /W [1 [500 600] 10 20 300 5 3 700] >>] >>"));
  const FontInfo& f = t0.at("F1");
  EXPECT_TRUE(f.two_byte);
  EXPECT_EQ(f.default_width, 1000);
  EXPECT_EQ(f.widths.at(1), 500);
  EXPECT_EQ(f.widths.at(2), 600);
  EXPECT_EQ(f.widths.at(10), 300);
  EXPECT_EQ(f.widths.at(20), 300);
  EXPECT_FALSE(f.widths.contains(5));
}

TEST(LoadFont, WArrayInsertionCap) {
  // 65,536 insertions by the range, then the list for CID 70000 (low bits 4464) is cut off.
  auto info = load_type0_font(obj("<< /DescendantFonts [<< /DW 7 /W [0 65535 1000 70000 [5]] >>] >>"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->widths.size(), 65536u);
  // CID 70000 would fall on 4464 (70000 - 65536), which keeps the range's 1000 rather than 5.
  EXPECT_EQ(info->widths.at(4464), 1000);
  EXPECT_EQ(info->default_width, 7);
}

TEST(StandardWidths, HelveticaFallback) {
  auto info = base14_fallback_widths(obj("<< /BaseFont /Helvetica >>"), std::nullopt);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->widths.at(65), 667);
  EXPECT_EQ(info->widths.at(0x80), 556);
  EXPECT_EQ(info->widths.at(0xA0), 278);
  EXPECT_EQ(info->widths.at(0xAD), 333);
  // Codes with no glyph in the table, 0x1F and 0x81, stay absent and take the default width of
  // 500.
  EXPECT_FALSE(info->widths.contains(0x1F));
  EXPECT_FALSE(info->widths.contains(0x81));
  EXPECT_EQ(info->default_width, 500);
  auto euro = base14_fallback_widths(
      obj("<< /BaseFont /Helvetica /Encoding << /Differences [65 /Euro] >> >>"), std::nullopt);
  // Differences rename code 65 to Euro, so its width follows the glyph name, not the code.
  EXPECT_EQ(euro->widths.at(65), 556);
  FontInfo kept;
  kept.widths[1] = 9;
  // A FontInfo passed in keeps its own widths.
  EXPECT_EQ(base14_fallback_widths(obj("<< /BaseFont /Helvetica >>"), kept)->widths.at(1), 9);
}

TEST(StandardWidths, TableChoice) {
  auto chooses = [](const char* name, const WidthEntry* table) {
    auto t = base14_width_table(name);
    return t && t->entries == table;
  };
  // Names match through subset prefixes, MT suffixes and comma styles; Oblique picks the italic
  // tables, and every Courier style shares one table.
  EXPECT_TRUE(chooses("ABCDEF+Arial-BoldMT", kHelveticaBold));
  EXPECT_TRUE(chooses("Arial,Bold", kHelveticaBold));
  EXPECT_TRUE(chooses("TimesNewRomanPS-ItalicMT", kTimesItalic));
  EXPECT_TRUE(chooses("Times-BoldOblique", kTimesBoldItalic));
  EXPECT_TRUE(chooses("Courier-Oblique", kCourier));
  EXPECT_TRUE(chooses("ABCDEF+Symbol", kSymbolWidths));
  EXPECT_TRUE(chooses("SymbolMT", kSymbolWidths));
  // A styled Symbol, a lowercase name and unknown names give no table.
  EXPECT_FALSE(base14_width_table("Symbol,Bold"));
  EXPECT_FALSE(base14_width_table("abcdef+symbol"));
  EXPECT_FALSE(base14_width_table("Wingdings"));
  auto symbol = base14_fallback_widths(obj("<< /BaseFont /SymbolMT >>"), std::nullopt);
  EXPECT_EQ(symbol->widths.at(0x61), 631);
  auto zapf = base14_fallback_widths(obj("<< /BaseFont /ZapfDingbats >>"), std::nullopt);
  EXPECT_EQ(zapf->widths.at(0x21), 974);
  auto zapf_codes = symbolic_builtin_encoding("ZapfDingbats");
  auto symbol_codes = symbolic_builtin_encoding("Symbol");
  ASSERT_TRUE(zapf_codes && symbol_codes);
  EXPECT_EQ((*zapf_codes)[0x21], 0x2701u);
  EXPECT_EQ((*symbol_codes)[0x44], 0x2206u);
  EXPECT_EQ((*symbol_codes)[0xA0], 0x20ACu);
  EXPECT_EQ((*zapf_codes)[0x80], 0x2768u);
  EXPECT_EQ((*symbol_codes)[0x1F], 0u);
  EXPECT_FALSE(symbolic_builtin_encoding("Helvetica"));
  // table_width looks up by Unicode value: Courier's U+20AC is 600 wide and Times-Roman's is 500.
  EXPECT_EQ(table_width(*base14_width_table("Courier"), 0x20AC), 600u);
  EXPECT_EQ(table_width(*base14_width_table("Times-Roman"), 0x20AC), 500u);
}

TEST(CodeMaps, DifferencesArrays) {
  auto diffs = [](const char* array, const char* base = nullptr) {
    std::optional<std::string> b;
    if (base) b = base;
    return parse_differences(obj(std::string("<< /Differences ") + array + " >>"), b);
  };
  // After a number each name takes the next code, so caron lands on 25; a new number restarts the
  // count at 39.
  auto a = diffs("[24 /breve /caron 39 /quotesingle]");
  EXPECT_EQ(a->code_to_unicode.at(24), 0x02D8u);
  EXPECT_EQ(a->code_to_unicode.at(25), 0x02C7u);
  EXPECT_EQ(a->code_to_unicode.at(39), 0x27u);
  // Without a leading number the count starts at 0, so /B is code 1.
  EXPECT_EQ(diffs("[/A /B]")->code_to_unicode.at(1), 0x42u);
  // Codes wrap past 255 to 0, so 300 gives 44 (300 - 256).
  auto wrap = diffs("[255 /a /b]");
  EXPECT_EQ(wrap->code_to_unicode.at(255), 0x61u);
  EXPECT_EQ(wrap->code_to_unicode.at(0), 0x62u);
  EXPECT_EQ(diffs("[300 /a]")->code_to_unicode.at(44), 0x61u);
  // A non-integer number is skipped, leaving code 65 for /A.
  EXPECT_EQ(diffs("[65 1.5 /A]")->code_to_unicode.at(65), 0x41u);
  // Only the exact form gid followed by digits counts as a glyph-id name; /GID12, /gid12a and a
  // bare /gid do not.
  EXPECT_EQ(diffs("[65 /gid12 /gid /gid12a /GID12]")->gid_codes, std::vector<uint8_t>{65});
  // The same /g431 maps under one base font name and not under another: the name decides whether
  // such names are read.
  EXPECT_EQ(diffs("[200 /g431]", "ABCDEF+Aptos")->code_to_unicode.at(200), 0xFB00u);
  EXPECT_FALSE(diffs("[200 /g431]", "Aptos-Bold")->code_to_unicode.contains(200));

  // Glyphs named by their codes (TeX's bitmap fonts) are no dingbats: the code is the
  // character, control codes stay unknown.
  auto numbered = diffs("[12 /a12 13 /.notdef 97 /a97 /a98 233 /a233]");
  EXPECT_EQ(numbered->code_to_unicode.at(97), U'a');
  EXPECT_EQ(numbered->code_to_unicode.at(98), U'b');
  EXPECT_EQ(numbered->code_to_unicode.at(233), 0xE9u);
  EXPECT_FALSE(numbered->code_to_unicode.contains(12));
  // Dingbat names at other codes keep their meaning.
  EXPECT_EQ(diffs("[33 /a1 /a2]")->code_to_unicode.at(33), 0x2701u);
  EXPECT_EQ(diffs("[97 /a97 /A]")->code_to_unicode.at(97), 0x275Bu);
}

TEST(CodeMaps, PageLevelGidFlag) {
  tounicode::FontCMaps none;
  // A named encoding alone yields no code map. gid names in Differences set the page-level flag,
  // while the plain name after them still maps: code 66 is A.
  auto named = font_code_map(one_font("<< /Encoding /WinAnsiEncoding >>"), none);
  EXPECT_TRUE(named.code_maps.empty());
  auto gid = font_code_map(one_font("<< /Encoding << /Differences [65 /gid7 /A] >> >>"), none);
  EXPECT_TRUE(gid.has_undecodable_gid_font);
  EXPECT_EQ(gid.code_maps.at("F1").at(66), 0x41u);
}

TEST(Type3FontMatrix, GlyphBoxHeights) {
  auto h = [](const char* matrix, const char* bbox) {
    auto m = type3_font_matrix(one_font(std::string("<< /Subtype /Type3 /FontMatrix ") + matrix + " /FontBBox " + bbox + " >>"));
    return m.contains("F1") ? std::optional<float>(m.at("F1")) : std::nullopt;
  };
  // The standard 0.001 matrix gives no entry. Otherwise the height is the box height times the
  // matrix's vertical scale: 750*1 = 750, 1000*0.0001 = 0.1, and for the rotated matrix 5000*0.001
  // = 5. An empty box or a short matrix gives none.
  EXPECT_FALSE(h("[0.001 0 0 0.001 0 0]", "[0 0 1000 1000]"));
  EXPECT_FLOAT_EQ(*h("[1 0 0 1 0 0]", "[0 0 750 750]"), 750);
  EXPECT_NEAR(*h("[0.0001 0 0 0.0001 0 0]", "[0 -200 1000 800]"), 0.1f, 1e-6);
  EXPECT_NEAR(*h("[0 0.001 -0.001 0 0 0]", "[0 0 0 5000]"), 5.0f, 1e-5);
  EXPECT_FALSE(h("[1 0 0 1 0 0]", "[0 0 0 0]"));
  EXPECT_FALSE(h("[1 0 0]", "[0 0 750 750]"));
}

// A placeholder box far taller than the glyphs advance (a converter of bitmap fonts writes
// [0 0 1000 1000] whatever the glyphs): the size comes from the widths, an em being about
// twice the mean advance.
TEST(Type3FontMatrix, PlaceholderBoxYieldsToTheWidths) {
  auto h = [](const char* widths) {
    auto m = type3_font_matrix(one_font(std::string("<< /Subtype /Type3 /FontMatrix [1 0 0 -1 0 0] "
                                                    "/FontBBox [0 0 1000 1000] /Widths ") + widths + " >>"));
    return m.contains("F1") ? std::optional<float>(m.at("F1")) : std::nullopt;
  };
  // Only non-zero widths enter the mean: (42+30+36)/3 = 36, and twice that gives 72.
  EXPECT_FLOAT_EQ(*h("[42 0 0 30 0 36]"), 72);  // mean advance 36
  EXPECT_FLOAT_EQ(*h("[0 0 0]"), 1000);          // no widths: the box stands
  EXPECT_FLOAT_EQ(*h("[300 250 350]"), 1000);    // glyphs as wide as a third of the box
}

TEST(StringWidth, CodesSpacesAndDefaults) {
  FontInfo f;
  f.widths = {{65, 667}, {66, 667}};
  // (667+667) * 0.001 * 10 = 13.34.
  EXPECT_NEAR(string_width("AB", f, 10, 0, 0), 13.34f, 1e-4);
  EXPECT_NEAR(string_width("A B", f, 10, 0, 2), 15.34f, 1e-4);
  EXPECT_EQ(string_width("", f, 10, 3, 3), 0);
  FontInfo t;
  t.two_byte = true;
  t.default_width = 1000;
  // Three bytes in a two-byte font make one code; at size 0 only the character spacing of 1 for it
  // remains.
  EXPECT_NEAR(string_width(std::string("\x00\x41\x00", 3), t, 0, 1, 0), 1.0f, 1e-6);
  EXPECT_NEAR(string_width(std::string("\x00\x01\x00\x02", 4), t, 12, 0, 0), 24.0f, 1e-5);
  // The pair 00 20 counts as a space for word spacing, but a lone byte in a two-byte font is no
  // code and adds nothing.
  EXPECT_NEAR(string_width(std::string("\x00\x20", 2), t, 0, 0, 5), 5.0f, 1e-6);
  EXPECT_NEAR(string_width(" ", t, 0, 0, 5), 0.0f, 1e-6);
}

TEST(StringWidth, CodesOfOneAndTwoBytes) {
  // GBK-EUC-H: ASCII bytes are codes alone, the bytes of an ideograph come in pairs; widths
  // are given for the CIDs the codes map to.
  auto cmap = std::make_shared<tounicode::CidCMap>();
  cmap->code_byte_length = 2;
  cmap->map = {{0x41, 34}, {0xB1BE, 3000}};
  // note_code records 0x41 as a one-byte code and 0xB1BE as a pair. A reads as CID 34 (500) and
  // 0xB1BE as CID 3000 (1000), while Z has no CID and takes the default 700; all are scaled by
  // 0.001*10.
  cmap->note_code(0x41, 1);
  cmap->note_code(0xB1BE, 2);
  FontInfo font;
  font.two_byte = true;
  font.default_width = 700;
  font.widths = {{34, 500}, {3000, 1000}};
  font.mixed_codes = cmap;
  const std::string bytes = "A\xB1\xBE" "AZ";
  EXPECT_EQ(split_codes(bytes, font), (std::vector<uint16_t>{0x41, 0xB1BE, 0x41, 0x5A}));
  EXPECT_EQ(widen_codes(bytes, font), std::string("\0A\xB1\xBE\0A\0Z", 8));
  EXPECT_FLOAT_EQ(string_width(bytes, font, 10, 0, 0), (500 + 1000 + 500 + 700) * 0.01f);
}

TEST(StyleNames, BoldAndItalic) {
  for (const char* bold : {"Arial-BoldMT", "Foo_Bd", "Foo-Black", "Foo-Medium", "Foo-MediumIt", "Foo-Medi"})
    EXPECT_TRUE(is_bold_font_name(bold)) << bold;
  // "Foo-MediumIt" counts as bold, but "Foo-MediumItalic" does not.
  EXPECT_FALSE(is_bold_font_name("Foo-MediumItalic"));
  for (const char* italic : {"Times-Italic", "Foo-Oblique", "FooKursiv", "Foo-It", "Foo_It", "Sans-Item"})
    EXPECT_TRUE(is_italic_font_name(italic)) << italic;
  EXPECT_FALSE(is_italic_font_name("Foo-Bold"));
}

TEST(EmbeddedFontStyle, DescriptorFlags) {
  FontStyleCache cache;
  // 262144 is flag bit 19, ForceBold in the PDF descriptor flags, and gives bold; an angle of -12
  // gives italic, while -3.5 with flag 32 gives neither.
  auto s = embedded_font_style(obj("<< /FontDescriptor << /ItalicAngle -12 /Flags 262144 >> >>"), cache);
  EXPECT_TRUE(s.italic && s.bold);
  auto t = embedded_font_style(obj("<< /FontDescriptor << /ItalicAngle -3.5 /Flags 32 >> >>"), cache);
  EXPECT_FALSE(t.italic || t.bold);
}

TEST(FontEncoding, NamedAndDifferences) {
  FontMapSources sources;
  auto win = font_encoding(obj("<< /Subtype /Type1 /Encoding /WinAnsiEncoding >>"), sources);
  // WinAnsi reads 0x93 and 0x94 as curly quotes. Under MacRoman with Differences, A becomes é,
  // matching MacRoman's own 0x8E.
  EXPECT_EQ(win->decode("\x93Hi\x94"), "\u201CHi\u201D");
  auto diff = font_encoding(obj("<< /Subtype /Type1 /Encoding << /BaseEncoding /MacRomanEncoding /Differences [65 /eacute] >> >>"), sources);
  EXPECT_EQ(diff->decode("AB\x8E"), "\u00E9B\u00E9");
  // A Type1 font without /Encoding reads through StandardEncoding; a Type0 font gets no one-byte
  // encoding, and the Symbol font uses its built-in encoding, where a is alpha.
  auto standard = font_encoding(obj("<< /Subtype /Type1 >>"), sources);
  EXPECT_EQ(standard->decode("\xAE"), "\uFB01");
  EXPECT_FALSE(font_encoding(obj("<< /Subtype /Type0 /Encoding /Identity-H >>"), sources));
  auto symbol = font_encoding(obj("<< /Subtype /Type1 /BaseFont /Symbol >>"), sources);
  EXPECT_EQ(symbol->decode("a"), "\u03B1");
}

}  // namespace
}  // namespace pagewright::fonts

// Whole documents (testdata/make_cjk_fixtures.sh, testdata/subset_cff.py, testdata/tex_bitmap.py,
// testdata/make_math_glyph_fixtures.sh, testdata/unnamed_weights.py, testdata/budget_leaders.py,
// testdata/type3_primes.py): each decodes to its source text whichever map serves its fonts, and
// its faces are as bold as they look.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

#include "extractor/extract.h"
#include "extractor/layout_runs.h"
#include "loader/document.h"
#include "text_utils/text_utils.h"

namespace pagewright::fonts {
namespace {

std::optional<ExtractedContent> content_of(const std::string& name) {
  const char* dir = std::getenv("TESTDATA_DIR");
  std::ifstream in(std::string(dir ? dir : "testdata") + "/" + name, std::ios::binary);
  std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(pdf.empty()) << name;
  auto loaded = loader::load_pdf(pdf, std::nullopt);
  if (!loaded) return std::nullopt;
  auto content = extractor::extract_all_pages(*loaded->document);
  if (!content) return std::nullopt;
  return std::move(*content);
}

std::vector<std::string> lines_of(const std::string& name) {
  auto content = content_of(name);
  if (!content) return {};
  std::vector<std::string> out;
  for (const auto& group : extractor::group_and_order_lines(content->items)) {
    TextLine line;
    for (size_t i : group.members) line.items.push_back(content->items[i]);
    out.push_back(text_utils::line_text(line));
  }
  return out;
}

TEST(CjkDocuments, DecodeToTheSourceText) {
  const std::vector<std::string> source{"日本語のテキストを正しく読む。", "中文文本解码测试。",
                                        "한국어 텍스트를 해독합니다."};
  struct Case {
    const char* file;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"cjk.pdf", source},                      // LibreOffice, ToUnicode maps
      {"identity_h.pdf", source},               // Identity-H subsets, ToUnicode maps
      {"identity_h_no_tounicode.pdf", source},  // the programs' own cmaps
      {"cid_to_gid.pdf", source},               // sparse glyph-keyed maps: programs through CIDToGIDMap
      {"predefined.pdf", {"日本語の文書", "한국어 문서", "ひらがなとカタカナ", "简体中文文档"}},
  };
  for (const auto& c : cases) EXPECT_EQ(lines_of(c.file), c.want) << c.file;
}

// A subset CFF program whose own encoding numbers its first glyphs 2, 3, 4, ... ("A r t i c l
// e s"), codes that the page means otherwise: the ToUnicode map, else the Differences, say
// what a code shows, and the program's encoding only what neither names.
TEST(SubsetCffDocuments, CodesReadThroughThePdfsEncodingFirst) {
  EXPECT_EQ(lines_of("subset_cff.pdf"),
            (std::vector<std::string>{
                "A specific and sufficient prespecified model, a different one.",  // ToUnicode of ranges
                "A specific and sufficient prespecified model, a different one.",  // sparse ToUnicode
                "A sufficient model, a different one.",                            // the program's own
            }));
}

// TeX's bitmap fonts name each glyph by its own code, so nothing names the ligatures at 11 to 15.
// A text font's codes read as TeX's text encoding; a math italic or typewriter font named the
// same way keeps its codes as they were (Greek and arrows there, not ligatures).
TEST(TexBitmapDocuments, TextFontsReadTheirLigatures) {
  const std::string text = "The effective differential finite flow suffix baffle \u201Cquoted\u201D pages 12\u201315.";
  EXPECT_EQ(lines_of("tex_bitmap.pdf"), (std::vector<std::string>{
                                            text,          // ToUnicode of the letters only
                                            text,          // no ToUnicode
                                            "ab x yz",     // math italic: Greek unmapped, as before
                                            "code xy 12.",  // typewriter
                                        }));
}

// TeX's prime is the glyph "prime" at the code of "0" in its symbol font, set small and raised,
// with no ToUnicode map: the font's own encoding (or the PDF's Differences) names it, and the
// name decides. Read through the code's place in a standard encoding it became "S⁰".
TEST(MathGlyphDocuments, PrimesAreReadAsPrimes) {
  const std::vector<std::string> text{"Let S\u2032 be a copy of S and P\u2032\u2032 the second one. The slope is f\u2032(x) = 2x and",
                                      "g\u2032\u2032\u2032 is flat."};
  for (const char* file : {"primes_builtin.pdf", "primes_differences.pdf"}) EXPECT_EQ(lines_of(file), text) << file;
}

// A ToUnicode map that sends the big operators to U+FFFF has no text for them: the names the
// font program gives its glyphs ("summationdisplay") are read instead, and no noncharacter is
// written.
TEST(MathGlyphDocuments, NoncharacterMappingsFallBackToGlyphNames) {
  std::string text;
  for (const auto& line : lines_of("noncharacter_tounicode.pdf")) text += line + "\n";
  for (const char* op : {"\u2211", "\u222B", "\u220F"}) EXPECT_NE(text.find(op), std::string::npos) << op << " in\n" << text;
  for (const char* bad : {"\uFFFF", "\uFFFD"}) EXPECT_EQ(text.find(bad), std::string::npos) << text;
  EXPECT_NE(text.find("The total is"), std::string::npos) << text;
}

// A budget's dot leaders, whose ToUnicode map gives U+FFFD for the codes the program names
// "period": the name decides, under the program's own encoding and under WinAnsi alike, which
// leaves those codes undefined.
TEST(BudgetDocuments, LeadersMappedToTheReplacementCharacterReadAsTheirGlyphNames) {
  std::vector<std::string> rows;
  for (const auto& line : lines_of("budget_leaders.pdf"))
    if (line.starts_with("Salaries and wages") || line.starts_with("Total spending")) rows.push_back(line);
  ASSERT_EQ(rows.size(), 4u);
  for (const std::string& row : rows) {
    const size_t dots = row.find(" ....................");
    ASSERT_NE(dots, std::string::npos) << row;
    EXPECT_EQ(row.find_first_not_of('.', dots + 1), row.rfind(' ')) << row;  // nothing else between them
    EXPECT_TRUE(row.ends_with(" 412,800") || row.ends_with(" 710,350")) << row;
  }
}

// TeX's bitmap fonts name each glyph by its code: the symbol font's prime is "0". Drawn as a short
// raised stroke it is read as the prime, and that font's other codes as TeX's symbols; a digit
// zero of the text font, raised the same way, stays a zero.
TEST(MathGlyphDocuments, Type3PrimesAreReadAsPrimes) {
  EXPECT_EQ(lines_of("type3_primes.pdf"),
            (std::vector<std::string>{"Let V\u2032 be the potential and V\u2032\u2032 its slope.",
                                      "The rate grows as x\u00B2 and the Z\u2070 decays; f\u2032(x) = \u221E \u00B1 1."}));
}

// Faces whose names, flags, weight entries and OS/2 tables say nothing of their weight (a
// journal's obfuscated subsets): the heavy strokes of the bold ones make them bold, a bare CFF
// program and a TrueType one alike.
TEST(FaceWeights, HeavyStrokesMakeAFaceThatNamesNoWeightBold) {
  auto content = content_of("unnamed_weights.pdf");
  ASSERT_TRUE(content);
  std::vector<std::pair<std::string, bool>> seen;
  for (const TextItem& item : content->items) seen.emplace_back(item.text, item.bold);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                      {"Inclusion criteria and quality assessment", true},    // CFF, bold strokes
                      {"Inclusion criteria were set before the search", false},  // CFF, regular
                      {"Data extraction and statistical methods", true},      // TrueType, bold strokes
                      {"Two investigators extracted the data alone", false},  // TrueType, regular
                  }));
}

}  // namespace
}  // namespace pagewright::fonts

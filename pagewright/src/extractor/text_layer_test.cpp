// Text-layer faults seen on real documents, each shown by a small PDF: built here, or
// committed in testdata/ with the source it was made from.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "classify/classify.h"
#include "extractor/fonts/loading.h"
#include "extractor/layout_runs.h"
#include "extractor/page_extract.h"
#include "loader/document.h"
#include "log/log.h"
#include "testsupport/pdf_builder.h"
#include "text_utils/text_utils.h"
#include "unicode/chars.h"

namespace pagewright::extractor {
namespace {

using testpdf::PdfBuilder;

const std::string kHelvetica =
    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >>";

std::string fixture_path(const std::string& name) {
  const char* dir = std::getenv("TESTDATA_DIR");
  return std::string(dir ? dir : "testdata") + "/" + name;
}

std::string read_fixture(const std::string& name) {
  std::ifstream in(fixture_path(name), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The words of a text for comparing extractions: compatibility forms folded (NFKC), words
// hyphenated across lines joined, then every maximal run of letters, digits and marks,
// sorted. Spacing around punctuation and the order of lines do not matter; a lost space or
// a lost letter does.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::string folded = unicode::nfkc(text), word;
  for (size_t at = folded.find("-\n"); at != std::string::npos; at = folded.find("-\n", at)) {
    bool joined = at > 0 && at + 2 < folded.size() && std::isalpha(static_cast<unsigned char>(folded[at - 1])) &&
                  std::islower(static_cast<unsigned char>(folded[at + 2]));
    if (joined) folded.erase(at, 2);
    else at += 2;
  }
  size_t pos = 0;
  while (pos <= folded.size()) {
    char32_t c = pos < folded.size() ? unicode::next_char(folded, pos) : (++pos, U' ');
    bool mark = c >= 0x0300 && c <= 0x036F;
    if (unicode::is_letter(c) || unicode::is_numeric(c) || (mark && !word.empty())) {
      unicode::append_utf8(word, c);
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  std::sort(words.begin(), words.end());
  return words;
}

// What poppler's pdftotext reads, the reference for committed fixtures.
std::string pdftotext(const std::string& path) {
  std::string command = "pdftotext -q -enc UTF-8 '" + path + "' -";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
  return out;
}

std::string all_text(const std::map<uint32_t, std::string>& pages) {
  std::string out;
  for (const auto& [page, text] : pages) out += text + "\n";
  return out;
}

// Each page's lines, joined with newlines, through the page driver.
std::map<uint32_t, std::string> page_texts(const std::string& pdf, bool include_invisible = false) {
  auto loaded = loader::load_pdf(pdf, std::nullopt);
  EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().display());
  if (!loaded) return {};
  PdfDocument& doc = *loaded->document;
  auto content = extract_pages(doc, fonts::collect_font_cmaps(doc), std::nullopt, include_invisible, std::nullopt);
  EXPECT_TRUE(content) << (content ? "" : content.error().display());
  if (!content) return {};
  std::map<uint32_t, std::string> out;
  for (const auto& group : group_and_order_lines(content->items)) {
    TextLine line;
    line.page = group.page;
    for (size_t i : group.members)
      if (content->items[i].kind.is_text()) line.items.push_back(content->items[i]);
    if (line.items.empty()) continue;
    std::string& text = out[group.page];
    if (!text.empty()) text += '\n';
    text += text_utils::line_text(line);
  }
  return out;
}

std::string page_content(const std::string& words) { return "BT /F1 12 Tf 72 700 Td (" + words + ") Tj ET"; }

// ---- a damaged page costs its own text only ----

TEST(DamagedContent, OtherPagesKeepTheirWords) {
  PdfBuilder b;
  int catalog = b.reserve(), tree = b.reserve();
  int first = b.add_flate_stream("", page_content("first page survives"));
  // The second page's compressed stream with a stretch zeroed, as in a damaged download.
  int broken = b.add_flate_stream("", page_content("middle page is lost") + std::string(400, ' ') + "% padding");
  int last = b.add_flate_stream("", page_content("last page survives"));
  int unparsable = b.add_stream("", "BT /F1 12 Tf 72 700 Td (never closed Tj ET");
  std::string kids;
  for (int content : {first, broken, last, unparsable}) {
    int page = b.add("<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 612 792] /Resources " +
                     kHelvetica + " /Contents " + std::to_string(content) + " 0 R >>");
    kids += std::to_string(page) + " 0 R ";
  }
  b.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
  b.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count 4 >>");
  std::string pdf = b.build(catalog);
  size_t stream = pdf.find("stream\n", pdf.find(std::to_string(broken) + " 0 obj"));
  ASSERT_NE(stream, std::string::npos);
  for (size_t i = stream + 7; i < stream + 7 + 24; ++i) pdf[i] = '\0';

  std::vector<std::string> warnings;
  log::set_sink([&](log::Level, std::string_view, std::string_view m) { warnings.emplace_back(m); }, log::Level::Warn);
  auto texts = page_texts(pdf);
  log::set_sink({}, log::Level::Off);
  EXPECT_EQ(texts, (std::map<uint32_t, std::string>{{1, "first page survives"}, {3, "last page survives"}}));
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("page 2: skipping extraction"), std::string::npos) << warnings[0];
  // A string that never closes is passed over: the page's operations around it are read.
  EXPECT_NE(warnings[1].find("page 4: content damaged in 1 place(s)"), std::string::npos) << warnings[1];
}

// ---- junk before the header ----

TEST(HeaderOffset, BannerBeforeTheHeaderIsRead) {
  std::string pdf = std::string(247, '=') + "\r\n" + testpdf::simple_text_pdf(page_content("behind a banner"));
  EXPECT_EQ(page_texts(pdf), (std::map<uint32_t, std::string>{{1, "behind a banner"}}));
}


// ---- overprinted text ----

TEST(Overprint, TextDrawnAgainOverItselfIsWrittenOnce) {
  struct Case {
    const char* name;
    std::string content;
    std::string text;
  } cases[] = {
      {"fake bold, whole string",
       "BT /F1 14 Tf 72 700 Td (Annual Report) Tj ET BT /F1 14 Tf 72.4 700 Td (Annual Report) Tj ET "
       "BT /F1 14 Tf 72 700.3 Td (Annual Report) Tj ET",
       "Annual Report"},
      {"fake bold, glyph by glyph",
       "BT /F1 12 Tf 72 700 Td (h) Tj 0.3 0 Td (h) Tj 6.37 0 Td (e) Tj 0.3 0 Td (e) Tj 6.37 0 Td (l) Tj 0.3 0 Td (l) Tj "
       "2.37 0 Td (l) Tj 0.3 0 Td (l) Tj 2.37 0 Td (o) Tj 0.3 0 Td (o) Tj ET",
       "hello"},
      // Letters that repeat at their own advance are not copies.
      {"double letters", "BT /F1 12 Tf 72 700 Td (l) Tj 2.67 0 Td (l) Tj 2.67 0 Td (l) Tj ET", "lll"},
      {"same word further along", "BT /F1 12 Tf 72 700 Td [(no) -250 (no)] TJ ET", "no no"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(page_texts(testpdf::simple_text_pdf(c.content)), (std::map<uint32_t, std::string>{{1, c.text}}))
        << c.name;
  }
}

// ---- fonts whose encoding is their embedded program's ----

TEST(BuiltinEncodings, LigaturesGreekAndMathComeThroughGlyphNames) {
  for (const char* file : {"tex_builtin_type1.pdf", "tex_builtin_cff.pdf"}) {
    std::string text = all_text(page_texts(read_fixture(file)));
    for (const char* want : {"Different effects", "efficient officer offered affluent staff five different effects",
                             "fluffy waffle", "baffled", "\u03B1 + \u03B2 = \u03B3", "\u2208 [0,", "\u03B4 \u2264",
                             "\u03BB \u2192 \u00B5", "\u2126 \u222A \u2205", "\u03C0 \u00D7 \u03C3 \u2265 \u03B8"})
      EXPECT_NE(text.find(want), std::string::npos) << file << ": " << want << " in\n" << text;
  }
}

// ---- word gaps ----

// One page whose resources hold F1 (Helvetica) and, under F2, the font that `add_font` adds.
std::string page_with_font(const std::function<int(PdfBuilder&)>& add_font, const std::string& content) {
  PdfBuilder b;
  int catalog = b.reserve(), tree = b.reserve();
  int font = add_font(b);
  int stream = b.add_stream("", content);
  int page = b.add("<< /Type /Page /Parent " + std::to_string(tree) +
                   " 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 << /Type /Font /Subtype /Type1 "
                   "/BaseFont /Helvetica /Encoding /WinAnsiEncoding >> /F2 " +
                   std::to_string(font) + " 0 R >> >> /Contents " + std::to_string(stream) + " 0 R >>");
  b.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R >>");
  b.set(tree, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  return b.build(catalog);
}

// A simple font of 500-unit glyphs whose code 32 shows a 1000-unit "A".
int wide_code_32_font(PdfBuilder& b) {
  std::string widths;
  for (int code = 32; code <= 122; ++code) widths += code == 32 ? "1000 " : "500 ";
  return b.add("<< /Type /Font /Subtype /Type1 /BaseFont /SubsetSans /FirstChar 32 /LastChar 122 /Widths [" + widths +
               "] /Encoding << /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [32 /A] >> >>");
}

// An Identity-H font whose glyph g shows the ASCII character g - 100; CID 32, never shown as
// a space, is a 1000-unit glyph.
int two_byte_font(PdfBuilder& b) {
  int tounicode = b.add_stream("", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                   "1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                                   "1 beginbfrange <0064> <00E2> <0000> endbfrange\nendcmap\n");
  int descendant = b.add("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Glyphs /CIDSystemInfo << /Registry (Adobe) "
                         "/Ordering (Identity) /Supplement 0 >> /DW 500 /W [32 [1000]] >>");
  return b.add("<< /Type /Font /Subtype /Type0 /BaseFont /Glyphs /Encoding /Identity-H /DescendantFonts [" +
               std::to_string(descendant) + " 0 R] /ToUnicode " + std::to_string(tounicode) + " 0 R >>");
}

// The TJ array of the words in `two_byte_font`, one word gap of -250 between them.
std::string two_byte_words(std::initializer_list<std::string_view> words) {
  std::string out = "[";
  for (std::string_view word : words) {
    if (out.size() > 1) out += " -250 ";
    out += "<";
    for (char c : word) out += fmt::format("{:04X}", static_cast<unsigned char>(c) + 100);
    out += ">";
  }
  return out + "] TJ";
}

int courier(PdfBuilder& b) { return b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"); }

int font_without_metrics(PdfBuilder& b) { return b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Ornaments >>"); }

TEST(WordGaps, KernedSpacesAndSpaceGlyphsSeparateWords) {
  struct Case {
    const char* name;
    std::function<int(PdfBuilder&)> font;
    std::string content;
    const char* text;
  } cases[] = {
      {"code 32 an ordinary wide glyph", wide_code_32_font,
       "BT /F2 10 Tf 72 700 Td [(Think)-250(of)-250(your)-250(favorite)-250(science)-250(fiction)-250(movie.)] TJ ET",
       "Think of your favorite science fiction movie."},
      // Kerning inside words stays inside words.
      {"kerning is no gap", wide_code_32_font, "BT /F2 10 Tf 72 700 Td [(W)60(a)-30(ve)-250(form)] TJ ET", "Wave form"},
      {"two-byte font, CID 32 a wide glyph", two_byte_font,
       "BT /F2 10 Tf 72 700 Td " + two_byte_words({"Think", "of", "your", "favorite", "movie."}) + " ET",
       "Think of your favorite movie."},
      // The space between the words is a glyph of another font without metrics: it moves
      // nothing, the next word starts where the last one ended.
      {"space glyph of another font", font_without_metrics,
       "BT /F1 10 Tf 72 700 Td (Mississippi) Tj /F2 10 Tf ( ) Tj /F1 10 Tf (River) Tj /F2 10 Tf [( )] TJ /F1 10 Tf "
       "(Blvd) Tj /F2 10 Tf ( ) Tj /F1 10 Tf (N) Tj ET",
       "Mississippi River Blvd N"},
      // The blanks drawn in a font of their own after all the words, each where it belongs.
      {"blanks drawn after the words", courier,
       "BT /F1 10 Tf 72 700 Td (Saint) Tj ET BT /F1 10 Tf 95.39 700 Td (Paul) Tj ET "
       "BT /F2 1 Tf 94.79 700 Td ( ) Tj ET",
       "Saint Paul"},
      // A converter's whole-line character spacing of 1.16 em, taken back by kerns inside the
      // words: the gaps are what the two leave together.
      {"character spacing taken back by kerns", wide_code_32_font,
       "BT /F1 1 Tf 10 0 0 10 72 700 Tm 1.1565 Tc [(H)1153.1(o)1187.8(w)782.5(t)1160.4(o)769.6(U)1154.6(s)1158.4(e)] TJ "
       "0 Tc (Index) Tj ET",
       "How to Use Index"},
      // The same with a word gap inside a string: the spacing parts its letters.
      {"character spacing as the word gap inside a string", wide_code_32_font,
       "BT /F1 1 Tf 10 0 0 10 72 700 Tm 0.4455 Tc [(Y)535.5(o)450.5(ut)449.4(h)440(e)449.9(nr)441.2(u)440(n)] TJ ET",
       "You then run"},
      // Letter spacing below a word gap splits no word drawn in pieces.
      {"letter spacing", wide_code_32_font, "BT /F1 10 Tf 0.5 Tc 72 700 Td [(Wa)(ve)-250(form)] TJ ET", "Wave form"},
      // Wide letter spacing that no kern takes back keeps each string's word whole.
      {"wide letter spacing", wide_code_32_font, "BT /F1 10 Tf 2 Tc 72 700 Td [(SPACED)-500(TITLE)] TJ ET",
       "SPACED TITLE"},
      // Letter spacing set as kerns parts letters; only a wider kern parts words.
      {"letter-spaced heading", wide_code_32_font,
       "BT /F1 14 Tf 72 700 Td [(A)-250(b)-250(s)-250(t)-250(r)-250(a)-250(c)-250(t)] TJ ET", "Abstract"},
      {"tracked capitals", wide_code_32_font,
       "BT /F1 10 Tf 72 700 Td [(J)-300(O)-300(H)-266(N)-709(D)-300(O)-300(E)] TJ ET", "JOHN DOE"},
      // A few letters set apart as words, and a dot leader, are no letter spacing.
      {"four letters at word gaps", wide_code_32_font, "BT /F1 10 Tf 72 700 Td [(A)-333(m)-333(g)-333(H)] TJ ET",
       "A m g H"},
      {"a sample of glyphs an em apart", wide_code_32_font,
       "BT /F1 10 Tf 72 700 Td [(P)-1230(Q)-1231(R)-1230(S)-1470(T)-1245(U)] TJ ET", "P Q R S T U"},
      {"a dot leader and its page", wide_code_32_font,
       "BT /F1 10 Tf 72 700 Td [(.)-300(.)-300(.)-300(.)-300(.)-300(5)] TJ ET", ". . . . . 5"},
      // TeX sets a link in its own colour and puts the word gap before it in the link's array.
      {"word gap leading a link's array", wide_code_32_font,
       "BT /F1 10 Tf 72 700 Td [(in)-278(Section)] TJ 1 0 0 rg [-278(2)] TJ 0 g [-278(and)] TJ ET", "in Section 2 and"},
      // A subscript joins its letter; a word gap after it still parts the next word.
      {"word after a subscript", wide_code_32_font,
       "BT /F1 10 Tf 72 700 Td (x) Tj /F1 7 Tf 5 -1.5 Td (n) Tj /F1 10 Tf 9 1.5 Td (is) Tj ET", "xn is"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(page_texts(page_with_font(c.font, c.content)), (std::map<uint32_t, std::string>{{1, c.text}})) << c.name;
  }
}

TEST(WordGaps, MinusSignInTheNextCellStartsAWord) {
  std::string text = all_text(page_texts(read_fixture("tex_spacing.pdf")));
  for (const char* want : {"Baseline 1.3 -1.7", "Ours 2.4 -0.2", "Keeping with past work",
                           "in Section 2 and show them in Table 1"})
    EXPECT_NE(text.find(want), std::string::npos) << want << " in\n" << text;
}

// ---- accents drawn as glyphs of their own ----

TEST(DrawnAccents, JoinTheLetterTheyAreSetOn) {
  auto dotless_i = [](PdfBuilder& b) {
    return b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /BaseEncoding /WinAnsiEncoding "
                 "/Differences [16 /dotlessi] >> >>");
  };
  struct Case {
    const char* name;
    std::string content;
    const char* text;
  } cases[] = {
      // TeX's \accent: the accent, a kern back over it, the letter.
      {"accent, kern back, letter", "BT /F1 10 Tf 72 700 Td [(C)(\264)389(el)(\264)389(erier)] TJ ET",
       "C\u00E9l\u00E9rier"},
      {"a circumflex on a dotless i", "BT /F2 10 Tf 72 700 Td [(Lema)(\210)389(\020tre)] TJ ET", "Lema\u00EEtre"},
      {"letter, kern back, accent", "BT /F1 10 Tf 72 700 Td [(Fa)500(\250)(rber)] TJ ET", "F\u00E4rber"},
      // Over a capital the accent is raised with a move of its own.
      {"raised over the next item",
       "BT /F1 10 Tf 72 700 Td (Jan ) Tj 1 0 0 1 93.2 703 Tm (\210) Tj 1 0 0 1 91 700 Tm (Otake) Tj ET",
       "Jan \u00D4take"},
      // A distiller draws the accent at the end of one show and the letter under it first in
      // the next; the kern before the accent takes the pen back into the text and opens no gap.
      {"accent ending a show",
       "BT /F2 10 Tf 1 0 0 1 100 700 Tm [(Lema) 106 (\210)] TJ 24.225 0 Td [(\020tre)] TJ ET", "Lema\u00EEtre"},
      {"accents ending a Tj and a TJ",
       "BT /F1 10 Tf 1 0 0 1 100 700 Tm (C\264) Tj 6.105 0 Td [(el) 29 (\264)] TJ 6.375 0 Td (erier) Tj ET",
       "C\u00E9l\u00E9rier"},
      {"accent ending a show after a wide kern",
       "BT /F2 10 Tf 1 0 0 1 100 700 Tm [(Lema) 154.6 (\210)] TJ 23.71 0 Td [(\020tre)] TJ ET", "Lema\u00EEtre"},
      // An acute for an apostrophe stands where it is drawn.
      {"no kern, no mark", "BT /F1 10 Tf 72 700 Td (don\264t) Tj ET", "don\u00B4t"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(page_texts(page_with_font(dotless_i, c.content)), (std::map<uint32_t, std::string>{{1, c.text}}))
        << c.name;
  }
}

// ---- right-to-left text ----

TEST(RightToLeft, RunsComeOutInReadingOrder) {
  EXPECT_EQ(page_texts(read_fixture("rtl.pdf")),
            (std::map<uint32_t, std::string>{
                {1,
                 "\u05EA\u05D5\u05E6\u05E8 \u05DE\u05E7\u05D5\u05DE\u05D9 \u05D2\u05D5\u05DC\u05DE\u05D9 "
                 "\u05E2\u05DC\u05D4 \u05D1\u05BE47 \u05D0\u05D7\u05D5\u05D6\u05D9\u05DD \u05D1\u05E9\u05E0\u05EA "
                 "2023.\n"
                 "\u05D4\u05D7\u05D1\u05E8\u05D4 Jeremy Systems \u05E4\u05EA\u05D7\u05D4 \u05DE\u05E9\u05E8\u05D3 "
                 "\u05D7\u05D3\u05E9.\n"
                 "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645\u060C \u0647\u0630\u0627 "
                 "\u0646\u0635 \u0639\u0631\u0628\u064A \u0642\u0635\u064A\u0631.\n"
                 "\u0642\u0627\u0644 Jeremy \u0625\u0646 \u0627\u0644\u0646\u0645\u0648 \u0628\u0644\u063A 47 "
                 "\u0628\u0627\u0644\u0645\u0626\u0629 \u0641\u064A \u0639\u0627\u0645 2023."}}));
}

// Arabic shown glyph by glyph from right to left: the glyphs of a word make one run.
TEST(RightToLeft, GlyphByGlyphArabicMakesWords) {
  auto arabic_glyphs = [](PdfBuilder& b) {
    return b.add("<< /Type /Font /Subtype /Type1 /BaseFont /ArabicGlyphs /FirstChar 65 /LastChar 71 "
                 "/Widths [500 500 500 500 500 500 500] /Encoding << /Differences [65 /seenarabic /lamarabic "
                 "/alefarabic /meemarabic /ainarabic /yeharabic /kafarabic] >> >>");
  };
  // سلام عليكم, each glyph 6 units wide, a 4-unit gap between the words.
  std::string content = "BT /F2 12 Tf";
  float x = 300;
  for (const char* word : {"ABCD", "EBFGD"}) {
    for (const char* c = word; *c; ++c) {
      x -= 6;
      content += fmt::format(" 1 0 0 1 {} 700 Tm ({}) Tj", x, *c);
    }
    x -= 4;
  }
  content += " ET";
  auto loaded = loader::load_pdf(page_with_font(arabic_glyphs, content), std::nullopt);
  ASSERT_TRUE(loaded);
  auto extracted = extract_pages(*loaded->document, fonts::collect_font_cmaps(*loaded->document), std::nullopt, false,
                                 std::nullopt);
  ASSERT_TRUE(extracted);
  ASSERT_EQ(extracted->items.size(), 1u);
  const TextItem& run = extracted->items[0];
  EXPECT_EQ(run.text, "\u0633\u0644\u0627\u0645 \u0639\u0644\u064A\u0643\u0645");
  EXPECT_FLOAT_EQ(run.x, 242);
  EXPECT_FLOAT_EQ(run.width, 58);
}

// ---- an invisible OCR layer over a scan ----

TEST(OcrLayer, InvisibleTextInGbkComesOutWhenAsked) {
  std::string pdf = read_fixture("ocr_layer_gbk.pdf");
  EXPECT_TRUE(page_texts(pdf).empty());
  // The ASCII bytes of the GBK-EUC-H strings are one-byte codes between the two-byte ones.
  EXPECT_EQ(unicode::nfkc(all_text(page_texts(pdf, true))),
            "2023\u5E74\u5EA6\u8D28\u91CF\u62A5\u544A\n"
            "\u672C\u62A5\u544A\u603B\u7ED3\u4E86\u5168\u5E74\u7684\u751F\u4EA7\u60C5\u51B5\u3002\n"
            "\u5408\u683C\u7387\u8FBE\u523098.5%,\u6BD4\u53BB\u5E74\u63D0\u9AD8\u4E862"
            "\u4E2A\u767E\u5206\u70B9\u3002\n");
}

// ---- every committed fixture against the reference reader ----

struct Fixture {
  const char* file;
  bool invisible_text;  // an OCR layer: its text is drawn invisibly
};
const Fixture kFixtures[] = {
    {"tex_builtin_type1.pdf", false},
    {"tex_builtin_cff.pdf", false},
    {"tex_spacing.pdf", false},
    {"rtl.pdf", false},
    {"ocr_layer_gbk.pdf", true},
    {"tex_figure.pdf", false},
    {"tex_rules.pdf", false},
    {"picture.pdf", false},
};

TEST(CommittedFixtures, WordsMatchPdftotext) {
  for (const Fixture& f : kFixtures) {
    std::string reference = pdftotext(fixture_path(f.file));
    ASSERT_FALSE(reference.empty()) << "pdftotext (poppler-utils) gave nothing for " << f.file;
    EXPECT_EQ(words_of(all_text(page_texts(read_fixture(f.file), f.invisible_text))), words_of(reference)) << f.file;
  }
}

// Pictures beside the text (a figure, a table ruled with images, a photograph) and an OCR
// layer over a scan are text documents too.
TEST(CommittedFixtures, NoneNeedsOcr) {
  for (const Fixture& f : kFixtures) {
    auto loaded = loader::load_pdf(read_fixture(f.file), std::nullopt);
    ASSERT_TRUE(loaded) << f.file;
    auto c = classify::classify_document(*loaded->document, loaded->page_count, classify::DetectionConfig{});
    EXPECT_TRUE(c.ocr_pages.empty()) << f.file;
    EXPECT_FALSE(c.ocr_recommended) << f.file;
    EXPECT_EQ(c.pdf_type, classify::PdfType::TextBased) << f.file;
  }
}

}  // namespace
}  // namespace pagewright::extractor

// Text-layer faults seen on real documents, each shown by a small PDF: built here, or
// committed in testdata/ with the source it was made from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

// The words of a text for comparing extractions: compatibility forms folded (NFKC), then
// every maximal run of letters, digits and marks, sorted. Spacing around punctuation and
// the order of lines do not matter; a lost space or a lost letter does.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::string folded = unicode::nfkc(text), word;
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
    for (size_t i : group.members) line.items.push_back(content->items[i]);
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
  EXPECT_NE(warnings[1].find("page 4: skipping extraction"), std::string::npos) << warnings[1];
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

// ---- every committed fixture against the reference reader ----

struct Fixture {
  const char* file;
  bool invisible_text;  // an OCR layer: its text is drawn invisibly
};
const Fixture kFixtures[] = {
    {"tex_builtin_type1.pdf", false},
    {"tex_builtin_cff.pdf", false},
};

TEST(CommittedFixtures, WordsMatchPdftotext) {
  for (const Fixture& f : kFixtures) {
    std::string reference = pdftotext(fixture_path(f.file));
    ASSERT_FALSE(reference.empty()) << "pdftotext (poppler-utils) gave nothing for " << f.file;
    EXPECT_EQ(words_of(all_text(page_texts(read_fixture(f.file), f.invisible_text))), words_of(reference)) << f.file;
  }
}

TEST(CommittedFixtures, NoneNeedsOcr) {
  for (const Fixture& f : kFixtures) {
    auto loaded = loader::load_pdf(read_fixture(f.file), std::nullopt);
    ASSERT_TRUE(loaded) << f.file;
    auto c = classify::classify_document(*loaded->document, loaded->page_count, classify::DetectionConfig{});
    EXPECT_TRUE(c.ocr_pages.empty()) << f.file;
    EXPECT_FALSE(c.ocr_recommended) << f.file;
    EXPECT_TRUE(c.pdf_type == classify::PdfType::TextBased || c.pdf_type == classify::PdfType::Mixed) << f.file;
  }
}

}  // namespace
}  // namespace pagewright::extractor

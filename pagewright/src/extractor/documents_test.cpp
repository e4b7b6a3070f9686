// Whole documents: LibreOffice exports of known text, and built PDFs for font kinds
// those exports do not cover.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "extractor/extract.h"
#include "extractor/layout_runs.h"
#include "loader/document.h"
#include "testsupport/pdf_builder.h"
#include "text_utils/text_utils.h"

namespace pagewright::extractor {
namespace {

// A missing or unreadable file yields an empty string rather than an error.
std::string read_fixture(const std::string& name) {
  const char* dir = std::getenv("TESTDATA_DIR");
  std::ifstream in(std::string(dir ? dir : "testdata") + "/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Extracts every item, groups and orders them into lines, and joins each line's items into text. A
// load or extraction failure records a test failure and returns an empty vector, so the caller's
// comparison also fails.
std::vector<std::string> lines_of(const std::string& pdf) {
  auto loaded = loader::load_pdf(pdf, std::nullopt);
  // error() is called only when loading failed; on success the message is empty.
  EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().display());
  if (!loaded) return {};
  auto content = extract_all_pages(*loaded->document);
  EXPECT_TRUE(content);
  if (!content) return {};
  std::vector<std::string> out;
  for (const auto& group : group_and_order_lines(content->items)) {
    TextLine line;
    // Group members are indices into the extracted items, copied into the line in the group's
    // order.
    for (size_t i : group.members) line.items.push_back(content->items[i]);
    out.push_back(text_utils::line_text(line));
  }
  return out;
}

TEST(LibreOfficeExports, LatinTextWithStyles) {
  std::string pdf = read_fixture("latin.pdf");
  ASSERT_FALSE(pdf.empty());
  EXPECT_EQ(lines_of(pdf), (std::vector<std::string>{
                               "The quick brown fox jumps over the lazy dog.",
                               "Pack my box with five dozen liquor jugs.",
                               "Sphinx of black quartz, judge my vow.",
                               "\u00DCn\u00EFc\u00F6d\u00E9 \u00E0ccents: caf\u00E9, na\u00EFve, fa\u00E7ade, \u00C6r\u00F8sk\u00F8bing.",
                           }));
  // The document is loaded again because lines_of keeps only text; the style flags live on the
  // items.
  auto loaded = loader::load_pdf(pdf, std::nullopt);
  auto content = extract_all_pages(*loaded->document);
  ASSERT_TRUE(content);
  bool bold = false, italic = false, underline = false, strike = false;
  // Each flag needs an item whose text is exactly the styled words, so styling must also split the
  // runs at those words.
  for (const auto& it : content->items) {
    bold |= it.bold && it.text == "five dozen";
    italic |= it.italic && it.text == "jugs";
    underline |= it.underline && it.text == "black quartz";
    strike |= it.strikethrough && it.text == "vow";
  }
  EXPECT_TRUE(bold && italic && underline && strike);
}

TEST(LibreOfficeExports, SymbolAndType1Fonts) {
  EXPECT_EQ(lines_of(read_fixture("symbol.pdf")),
            std::vector<std::string>{"\u03B1\u03B2\u03B3 \u03B4\u03B5\u03B6 \u2211\u220F\u222B \u2264\u2265\u2260 \u2192\u2190\u2194"});
  EXPECT_EQ(lines_of(read_fixture("type1.pdf")),
            (std::vector<std::string>{"Type one fonts embed PostScript outlines.", "Second line of the same paragraph style."}));
}

TEST(BuiltDocuments, Type3FontThroughDifferencesAndGlyphScale) {
  testpdf::PdfBuilder b;
  // d1 gives the glyph width 1000 and box 0 0 750 750, then the path fills that square.
  int glyph = b.add_stream("", "1000 0 0 0 750 750 d1 0 0 750 750 re f");
  // Differences maps codes 1–8 to H, i, space, t, h, e, r, e, so the shown string decodes to "Hi
  // there" by glyph name. Only /square has a CharProc.
  int font = b.add("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 750 750] /FontMatrix [1 0 0 1 0 0] "
                   "/CharProcs << /square " + std::to_string(glyph) + " 0 R >> "
                   "/Encoding << /Type /Encoding /Differences [1 /H /i /space /t /h /e /r /e] >> "
                   "/FirstChar 1 /LastChar 8 /Widths [600 300 250 300 600 500 400 500] >>");
  // All eight codes are shown in one Tj, so a single item is expected; the widths sum
  // 600+300+250+300+600+500+400+500 = 3450.
  int content = b.add_stream("", "BT /T3 0.016 Tf 72 700 Td <0102030405060708> Tj ET");
  // Catalog and pages are reserved first because the page refers to the pages node and the pages
  // node lists the page; set fills them in afterwards.
  int catalog = b.reserve(), pages = b.reserve();
  int page = b.add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 612 792] /Resources << /Font << /T3 " +
                   std::to_string(font) + " 0 R >> >> /Contents " + std::to_string(content) + " 0 R >>");
  b.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  b.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  auto loaded = loader::load_pdf(b.build(catalog), std::nullopt);
  ASSERT_TRUE(loaded);
  auto content_items = extract_all_pages(*loaded->document);
  ASSERT_TRUE(content_items);
  ASSERT_EQ(content_items->items.size(), 1u);
  const TextItem& it = content_items->items[0];
  EXPECT_EQ(it.text, "Hi there");
  // Size 0.016 under a unit FontMatrix whose glyph box is 750 high: 0.016 x 750 = 12.
  EXPECT_NEAR(it.font_size, 12.0f, 1e-3);
  // Widths are whole glyph units times |FontMatrix[0]| (1 here): 3450 x 0.016 = 55.2.
  EXPECT_NEAR(it.width, 55.2f, 1e-3);
}

TEST(BuiltDocuments, ToUnicodeMapsReferencedAndInline) {
  // The bfchar entries map code 0001 to U+0048 and 0002 to U+0069, and the shown string <00010002>
  // is those two codes.
  const std::string cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
      "2 beginbfchar <0001> <0048> <0002> <0069> endbfchar\nendcmap\n";
  testpdf::PdfBuilder b;
  // The map is stored Flate-compressed and referenced by object, so it reaches the page through
  // the document's font CMaps.
  int tu = b.add_flate_stream("", cmap);
  // The descendant has only a default width, and no W array or CIDToGIDMap.
  int descendant = b.add("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Foo /DW 500 >>");
  std::string type0 = "<< /Type /Font /Subtype /Type0 /BaseFont /Foo /Encoding /Identity-H /DescendantFonts [" +
                      std::to_string(descendant) + " 0 R] /ToUnicode ";
  int font_ref = b.add(type0 + std::to_string(tu) + " 0 R >>");
  int content = b.add_stream("", "BT /A 10 Tf 72 700 Td <00010002> Tj ET");
  int catalog = b.reserve(), pages = b.reserve();
  int page = b.add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 612 792] /Resources << /Font << /A " +
                   std::to_string(font_ref) + " 0 R >> >> /Contents " + std::to_string(content) + " 0 R >>");
  b.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  b.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  auto lines = lines_of(b.build(catalog));
  EXPECT_EQ(lines, std::vector<std::string>{"Hi"});
}

TEST(BuiltDocuments, DecodedStreamSizeCapSkipsThePage) {
  // About 129 MiB of spaces, compressed small: over the cap, so the page is skipped.
  std::string huge(129u << 20, ' ');
  testpdf::PdfBuilder b;
  int content = b.add_flate_stream("", huge);
  // Frees the source buffer before loading, so only the builder's copy of the stream stays in
  // memory.
  huge.clear();
  huge.shrink_to_fit();
  int catalog = b.reserve(), pages = b.reserve();
  // The page has no resources; its content stream is only spaces.
  int page = b.add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 612 792] /Contents " +
                   std::to_string(content) + " 0 R >>");
  b.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
  b.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  auto loaded = loader::load_pdf(b.build(catalog), std::nullopt);
  ASSERT_TRUE(loaded);
  auto content_items = extract_all_pages(*loaded->document);
  // A skipped page is not an error: extraction succeeds and gives no items.
  ASSERT_TRUE(content_items);
  EXPECT_TRUE(content_items->items.empty());
}

}  // namespace
}  // namespace pagewright::extractor

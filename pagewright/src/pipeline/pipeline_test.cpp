// The document and selected-page pipelines on small generated PDFs, and the OCR decisions.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "extractor/selections.h"
#include "pipeline/ocr_decisions.h"
#include "pipeline/pagewright.h"
#include "testsupport/pdf_builder.h"

namespace pagewright {
namespace {

using testpdf::PdfBuilder;

// Builds an indirect reference to object n with generation 0, the form every link between objects
// in these test files takes.
std::string ref(int n) { return std::to_string(n) + " 0 R"; }

// Lines of Helvetica text from the top of the page, 14 units apart; `mode` 3 draws them invisibly.
std::string text_content(const std::vector<std::string>& lines, int mode = 0) {
  // The text state sets rendering mode, font F1 at 11 units and a leading of 14 before the first
  // line starts at (72, 720), so each later line sits 14 units lower; mode 3 gives the invisible
  // layer that scans with an OCR layer carry.
  std::string s = "BT " + std::to_string(mode) + " Tr /F1 11 Tf 14 TL 72 720 Td";
  // Each line is shown and then T* moves down by the leading, so line k lands at y = 720 - 14k;
  // the text goes into the literal string just as it is given.
  for (const std::string& l : lines) s += " (" + l + ") Tj T*";
  return s + " ET";
}

// A page-filling scan: one 1000 x 1300 grey image.
const std::string kScan = "q 612 0 0 792 0 0 cm /Im0 Do Q ";

// Catalog and page tree are reserved first because each page names the tree as its parent before
// the tree's dictionary can list the kids; the font and the image are added once and shared by
// every page.
std::string make_pdf(const std::vector<std::string>& contents) {
  PdfBuilder b;
  int catalog = b.reserve(), tree = b.reserve();
  int font = b.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  int image = b.add_stream(
      "/Type /XObject /Subtype /Image /Width 1000 /Height 1300 /ColorSpace /DeviceGray "
      "/BitsPerComponent 8",
      std::string(64, '\x80'));
  std::string kids;
  for (const std::string& content : contents) {
    int stream = b.add_stream("", content);
    // Only a page whose content mentions /Im0 declares the image in its resources, so a text-only
    // page names no picture at all.
    std::string xobjects = content.find("/Im0") == std::string::npos ? "" : " /XObject << /Im0 " + ref(image) + " >>";
    int page = b.add("<< /Type /Page /Parent " + ref(tree) + " /MediaBox [0 0 612 792] /Resources << /Font << /F1 " +
                     ref(font) + " >>" + xobjects + " >> /Contents " + ref(stream) + " >>");
    kids += ref(page) + " ";
  }
  b.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " >>");
  // Kids are listed in the order of `contents`, so contents[i] becomes page i + 1, and /Count is
  // the number of content strings.
  b.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contents.size()) + " >>");
  return b.build(catalog);
}

std::vector<std::string> prose(const std::string& tag, int n = 14) {
  std::vector<std::string> lines;
  for (int i = 0; i < n; ++i)
    lines.push_back(tag + " line " + std::to_string(i) + " carries enough ordinary words to read as prose");
  return lines;
}

// An absent Markdown counts as not containing the text, so a positive check fails whether the text
// is missing or no Markdown was written.
bool contains(const std::optional<std::string>& md, const std::string& text) {
  return md && md->find(text) != std::string::npos;
}

TEST(DocumentPipeline, TextDocument) {
  std::string pdf = make_pdf({text_content(prose("alpha")), text_content(prose("beta")), text_content(prose("gamma"))});
  auto r = process_pdf_bytes(pdf, {});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->pdf_type, PdfType::TextBased);
  EXPECT_EQ(r->page_count, 3u);
  EXPECT_TRUE(r->pages_needing_ocr.empty());
  EXPECT_TRUE(contains(r->markdown, "alpha line 0 carries"));
  EXPECT_TRUE(contains(r->markdown, "gamma line 13 carries"));
  EXPECT_FALSE(r->garbled_text);

  PdfOptions classify_only;
  classify_only.mode = 0;
  auto c = process_pdf_bytes(pdf, classify_only);
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->markdown);
  EXPECT_TRUE(c->layout.table_pages.empty() && !c->layout.has_tables_or_columns);
  EXPECT_FALSE(c->garbled_text);

  PdfOptions no_markdown;
  no_markdown.mode = 1;
  EXPECT_FALSE(process_pdf_bytes(pdf, no_markdown)->markdown);

  // A page set limits what is extracted and written, but page_count still reports all three pages
  // of the document.
  PdfOptions page_two;
  page_two.page_set = std::set<uint32_t>{2};
  auto two = process_pdf_bytes(pdf, page_two);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->page_count, 3u);
  EXPECT_TRUE(contains(two->markdown, "beta line 3"));
  EXPECT_FALSE(contains(two->markdown, "alpha"));
  EXPECT_FALSE(contains(two->markdown, "gamma"));

  // An empty page set extracts nothing: the Markdown is present but empty, and with no text on any
  // page every page is reported as needing OCR.
  PdfOptions nothing;
  nothing.page_set = std::set<uint32_t>{};
  auto none = process_pdf_bytes(pdf, nothing);
  ASSERT_TRUE(none);
  EXPECT_EQ(none->markdown, "");
  EXPECT_EQ(none->pages_needing_ocr, (std::vector<uint32_t>{1, 2, 3}));  // sparse: nothing per page
}

TEST(DocumentPipeline, RulesOfOneSymbolInAListingNeedNoOcr) {
  // Six prose lines followed by rules of 79 '=' and 76 '%' characters: lines made of one symbol
  // must not make the page look like symbol soup or garbled text.
  std::vector<std::string> lines = prose("listing", 6);
  lines.push_back(std::string(79, '='));
  lines.push_back("Available platforms:");
  lines.push_back(std::string(76, '%'));
  lines.push_back("% This file is in the public domain.");
  lines.push_back(std::string(76, '%'));
  auto r = process_pdf_bytes(make_pdf({text_content(lines), text_content(prose("next"))}), {});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_TRUE(r->pages_needing_ocr.empty());
  EXPECT_TRUE(r->page_reasons.empty());
  EXPECT_TRUE(contains(r->markdown, "Available platforms:"));
}

// A fully ruled grid of 100 x 20 cells from (72, 700) with each cell's text inside it.
std::string ruled_table_content(const std::vector<std::vector<std::string>>& rows) {
  // For three columns and four rows, horizontal rules run at y = 700, 680, 660, 640 and 620 from x
  // = 72 to 372, and vertical rules run at x = 72, 172, 272 and 372. Every row must have as many
  // cells as rows[0], and rows must not be empty.
  std::string s = "0.5 w";
  const size_t columns = rows[0].size();
  for (size_t r = 0; r <= rows.size(); ++r) {
    int y = 700 - 20 * static_cast<int>(r);
    s += " 72 " + std::to_string(y) + " m " + std::to_string(72 + 100 * columns) + " " + std::to_string(y) + " l S";
  }
  for (size_t c = 0; c <= columns; ++c) {
    int x = 72 + 100 * static_cast<int>(c);
    s +=
        " " + std::to_string(x) + " 700 m " + std::to_string(x) + " " + std::to_string(700 - 20 * rows.size()) + " l S";
  }
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < columns; ++c)
      s += " BT /F1 10 Tf " + std::to_string(76 + 100 * c) + " " + std::to_string(686 - 20 * r) + " Td (" + rows[r][c] +
           ") Tj ET";
  }
  return s;
}

TEST(DocumentPipeline, PagesWithTables) {
  const std::vector<std::vector<std::string>> readings = {
      {"Station", "Depth", "Oxygen"}, {"Harbour", "4.2", "7.9"}, {"Quay", "3.1", "6.4"}, {"Marina", "2.8", "4.2"}};
  std::string pdf =
      make_pdf({text_content(prose("alpha")), ruled_table_content(readings), text_content(prose("beta"))});
  auto r = process_pdf_bytes(pdf, {});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->layout.table_pages, std::vector<uint32_t>{2});
  EXPECT_TRUE(r->layout.has_tables_or_columns);
  EXPECT_TRUE(contains(r->markdown, "|Station|Depth|Oxygen|\n|---|---|---|\n|Harbour|4.2|7.9|\n"));
  // Asking for page 1 alone still reports the table on page 2, because the table survey looks at
  // the whole document whichever pages are requested.
  auto pages = process_pdf_pages(pdf, std::vector<uint32_t>{0});
  ASSERT_TRUE(pages);
  EXPECT_EQ(pages->table_pages, std::vector<uint32_t>{2});

  // Classification only extracts nothing and finds no table.
  PdfOptions classify_only;
  classify_only.mode = 0;
  EXPECT_TRUE(process_pdf_bytes(pdf, classify_only)->layout.table_pages.empty());
  // Without Markdown the survey still runs.
  PdfOptions no_markdown;
  no_markdown.mode = 1;
  EXPECT_EQ(process_pdf_bytes(pdf, no_markdown)->layout.table_pages, std::vector<uint32_t>{2});
}

// A file that cannot be opened reads as an empty string, so a missing fixture shows up as a failed
// load rather than as a crash here.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(PDF_FIXTURE_DIR) + "/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(DocumentPipeline, TablePagesOfRealDocuments) {
  struct Case {
    const char* file;
    std::vector<uint32_t> table_pages;
  } cases[] = {
      {"averages.pdf", {1}},  // a table without rules between two paragraphs
      {"ruled.pdf", {1}},
      // Words of neighbouring lines line up across the gutter of the two prose columns: no
      // table there, the columns are surveyed one by one.
      {"twocolumn.pdf", {}},
      {"newsletter.pdf", {}},
      {"continued.pdf", {1, 2, 3}},
  };
  for (const Case& c : cases) {
    auto r = process_pdf_bytes(fixture(c.file), {});
    ASSERT_TRUE(r) << c.file;
    EXPECT_EQ(r->layout.table_pages, c.table_pages) << c.file;
  }
}

TEST(DocumentPipeline, ScannedDocumentStopsAfterClassification) {
  // Two page-filling images with no text make the run stop after classification: there is no
  // Markdown, and each page is listed with the single reason "scanned".
  auto r = process_pdf_bytes(make_pdf({kScan, kScan}), {});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->pdf_type, PdfType::Scanned);
  EXPECT_EQ(r->pages_needing_ocr, (std::vector<uint32_t>{1, 2}));
  EXPECT_FALSE(r->markdown);
  ASSERT_EQ(r->page_reasons.size(), 2u);
  EXPECT_EQ(r->page_reasons[0].second, std::vector<std::string>{"scanned"});
}

// Scans with an OCR layer draw their words in rendering mode 3: with nothing visible, the
// invisible layer is the text.
TEST(DocumentPipeline, InvisibleTextLayerOfScannedPages) {
  // The image is drawn first, then the prose in rendering mode 3 over it, as a scanner's OCR layer
  // would do.
  std::string page = kScan + text_content(prose("hidden"), 3);
  auto r = process_pdf_bytes(make_pdf({page, page}), {});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_TRUE(contains(r->markdown, "hidden line 5 carries enough ordinary words")) << r->markdown.value_or("(none)");
  EXPECT_EQ(r->pdf_type, PdfType::TextBased);
  EXPECT_TRUE(r->pages_needing_ocr.empty());

  // Visible text wins: the invisible layer of a page beside it is not used.
  auto mixed = process_pdf_bytes(make_pdf({text_content(prose("shown")), page}), {});
  ASSERT_TRUE(mixed);
  EXPECT_TRUE(contains(mixed->markdown, "shown line 2"));
  EXPECT_FALSE(contains(mixed->markdown, "hidden"));
}

// A Mixed document whose visible text is symbol soup takes its text from the invisible layer.
TEST(DocumentPipeline, MixedDocumentWithSymbolsOverAnInvisibleLayer) {
  // Six lines made only of operator signs are visible, and the invisible prose layer sits beneath
  // them on the same page. Two scans in front of these pages make the document Mixed, and only
  // those two scans are left needing OCR.
  std::vector<std::string> soup(6, "+-*/=<>%& +-*/=<>%& +-*/=<>%& +-*/=<>%& +-*/=<>%& +-*/=<>%&");
  std::string page = text_content(soup) + " " + text_content(prose("layer"), 3);
  auto r = process_pdf_bytes(make_pdf({kScan, kScan, page, page}), {});
  ASSERT_TRUE(r) << r.error().display();
  ASSERT_EQ(r->pdf_type, PdfType::Mixed);
  EXPECT_TRUE(contains(r->markdown, "layer line 7 carries enough ordinary words")) << r->markdown.value_or("(none)");
  EXPECT_EQ(r->pages_needing_ocr, (std::vector<uint32_t>{1, 2}));
}

TEST(DocumentPipeline, Errors) {
  // Both entry points sniff the bytes before loading, so a zip signature or plain text fails as
  // NotPdf without any parsing.
  auto not_pdf = process_pdf_bytes("PK\x03\x04 a zip archive", {});
  ASSERT_FALSE(not_pdf);
  EXPECT_EQ(not_pdf.error().kind, PdfError::Kind::NotPdf);
  auto pages = process_pdf_pages("hello", std::nullopt);
  ASSERT_FALSE(pages);
  EXPECT_EQ(pages.error().kind, PdfError::Kind::NotPdf);
}

TEST(PagePipeline, RequestedPages) {
  // The second page has an empty content stream: it paints neither an image nor glyphs, so it is
  // blank rather than something only OCR could read.
  std::string pdf = make_pdf({text_content(prose("first")), "", text_content(prose("third"))});
  auto all = process_pdf_pages(pdf, std::nullopt);
  ASSERT_TRUE(all) << all.error().display();
  ASSERT_EQ(all->pages.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(all->pages[i].page_index, i);
  EXPECT_NE(all->pages[0].markdown.find("first line 4"), std::string::npos);
  // A page that paints nothing is blank, not a scan.
  EXPECT_FALSE(all->pages[1].needs_ocr);
  EXPECT_TRUE(all->pages_needing_ocr.empty());

  // Index 5 lies beyond the three pages: it still produces an output flagged for OCR, keeps its
  // 0-based index 5 and is reported as page 6.
  auto beyond = process_pdf_pages(pdf, std::vector<uint32_t>{5});
  ASSERT_TRUE(beyond);
  ASSERT_EQ(beyond->pages.size(), 1u);
  EXPECT_EQ(beyond->pages[0].page_index, 5u);
  EXPECT_TRUE(beyond->pages[0].needs_ocr);
  EXPECT_EQ(beyond->pages_needing_ocr, std::vector<uint32_t>{6});

  std::string with_scan = make_pdf({text_content(prose("first")), kScan});
  // The duplicated index is judged twice and the all-ones index is skipped, so there are two
  // outputs and page 2 is listed twice.
  auto twice = process_pdf_pages(with_scan, std::vector<uint32_t>{1, 1, 0xFFFFFFFFu});
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->pages.size(), 2u);
  EXPECT_EQ(twice->pages_needing_ocr, (std::vector<uint32_t>{2, 2}));

  auto scans = process_pdf_pages(make_pdf({kScan}), std::vector<uint32_t>{0});
  ASSERT_TRUE(scans);
  EXPECT_EQ(scans->pages_needing_ocr, std::vector<uint32_t>{1});
  // The OCR reason is the first reason recorded for the page; for a bare scan that is "scanned".
  EXPECT_EQ(scans->pages[0].ocr_reason, "scanned");

  // A page set as one inline image paints what only OCR reads, though no XObject is drawn.
  auto inline_scan =
      process_pdf_pages(make_pdf({"q 612 0 0 792 0 0 cm BI /W 4 /H 4 /BPC 8 /CS /G ID 0123456789abcdef EI Q"}),
                        std::nullopt);
  ASSERT_TRUE(inline_scan);
  EXPECT_EQ(inline_scan->pages_needing_ocr, std::vector<uint32_t>{1});
}

std::string refusal_fixture(const std::string& name) {
  std::ifstream in(std::string(PIPELINE_FIXTURE_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Only an image with no text over it needs OCR: pages of formulas, tables of names and
// numbers, test words, a rotated table, a budget's leaders and a blank page after a letter
// never do, whatever the text checks make of their words. The second look confirms only the scans among text pages,
// an archive's download line over one included.
TEST(PagePipeline, OnlyImagesWithoutTextNeedOcr) {
  struct Case {
    const char* file;
    std::vector<uint32_t> needing_ocr;
    const char* text;  // on a page that needs no OCR
  } cases[] = {
      {"formula_proof.pdf", {}, "Hence"},
      {"names_table.pdf", {}, "McKnight"},
      {"test_words.pdf", {}, "qwErtz"},
      {"budget_rotated.pdf", {}, "Street lighting"},
      // Leaders whose map gives U+FFFD, named "period" by the font: dots, and no refusal.
      {"../../extractor/fonts/testdata/budget_leaders.pdf", {}, "Salaries and wages ........"},
      {"blank_after_text.pdf", {}, "spring market"},
      {"blank_page.pdf", {}, ""},
      {"scan_among_text.pdf", {2}, "village hall"},
      {"stamped_scan.pdf", {2}, "village hall"},
  };
  // Only pages[0] is checked for text, and each fixture's first page is a text page; for the blank
  // page, find("") matches at position 0, so that case tests only the OCR list.
  for (const Case& c : cases) {
    std::string pdf = refusal_fixture(c.file);
    ASSERT_FALSE(pdf.empty()) << c.file;
    auto pages = process_pdf_pages(pdf, std::nullopt);
    ASSERT_TRUE(pages) << c.file;
    EXPECT_EQ(pages->pages_needing_ocr, c.needing_ocr) << c.file;
    EXPECT_NE(pages->pages[0].markdown.find(c.text), std::string::npos) << c.file << ": " << pages->pages[0].markdown;
  }
}

// An office export names every picture in the one Resources dictionary of all its pages:
// the blank second page paints none of them and is no scan.
TEST(DocumentPipeline, ImagesCountWhereThePageDrawsThem) {
  // The whole-document run reads the same file as the page check above and reaches the same
  // outcome: the blank second page is not a scan.
  auto r = process_pdf_bytes(refusal_fixture("blank_after_text.pdf"), {});
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_TRUE(r->pages_needing_ocr.empty());
  EXPECT_TRUE(contains(r->markdown, "spring market"));
}

// Pages a second look found to carry text are extracted whatever the classification says.
TEST(DocumentPipeline, JudgedPagesAreExtractedWhateverTheirClass) {
  // The scan image has visible prose drawn over it; with judged_pages, page 1 is extracted and its
  // text is kept whatever the classification says.
  std::string pdf = make_pdf({kScan + text_content(prose("over"), 0)});
  PdfOptions judged;
  judged.judged_pages = true;
  judged.page_set = std::set<uint32_t>{1};
  auto r = process_pdf_bytes(pdf, judged);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_TRUE(contains(r->markdown, "over line 3 carries")) << r->markdown.value_or("(none)");
}

TEST(OcrDecisions, Rules) {
  std::string glyph_soup;
  // The soup is 40 repetitions of two geometric-shape characters and a space: symbols only, with
  // no letters or digits.
  for (int i = 0; i < 40; ++i) glyph_soup += "\u25A0\u25B2 ";
  std::string prose_text;
  // prose_text is 20 × 15 = 300 bytes, so four copies give 1200 bytes, enough for three to five
  // pages to pass the text-amount check.
  for (int i = 0; i < 20; ++i) prose_text += "ordinary words ";

  struct Case {
    const char* name;
    PdfType type;
    std::vector<uint32_t> pages;
    std::optional<std::string> markdown;
    std::set<uint32_t> gid;
    std::vector<uint32_t> garbled;
    uint32_t page_count;
    // expected
    PdfType out_type;
    std::vector<uint32_t> out_pages;
    bool markdown_kept;
    bool out_garbled;
  } cases[] = {
      {"mixed symbols become scanned", PdfType::Mixed, {2}, glyph_soup, {}, {}, 3, PdfType::Scanned, {2}, false, false},
      {"text symbols flag every page",
       PdfType::TextBased,
       {},
       glyph_soup,
       {},
       {},
       3,
       PdfType::TextBased,
       {1, 2, 3},
       false,
       true},
      {"40 bytes a page is sparse",
       PdfType::TextBased,
       {},
       std::string(120, 'a'),
       {},
       {},
       3,
       PdfType::TextBased,
       {1, 2, 3},
       true,
       false},
      {"150 bytes a page is not",
       PdfType::TextBased,
       {},
       std::string(450, 'a'),
       {},
       {},
       3,
       PdfType::TextBased,
       {},
       true,
       false},
      {"600 bytes in all is not",
       PdfType::TextBased,
       {},
       std::string(600, 'a'),
       {},
       {},
       30,
       PdfType::TextBased,
       {},
       true,
       false},
      {"gid pages are added and sorted",
       PdfType::TextBased,
       {4},
       prose_text + prose_text + prose_text + prose_text,
       {3, 1},
       {},
       5,
       PdfType::TextBased,
       {1, 3, 4},
       true,
       false},
      {"all pages gid-encoded drop the markdown",
       PdfType::TextBased,
       {},
       prose_text + prose_text + prose_text + prose_text,
       {2, 1},
       {},
       2,
       PdfType::TextBased,
       {1, 2},
       false,
       false},
      {"garbled pages once",
       PdfType::TextBased,
       {2},
       prose_text + prose_text + prose_text + prose_text,
       {},
       {2, 3},
       4,
       PdfType::TextBased,
       {2, 3},
       true,
       false},
  };
  for (const Case& c : cases) {
    // Aggregate order follows OcrVerdict's fields: type, a confidence of 0.5, the pages already
    // flagged, the Markdown and garbled_text set to false.
    OcrVerdict v{c.type, 0.5f, c.pages, c.markdown, false};
    decide_ocr(v, c.gid, c.garbled, c.page_count);
    EXPECT_EQ(v.pdf_type, c.out_type) << c.name;
    EXPECT_EQ(v.pages_needing_ocr, c.out_pages) << c.name;
    EXPECT_EQ(v.markdown.has_value(), c.markdown_kept) << c.name;
    EXPECT_EQ(v.garbled_text, c.out_garbled) << c.name;
    // Only a Mixed verdict turned into Scanned must carry a confidence of 0.95; other cases leave
    // the confidence unchecked.
    if (c.out_type == PdfType::Scanned && c.type == PdfType::Mixed) EXPECT_EQ(v.confidence, 0.95f) << c.name;
  }

  PageReasons target{{2, {"scanned"}}};
  // Page 2 keeps its "scanned" first and gains "suspected_garbled_text", while the duplicate
  // "scanned" from the source is dropped; page 1 arrives only from the source.
  merge_page_reasons(target, {{2, {"suspected_garbled_text", "scanned"}}, {1, {"no_text"}}});
  // page_map_entries lists pages in ascending order, so page 1 comes before page 2 even though
  // page 2 was in the target first.
  EXPECT_EQ(extractor::page_map_entries(target), (PageReasonList{{1, {"no_text"}}, {2, {"scanned", "suspected_garbled_text"}}}));
}

}  // namespace
}  // namespace pagewright

/*
 * Tests the page driver and its helpers. The clipping, spacing and decoration tests build TextItem
 * vectors by hand with word() and call the helpers directly, checking which items survive and the
 * factors returned. The whole-document tests assemble small PDFs with PdfBuilder, and load()
 * parses them and collects their font CMaps. They then check the text, page number, kind and
 * placement of the items that extraction, link-annotation reading or page-box lookup return. Page
 * subsets, undecodable streams, cropping, turned text and form fields are each covered.
 */
#include "extractor/page_extract.h"

#include <gtest/gtest.h>

#include <limits>

#include "extractor/annotations.h"
#include "extractor/fonts/loading.h"
#include "extractor/page_boxes.h"
#include "log/log.h"
#include "testsupport/pdf_builder.h"

namespace pagewright::extractor {
namespace {

using testpdf::PdfBuilder;

// A resource dictionary that names one standard font, F1, so that every generated page's `/F1 n
// Tf` resolves.
const std::string kFont =
    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >>";

// Height equals font size and the page is always 1; with the defaults this is a word 30 wide at
// size 10.
TextItem word(std::string text, float x, float y, float width = 30, float size = 10) {
  TextItem it;
  it.text = std::move(text);
  it.kind = ItemKind::text();
  it.x = x;
  it.y = y;
  it.width = width;
  it.height = it.font_size = size;
  it.page = 1;
  return it;
}

const PageBox kLetter{0, 0, 612, 792};

// ---- clipping to the page box ----

struct ClipCase {
  const char* name;
  size_t outside;
  const char* outside_text;
  bool continuation;
  PageBox box;
  bool clipped;
};

TEST(PageClip, ClipsOnlyManyWordsOutsideAWideEnoughBox) {
  // Together the cases show the rule: ten outside words clip but nine do not; one-character and
  // blank texts are not counted as words; a word that continues the inside line prevents clipping;
  // and a box 71.9 wide is not clipped to.
  const ClipCase cases[] = {
      {"ten words", 10, "overflow", false, kLetter, true},
      {"nine words", 9, "overflow", false, kLetter, false},
      {"single characters", 12, "x", false, kLetter, false},
      {"empty texts", 12, "  ", false, kLetter, false},
      {"line running over the edge", 10, "overflow", true, kLetter, false},
      {"narrow box", 10, "overflow", false, PageBox{0, 0, 71.9f, 800}, false},
  };
  for (const ClipCase& c : cases) {
    std::vector<TextItem> items{word("inside", 100, 700, 500)};
    // The outside words start at x 900, beyond 618, and sit 20 points apart vertically, so no two
    // share a line.
    for (size_t i = 0; i < c.outside; ++i) items.push_back(word(c.outside_text, 900, 600 - 20.0f * i));
    // The first outside word starts where the inside word ends (100 + 500 + 4), same baseline.
    if (c.continuation) items[1] = word(c.outside_text, 604, 701, 400);
    std::vector<PdfRect> rects;
    std::vector<PdfLine> lines;
    bool clipped = clip_to_page_box(items, rects, lines, c.box, 1);
    EXPECT_EQ(clipped, c.clipped) << c.name;
    // A clipped page keeps only the inside word; otherwise every item stays.
    EXPECT_EQ(items.size(), c.clipped ? 1u : c.outside + 1) << c.name;
  }
}

TEST(PageClip, NotANumberIsOutsideAndRectsAndSegmentsUseStrictEdges) {
  std::vector<TextItem> items{word("inside", 100, 700)};
  // Nine words at x -400 plus the NaN item make exactly ten outside, so clipping happens only
  // because NaN counts as outside.
  for (int i = 0; i < 9; ++i) items.push_back(word("outside", -400, 300 + i));
  items.push_back(word("nowhere", std::numeric_limits<float>::quiet_NaN(), 300));
  std::vector<PdfRect> rects{{618, 100, 20, 20, 1},      // left edge exactly x1 + 6: dropped
                             {640, 100, -30, 20, 1},     // normalised 610..640: kept
                             {100, 100, 50, 50, 1}};
  std::vector<PdfLine> lines{{-50, 10, -6, 10, 1},       // right end touches x0 - 6: dropped
                             {-50, 10, -5, 10, 1}};
  ASSERT_TRUE(clip_to_page_box(items, rects, lines, kLetter, 1));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].text, "inside");
  ASSERT_EQ(rects.size(), 2u);
  // The first rect was dropped, so index 0 is the negative-width one, still stored with its own x
  // of 640 and not the normalised 610.
  EXPECT_FLOAT_EQ(rects[0].x, 640);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_FLOAT_EQ(lines[0].x2, -5);
}

TEST(PageClip, LinkKeptByItsCentre) {
  TextItem link = word("https://a", 600, 700, 30, 0);
  link.height = 10;
  EXPECT_TRUE(link_inside_box(link, kLetter));  // centre 615 <= 618
  link.x = 610;
  EXPECT_FALSE(link_inside_box(link, kLetter));  // centre 625
}

// ---- word spacing ----

TEST(SpaceGapFactor, LetterSpacedTextsLoseTheirSpaces) {
  // Five texts have at least three bytes after trimming, and four of them are letter-spaced, which
  // meets the half rule; "x" is too short to count, and "word" counts but is not spaced.
  std::vector<TextItem> items{word("H e l l o", 0, 700), word("W o r l d", 0, 680), word("a b c", 0, 660),
                              word("T i t l e", 0, 640), word("x", 0, 620), word("word", 0, 600)};
  // Every item starts at x 0 and is 30 wide, so each gap works out to -3 font sizes and is
  // discarded, which leaves no gaps at all.
  float factor = page_space_gap_factor(items);
  EXPECT_FLOAT_EQ(factor, 0.1f);  // too few gaps for a median
  EXPECT_EQ(items[0].text, "Hello");
  EXPECT_EQ(items[2].text, "abc");
  EXPECT_EQ(items[3].text, "Title");
  EXPECT_EQ(items[4].text, "x");
  EXPECT_EQ(items[5].text, "word");

  // Three considered items fall below the minimum of four, so even texts that are all
  // letter-spaced keep their spaces.
  std::vector<TextItem> three{word("a b c", 0, 700), word("d e f", 0, 680), word("g h i", 0, 660)};
  page_space_gap_factor(three);
  EXPECT_EQ(three[0].text, "a b c");  // fewer than four considered items
}

// A row of one-letter items, each 6 wide at size 10; x advances by 6 + gap * 10, so each argument
// is the gap before the next letter, measured in font sizes.
std::vector<TextItem> single_characters(std::initializer_list<float> gaps_in_font_sizes) {
  std::vector<TextItem> items;
  float x = 72;
  items.push_back(word("A", x, 700, 6, 10));
  for (float gap : gaps_in_font_sizes) {
    x += 6 + gap * 10;
    items.push_back(word("B", x, 700, 6, 10));
  }
  return items;
}

TEST(SpaceGapFactor, SingleCharacterPagesUseTheMedianGap) {
  // Eleven one-character items meet the ten-item rule, but the smallest gap, 0.2, is below 0.4, so
  // the factor falls back to 0.1.
  auto tight = single_characters({0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f});
  EXPECT_FLOAT_EQ(page_space_gap_factor(tight), 0.1f);

  auto spaced = single_characters({0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f});
  // Sorted gaps 0.5 0.5 0.6 0.6 0.7 | 0.7 ...: the upper middle is 0.7.
  EXPECT_NEAR(page_space_gap_factor(spaced), 1.55f * 0.7f, 1e-4);
  // Called alone, median_gap_factor gives the same 1.085, which lies inside the 0.5..2 clamp.
  EXPECT_NEAR(median_gap_factor(spaced), 1.085f, 1e-4);

  auto cjk = spaced;
  // With a CJK character on both sides of every pair, all pairs are skipped, no gaps remain and
  // the fallback 0.1 is returned.
  for (auto& it : cjk) it.text = "\u4E2D";
  EXPECT_FLOAT_EQ(median_gap_factor(cjk), 0.1f);
}

// ---- decorations inside ruled tables ----

TEST(RuledTableDecorations, ShortCellTablesLoseUnderlines) {
  // Every item starts underlined and struck through; only the items consumed by a short-cell table
  // should lose both marks.
  std::vector<TextItem> items{word("a", 0, 0), word("b", 0, 0), word("c", 0, 0)};
  for (auto& it : items) it.underline = it.strikethrough = true;
  // Cells of this length count as long in the tables below.
  std::string long_cell(101, 'x');
  RuledTable prose{{{long_cell, "short"}, {long_cell, " "}}, {0}};   // 2 long of 3 non-blank
  RuledTable grid{{{"1", "2"}, {"3", long_cell}}, {1, 99}};          // 1 long of 4
  std::vector<RuledTable> tables{prose, grid};
  // prose keeps item 0 decorated, and grid clears item 1 while ignoring index 99, which lies past
  // the three items. Item 2 belongs to no table and keeps its marks.
  clear_decorations_in_tables(items, tables);
  EXPECT_TRUE(items[0].underline);
  EXPECT_FALSE(items[1].underline);
  EXPECT_FALSE(items[1].strikethrough);
  EXPECT_TRUE(items[2].underline);
}

// ---- whole documents ----

std::string page_object(int parent, const std::string& extra, int content) {
  // Page dictionary text that refers to the tree and content stream objects by number, uses kFont
  // as resources and splices `extra` in for boxes or annotations.
  return "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R /Resources " + kFont + " /Contents " +
         std::to_string(content) + " 0 R " + extra + " >>";
}

struct Loaded {
  // Owns the loaded document; the CMaps are collected from it after loading.
  std::unique_ptr<PdfDocument> doc;
  tounicode::FontCMaps cmaps;
};

Loaded load(const std::string& pdf) {
  auto loaded = loader::load_pdf(pdf, std::nullopt);
  EXPECT_TRUE(loaded) << loaded.error().display();
  Loaded out{std::move(loaded->document), {}};
  out.cmaps = fonts::collect_font_cmaps(*out.doc);
  return out;
}

// Item texts in output order, so whole results can be compared.
std::vector<std::string> texts(const ExtractedContent& c) {
  std::vector<std::string> out;
  for (const auto& it : c.items) out.push_back(it.text);
  return out;
}

TEST(InheritedPageBox, ShortCropBoxFallsThroughToTheParent) {
  PdfBuilder b;
  int catalog = b.reserve(), tree = b.reserve();
  int content = b.add_stream("", "BT /F1 12 Tf 72 700 Td (Hi) Tj ET");
  // The page has a three-number CropBox, and the four-number MediaBox appears only on the parent
  // tree.
  int page = b.add(page_object(tree, "/CropBox [0 0 100]", content));
  b.set(catalog, "<< /Type /Catalog /Pages 2 0 R >>");
  b.set(tree, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 /MediaBox [0 0 300 400.5] >>");
  Loaded l = load(b.build(catalog));
  objects::ObjId id{static_cast<uint32_t>(page), 0};
  // The short CropBox yields nothing rather than a partial box, and the MediaBox is found on the
  // tree by inheritance.
  EXPECT_FALSE(inherited_page_box(*l.doc, id, "CropBox"));
  auto media = inherited_page_box(*l.doc, id, "MediaBox");
  ASSERT_TRUE(media);
  EXPECT_EQ(*media, (std::vector<float>{0, 0, 300, 400.5f}));
}

TEST(ExtractPages, ClipsToTheCropBoxAndDropsLinksOutsideIt) {
  std::string content = "BT /F1 10 Tf 72 700 Td (Inside text) Tj ET\n";
  // Ten "Beyond" lines at x 400, past the CropBox's right edge of 300 + 6, reach the ten-word
  // threshold, so the page is clipped.
  for (int i = 0; i < 10; ++i) content += "BT /F1 10 Tf 400 " + std::to_string(650 - 30 * i) + " Td (Beyond) Tj ET\n";
  PdfBuilder b;
  int catalog = b.reserve(), tree = b.reserve();
  int stream = b.add_stream("", content);
  // The first link's centre, x 111, lies inside the CropBox; the second's, x 425, lies outside and
  // is dropped because the page was clipped. The second link has no /S entry and is still read as
  // a URI link.
  std::string annots =
      "/Annots [<< /Type /Annot /Subtype /Link /Rect [72 690 150 712] /A << /S /URI /URI (https://in.example) >> >> "
      "<< /Subtype /Link /Rect [400 500 450 520] /A << /URI (https://out.example) >> >>]";
  int page = b.add(page_object(tree, "/MediaBox [0 0 612 792] /CropBox [0 0 300 792] " + annots, stream));
  b.set(catalog, "<< /Type /Catalog /Pages 2 0 R >>");
  b.set(tree, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  Loaded l = load(b.build(catalog));
  auto out = extract_pages(*l.doc, l.cmaps, std::nullopt, false, std::nullopt);
  ASSERT_TRUE(out) << out.error().display();
  // Against the MediaBox alone the Beyond words would stay inside, so their absence shows that the
  // CropBox is used; the kept link follows the page's text.
  EXPECT_EQ(texts(*out), (std::vector<std::string>{"Inside text", "https://in.example"}));
  EXPECT_EQ(out->items[1].kind.link_url(), "https://in.example");
}

TEST(ExtractPages, TurnedPagesAreNeverClipped) {
  // Vertical text: the interpreter turns the page a quarter, so every item lands at a
  // negative y, outside the page box.
  std::string content;
  // Twelve items, more than the ten that would otherwise cause clipping.
  for (int i = 0; i < 12; ++i) content += "BT /F1 10 Tf 0 1 -1 0 " + std::to_string(100 + 30 * i) + " 100 Tm (Sideways) Tj ET\n";
  Loaded l = load(testpdf::pdf_with_pages({{content, kFont}}));
  auto out = extract_pages(*l.doc, l.cmaps, std::nullopt, false, std::nullopt);
  ASSERT_TRUE(out);
  // All twelve survive, even though they lie outside the page box.
  ASSERT_EQ(out->items.size(), 12u);
  EXPECT_LT(out->items[0].y, 0);
}

// Three pages; page 2's content has a filter that cannot decode.
std::string pdf_with_broken_page_two() {
  PdfBuilder b;
  int catalog = b.reserve(), tree = b.reserve();
  std::string kids;
  for (int p = 1; p <= 3; ++p) {
    // Page 2's stream declares Flate compression but holds plain text, so it cannot be decoded.
    int content = p == 2 ? b.add_stream("/Filter /FlateDecode", "this is not deflate data")
                         : b.add_stream("", "BT /F1 12 Tf 72 700 Td (Page " + std::to_string(p) + ") Tj ET");
    kids += std::to_string(b.add(page_object(tree, "/MediaBox [0 0 612 792]", content))) + " 0 R ";
  }
  b.set(catalog, "<< /Type /Catalog /Pages 2 0 R >>");
  b.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count 3 >>");
  return b.build(catalog);
}

TEST(ExtractPages, AnUndecodablePageIsLeftEmpty) {
  Loaded l = load(pdf_with_broken_page_two());
  // The loop runs with no required pages and with page 2 required, and extract_pages returns an
  // error for a failed page in both cases. Success here therefore means the undecodable stream did
  // not come back as an interpreter error.
  for (const auto& required : {std::optional<PageSet>{}, std::optional<PageSet>{PageSet{2}}}) {
    std::vector<std::string> logged;
    // The sink takes Warn and above; extract_pages writes its own skip line at Debug level, so the
    // single captured message is not that line.
    log::set_sink([&](log::Level, std::string_view, std::string_view m) { logged.emplace_back(m); }, log::Level::Warn);
    auto out = extract_pages(*l.doc, l.cmaps, std::nullopt, false, required);
    // The sink captures `logged`, which dies at the end of each iteration, so the sink is removed
    // before any assertion can return.
    log::set_sink({}, log::Level::Off);
    ASSERT_TRUE(out) << out.error().display();
    EXPECT_EQ(texts(*out), (std::vector<std::string>{"Page 1", "Page 3"}));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(logged[0].starts_with("page 2: skipping extraction")) << logged[0];
  }

  // A filter that is present but empty selects no page, so no items and no per-page entries
  // appear.
  auto none = extract_pages(*l.doc, l.cmaps, PageSet{}, false, std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->items.empty() && none->rects.empty() && none->lines.empty());
  EXPECT_TRUE(none->space_factors.empty() && none->gid_encoded_pages.empty());
}

// Pages with body text and a running footer ending in the page number; page `broken`
// cannot decode.
std::string numbered_pages(int count, int broken) {
  PdfBuilder b;
  int catalog = b.reserve(), tree = b.reserve();
  std::string kids;
  for (int p = 1; p <= count; ++p) {
    // Every page repeats the same footer at y 40, "Quarterly Report" followed by the page number
    // in a smaller size.
    std::string text = "BT /F1 11 Tf 72 700 Td (Body of page " + std::to_string(p) + " with some words) Tj ET " +
                       "BT /F1 10 Tf 72 40 Td (Quarterly Report) Tj ET BT /F1 7 Tf 160 40 Td (" + std::to_string(p) + ") Tj ET";
    int content = p == broken ? b.add_stream("/Filter /FlateDecode", "garbage") : b.add_stream("", text);
    kids += std::to_string(b.add(page_object(tree, "/MediaBox [0 0 612 792]", content))) + " 0 R ";
  }
  b.set(catalog, "<< /Type /Catalog /Pages 2 0 R >>");
  b.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(count) + " >>");
  return b.build(catalog);
}

TEST(ExtractDocument, SubsetWithPageNumbersBringsTheOtherPagesAsContext) {
  Loaded l = load(numbered_pages(6, 5));
  // Page 3 is the only target, and page 5 cannot be decoded.
  auto out = extract_document(*l.doc, l.cmaps, PageSet{3}, false);
  ASSERT_TRUE(out) << out.error().display();
  std::vector<uint32_t> pages;
  for (const auto& it : out->items) {
    // Collapses runs of equal page numbers into the order in which pages appear.
    if (pages.empty() || pages.back() != it.page) pages.push_back(it.page);
  }
  // Targets first, then the context pages in order; the broken context page has no text.
  EXPECT_EQ(pages, (std::vector<uint32_t>{3, 1, 2, 4, 6}));

  // With no subset the pages are read in order, so the last item comes from page 6.
  auto whole = extract_document(*l.doc, l.cmaps, std::nullopt, false);
  ASSERT_TRUE(whole) << whole.error().display();
  EXPECT_EQ(whole->items.back().page, 6u);
  // An empty subset yields no items, so no context pages are added after it.
  auto empty = extract_document(*l.doc, l.cmaps, PageSet{}, false);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->items.empty());
}

TEST(ExtractDocument, SubsetWithoutFurnitureStaysASinglePass) {
  PdfBuilder b;
  Loaded l = load(testpdf::pdf_with_pages({{"BT /F1 12 Tf 72 700 Td (One) Tj ET", kFont},
                                           {"BT /F1 12 Tf 72 700 Td (Two) Tj ET", kFont}}));
  auto out = extract_document(*l.doc, l.cmaps, PageSet{2}, false);
  ASSERT_TRUE(out);
  // These pages have no numbered footer, so page 1 is not added as context.
  EXPECT_EQ(texts(*out), std::vector<std::string>{"Two"});
}

// ---- annotations ----

TEST(LinkAnnotations, OnlyUriActionsWithARect) {
  PdfBuilder b;
  int catalog = b.reserve(), tree = b.reserve();
  int content = b.add_stream("", "");
  // An indirect Link with a reversed Rect; the assertions below show the item keeps x0 and y0,
  // with width x1 - x0 = -50 and height y1 - y0 = -20, unnormalised.
  int shared = b.add("<< /Subtype /Link /Rect [100 200 50 180] /A << /S /URI /URI (https://a.example) >> >>");
  // Of these entries only the one with no subtype yields an item: the Widget, the Link with only a
  // /Dest, the Link without a /Rect and the bare integer 42 give nothing.
  std::string annots = "/Annots [" + std::to_string(shared) + " 0 R " +
                       "<< /Subtype /Widget /Rect [0 0 10 10] /A << /URI (https://widget.example) >> >> "
                       "<< /Rect [1 2 3 4] /A << /URI (https://nosubtype.example) >> >> "
                       "<< /Subtype /Link /Rect [1 2 3 4] /Dest [3 0 R /Fit] >> "
                       "<< /Subtype /Link /A << /URI (https://norect.example) >> >> 42]";
  int page = b.add(page_object(tree, "/MediaBox [0 0 612 792] " + annots, content));
  b.set(catalog, "<< /Type /Catalog /Pages 2 0 R >>");
  b.set(tree, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
  Loaded l = load(b.build(catalog));
  // Page number 7 is passed in and copied onto each link item.
  auto links = read_link_annotations(*l.doc, objects::ObjId{static_cast<uint32_t>(page), 0}, 7);
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].text, "https://a.example");
  EXPECT_EQ(links[0].kind, ItemKind::link("https://a.example"));
  EXPECT_EQ(links[0].page, 7u);
  EXPECT_FLOAT_EQ(links[0].x, 100);
  EXPECT_FLOAT_EQ(links[0].y, 200);
  EXPECT_FLOAT_EQ(links[0].width, -50);
  EXPECT_FLOAT_EQ(links[0].height, -20);
  EXPECT_EQ(links[1].text, "https://nosubtype.example");
}

TEST(FormFields, ValuesWithQualifiedNamesAndPlacement) {
  PdfBuilder b;
  int catalog = b.reserve(), tree = b.reserve();
  int p1 = b.reserve(), p2 = b.reserve();
  int address = b.reserve(), city = b.reserve(), nameless = b.reserve(), agree = b.reserve(), off = b.reserve(),
      radio = b.reserve(), list = b.reserve(), empty = b.reserve(), sig = b.reserve(), untyped = b.reserve(),
      novalue = b.reserve(), parent_with_value = b.reserve(), kid = b.reserve(), utf16 = b.reserve();
  auto ref = [](int n) { return std::to_string(n) + " 0 R"; };
  // address lists itself among its kids; the expected list holds the address entry once, so the
  // walk does not repeat it.
  b.set(address, "<< /FT /Tx /T (address) /Kids [" + ref(city) + " " + ref(nameless) + " " + ref(address) + "] >>");
  // city names page 2 through /P and has a reversed Rect, which the placement checks below use.
  b.set(city, "<< /T (city) /V (Lyon) /Rect [100 200 50 180] /P " + ref(p2) + " >>");
  b.set(nameless, "<< /V (no name) >>");
  // The /1 button value is reported as Yes, and the field lands on page 2 because that page's
  // /Annots lists it.
  b.set(agree, "<< /FT /Btn /T (agree) /V /1 >>");
  b.set(off, "<< /FT /Btn /T (off) /V /Off >>");
  b.set(radio, "<< /FT /Btn /T (radio) /V /Choice2 >>");
  b.set(list, "<< /FT /Ch /T (list) /V [(a) (b) 7] >>");
  b.set(empty, "<< /FT /Tx /T (empty) /V () >>");
  b.set(sig, "<< /FT /Sig /T (sig) /V (signed) >>");
  b.set(untyped, "<< /T (untyped) /V (value) >>");
  b.set(novalue, "<< /FT /Tx /T (novalue) >>");
  // The parent's own value is not reported; its kid has no /FT, inherits Tx and is named
  // parent.kid.
  b.set(parent_with_value, "<< /FT /Tx /T (parent) /V (own) /Kids [" + ref(kid) + "] >>");
  b.set(kid, "<< /T (kid) /V (inherited type) >>");
  // A hex string that starts with the FEFF mark; it comes out as the accented text at the end of
  // the expected list.
  b.set(utf16, "<< /FT /Tx /T (name) /V <FEFF00C9007400E9> >>");
  int content = b.add_stream("", "");
  b.set(p1, page_object(tree, "/MediaBox [0 0 612 792]", content));
  b.set(p2, page_object(tree, "/MediaBox [0 0 612 792] /Annots [" + ref(agree) + "]", content));
  b.set(catalog, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + ref(address) + " " + ref(agree) + " " +
                     ref(off) + " " + ref(radio) + " " + ref(list) + " " + ref(empty) + " " + ref(sig) + " " +
                     ref(untyped) + " " + ref(novalue) + " " + ref(parent_with_value) + " " + ref(utf16) + "] >> >>");
  b.set(tree, "<< /Type /Pages /Kids [" + ref(p1) + " " + ref(p2) + "] /Count 2 >>");
  Loaded l = load(b.build(catalog));

  auto all = extract_pages(*l.doc, l.cmaps, std::nullopt, false, std::nullopt);
  ASSERT_TRUE(all);
  std::vector<std::pair<std::string, uint32_t>> got;
  for (const auto& it : all->items) {
    EXPECT_TRUE(it.kind.is_form_field());
    got.emplace_back(it.text, it.page);
  }
  // Left out are the Off button, the empty and missing values, the signature and the field with no
  // type of its own or inherited; the list drops its number 7. Fields that have no /P and appear
  // in no page's /Annots come out on page 1 here.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, uint32_t>>{{"address.city: Lyon", 2},
                                                                 {"address: no name", 1},
                                                                 {"agree: Yes", 2},
                                                                 {"radio: Choice2", 1},
                                                                 {"list: a, b", 1},
                                                                 {"parent.kid: inherited type", 1},
                                                                 {"name: \u00C9t\u00E9", 1}}));
  const TextItem& lyon = all->items[0];
  // The reversed Rect [100 200 50 180] is reported with x 100, the lower y of 180 and positive
  // sizes of 50 and 20.
  EXPECT_FLOAT_EQ(lyon.x, 100);
  EXPECT_FLOAT_EQ(lyon.y, 180);
  EXPECT_FLOAT_EQ(lyon.width, 50);
  EXPECT_FLOAT_EQ(lyon.height, 20);

  auto page_one = extract_pages(*l.doc, l.cmaps, PageSet{1}, false, std::nullopt);
  ASSERT_TRUE(page_one);
  // The filter drops only the two page-2 fields, leaving five of the seven.
  EXPECT_EQ(page_one->items.size(), 5u);
}

}  // namespace
}  // namespace pagewright::extractor

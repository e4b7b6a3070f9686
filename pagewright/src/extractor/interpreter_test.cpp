#include "extractor/interpreter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "loader/document.h"
#include "testsupport/pdf_builder.h"

namespace pagewright::extractor {
namespace {

using testpdf::PdfBuilder;

const char* kHelvetica =
    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> "
    "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >> >> >>";

struct Run {
  std::unique_ptr<PdfDocument> doc;
  PageContent page;
  FormBudget budget;
};

Run run_pdf(const std::string& pdf, FormBudget budget = {}, bool include_invisible = false) {
  auto loaded = loader::load_pdf(pdf, std::nullopt);
  EXPECT_TRUE(loaded) << loaded.error().display();
  Run r;
  r.doc = std::move(loaded->document);
  r.budget = budget;
  tounicode::FontCMaps cmaps = fonts::collect_font_cmaps(*r.doc);
  FontCache font_cache;
  auto content = run_content_stream(*r.doc, 0, 1, cmaps, include_invisible, font_cache, r.budget);
  EXPECT_TRUE(content) << content.error().display();
  if (content) r.page = std::move(*content);
  return r;
}

Run run_page(const std::string& content, const char* resources = kHelvetica, bool include_invisible = false) {
  return run_pdf(testpdf::pdf_with_pages({{content, resources}}), {}, include_invisible);
}

TEST(Interpreter, TjItemPositionSizeAndWidth) {
  auto r = run_page("BT /F1 10 Tf 2 0 0 2 100 700 Tm (Hello) Tj ET");
  ASSERT_EQ(r.page.items.size(), 1u);
  const TextItem& it = r.page.items[0];
  EXPECT_EQ(it.text, "Hello");
  EXPECT_EQ(it.font, "F1");
  EXPECT_FLOAT_EQ(it.x, 100);
  EXPECT_FLOAT_EQ(it.y, 700);
  EXPECT_FLOAT_EQ(it.font_size, 20);
  EXPECT_FLOAT_EQ(it.height, 20);
  // Helvetica: H 722 e 556 l 222 l 222 o 556 = 2278 thousandths at size 10, doubled.
  EXPECT_NEAR(it.width, 45.56f, 0.01f);
  EXPECT_EQ(it.page, 1u);
  EXPECT_FALSE(it.mcid);
  EXPECT_TRUE(it.kind.is_text());
}

TEST(Interpreter, TjArraySplitsAtWideGaps) {
  auto joined = run_page("BT /F1 10 Tf 50 700 Td [(Hello) -250 (World)] TJ ET");
  ASSERT_EQ(joined.page.items.size(), 1u);
  EXPECT_EQ(joined.page.items[0].text, "Hello World");
  // A gap beyond half the size also survives the end-of-page run merge.
  auto split = run_page("BT /F1 10 Tf 50 700 Td [(Col1) -1000 (Col2)] TJ ET");
  ASSERT_EQ(split.page.items.size(), 2u);
  EXPECT_EQ(split.page.items[0].text, "Col1");
  EXPECT_EQ(split.page.items[1].text, "Col2");
  EXPECT_NEAR(split.page.items[1].x - (split.page.items[0].x + split.page.items[0].width), 10.0f, 0.01f);
}

TEST(Interpreter, RenderModeAndVisibility) {
  EXPECT_EQ(run_page("3 Tr BT /F1 10 Tf 50 700 Td (seen) Tj ET").page.items.size(), 1u);
  auto hidden = run_page("BT 3 Tr /F1 10 Tf 50 700 Td (hidden) Tj ET");
  EXPECT_TRUE(hidden.page.items.empty());
  EXPECT_TRUE(hidden.page.invisible_text);
  EXPECT_EQ(run_page("BT 3 Tr /F1 10 Tf 50 700 Td (hidden) Tj ET", kHelvetica, true).page.items.size(), 1u);
}

TEST(Interpreter, GraphicsStateStackRestoresFontAndMatrix) {
  auto r = run_page("Q BT /F1 10 Tf 50 700 Td q /F2 20 Tf 2 0 0 2 0 0 cm Q (a) Tj ET");
  ASSERT_EQ(r.page.items.size(), 1u);
  EXPECT_EQ(r.page.items[0].font, "F1");
  EXPECT_FLOAT_EQ(r.page.items[0].font_size, 10);
  EXPECT_FALSE(r.page.items[0].bold);
  auto bold = run_page("BT /F2 10 Tf 50 700 Td (b) Tj ET");
  EXPECT_TRUE(bold.page.items.at(0).bold);
}

TEST(Interpreter, NextLineUsesLeadingOrSize) {
  auto r = run_page("BT /F1 10 Tf 50 700 Td T* (a) Tj 20 TL T* (b) Tj ET");
  ASSERT_EQ(r.page.items.size(), 2u);
  EXPECT_FLOAT_EQ(r.page.items[0].y, 688);
  EXPECT_FLOAT_EQ(r.page.items[1].y, 668);
}

TEST(Interpreter, MarkedContentMcidAndActualText) {
  auto r = run_page(
      "BT /F1 10 Tf 50 700 Td /P <</MCID 3>> BDC (x) Tj EMC 0 -20 Td (y) Tj "
      "0 -20 Td /Span <</ActualText (fi)>> BDC [(f) 20 (i)] TJ EMC ET EMC");
  ASSERT_EQ(r.page.items.size(), 3u);
  EXPECT_EQ(r.page.items[0].text, "x");
  EXPECT_EQ(r.page.items[0].mcid, 3);
  EXPECT_FALSE(r.page.items[1].mcid);
  EXPECT_EQ(r.page.items[2].text, "fi");
  EXPECT_FLOAT_EQ(r.page.items[2].x, 50);
  EXPECT_FLOAT_EQ(r.page.items[2].y, 660);
}

// ActualText stands for the glyphs it spans, unless it holds nothing but replacement and
// control characters: then the glyphs read as themselves.
TEST(Interpreter, ActualTextReplacesGlyphsUnlessItSaysNothing) {
  struct Case {
    const char* name;
    const char* actual_text;
    const char* shown;
    std::vector<std::string> texts;
  };
  std::string junk = "<FEFF0008";
  for (int i = 0; i < 64; ++i) junk += "FFFD";
  junk += ">";
  const Case cases[] = {
      {"ligature", "(fi)", "[(f) 20 (i)]", {"fi"}},
      {"hyphen dropped", "()", "[(-)]", {}},
      {"spacing", "( )", "[(.)]", {}},
      {"letters with a replacement", "<FEFF0041FFFD>", "[(A.)]", {"A\xEF\xBF\xBD"}},
      {"leader run", junk.c_str(), "[(.......)]", {"......."}},
      {"replacement only", "<FEFFFFFD>", "[(x)]", {"x"}},
      {"control only", "<FEFF0008>", "[(ab)]", {"ab"}},
  };
  for (const Case& c : cases) {
    auto r = run_page(std::string("BT /F1 10 Tf 50 700 Td /Span <</MCID 4 /ActualText ") + c.actual_text + ">> BDC " +
                      c.shown + " TJ EMC ET");
    std::vector<std::string> texts;
    for (const TextItem& item : r.page.items) {
      texts.push_back(item.text);
      EXPECT_EQ(item.mcid, 4) << c.name;
      EXPECT_FLOAT_EQ(item.x, 50) << c.name;
    }
    EXPECT_EQ(texts, c.texts) << c.name;
  }
}

// On a page set sideways the ActualText of text run up the page is turned upright with the
// rest, and is as long as the glyphs it stands for.
TEST(Interpreter, ActualTextOnATurnedPageIsUprightAndAsLongAsItsGlyphs) {
  auto r = run_page(
      "BT /F1 1 Tf 0 10 -10 0 300 100 Tm (Total) Tj ET "
      "BT /F1 1 Tf 0 10 -10 0 300 200 Tm /Span <</ActualText (fi)>> BDC (fi) Tj EMC ET");
  ASSERT_TRUE(r.page.rotated);
  ASSERT_EQ(r.page.items.size(), 2u);
  const TextItem& fi = r.page.items[1];
  EXPECT_EQ(fi.text, "fi");
  EXPECT_FALSE(fi.rotated);
  EXPECT_FALSE(r.page.items[0].rotated);
  EXPECT_FLOAT_EQ(fi.x, 200);
  EXPECT_FLOAT_EQ(fi.y, r.page.items[0].y);
  // Helvetica f 278 and i 222 thousandths at size 10.
  EXPECT_NEAR(fi.width, 5.0f, 0.01f);
}

TEST(Interpreter, PathsBecomeLinesAndRectangles) {
  auto stroke = run_page("2 0 0 2 0 0 cm 10 10 m 100 10 l S");
  ASSERT_EQ(stroke.page.lines.size(), 1u);
  EXPECT_FLOAT_EQ(stroke.page.lines[0].x2, 200);
  EXPECT_TRUE(run_page("10 10 m 100 10 l 100 20 l 10 20 l h S").page.lines.empty());
  auto fill = run_page("10 10 m 100 10 l 100 20 l 10 20 l f");
  ASSERT_EQ(fill.page.rects.size(), 1u);
  EXPECT_FLOAT_EQ(fill.page.rects[0].width, 90);
  EXPECT_FLOAT_EQ(fill.page.rects[0].height, 10);
  EXPECT_TRUE(run_page("10 10 m 100 10 l 100 11 l 10 11 l 10 10 l 12 40 l f").page.rects.empty());
  auto re = run_page("0 0 100 50 re W n");
  ASSERT_EQ(re.page.rects.size(), 1u);
  EXPECT_FLOAT_EQ(re.page.rects[0].height, 50);
  EXPECT_TRUE(run_page("10 10 m 100 12 l 101 30 l 8 20 l f").page.rects.empty());
}

// Some producers fill a rule's outline point by point, one subpath per rule or several in one
// fill, closed or not: each thin upright bar is a rule; a shape of more corners or a fat box
// is none.
TEST(Interpreter, RulesFilledAsOutlinesAreRectangles) {
  auto r = run_page("200 700 m 500 700 l 500 700.5 l 200 700.5 l h f "       // a row rule, closed
                    "200 680 m 500 680 l 500 680.4 l 200 680.4 l f "          // left open
                    "300 600 m 300.5 600 l 300.5 660 l 300 660 l h "          // two column rules
                    "400 600 m 400 660 l 400.5 660 l 400.5 600 l f* "         // in one fill
                    "10 10 m 100 10 l 100 11 l 50 12 l 10 11 l f");          // five corners
  std::vector<PdfRect> rects = r.page.rects;
  std::sort(rects.begin(), rects.end(), [](const PdfRect& a, const PdfRect& b) { return a.y > b.y || (a.y == b.y && a.x < b.x); });
  ASSERT_EQ(rects.size(), 4u);
  EXPECT_EQ(rects[0], (PdfRect{200, 700, 300, 0.5f, 1}));
  EXPECT_NEAR(rects[1].y, 680, 1e-3);
  EXPECT_NEAR(rects[1].height, 0.4f, 1e-3);
  EXPECT_EQ(rects[2], (PdfRect{300, 600, 0.5f, 60, 1}));
  EXPECT_EQ(rects[3], (PdfRect{400, 600, 0.5f, 60, 1}));
}

// Curves and filled outlines with slanted sides are shapes, kept as their boxes; rectangles,
// upright polygons and stroked polylines are not.
TEST(Interpreter, CurvedAndSlantedOutlinesAreShapes) {
  auto circle = run_page("2 0 0 2 0 0 cm 10 10 m 20 10 30 20 30 30 c 20 40 10 30 v h f");
  ASSERT_EQ(circle.page.shapes.size(), 1u);
  EXPECT_FLOAT_EQ(circle.page.shapes[0].x, 20);
  EXPECT_FLOAT_EQ(circle.page.shapes[0].y, 20);
  EXPECT_FLOAT_EQ(circle.page.shapes[0].width, 40);
  EXPECT_FLOAT_EQ(circle.page.shapes[0].height, 60);
  EXPECT_EQ(run_page("100 100 m 110 110 l 120 100 l h f").page.shapes.size(), 1u);
  for (const char* none : {"10 10 m 100 10 l 100 20 l 10 20 l f", "10 10 m 50 10 l 50 30 l 30 30 l 30 50 l 10 50 l h f",
                           "100 100 m 110 110 l 120 100 l S", "0 0 100 50 re f", "10 10 m 20 10 30 20 30 30 c n"})
    EXPECT_TRUE(run_page(none).page.shapes.empty()) << none;
  // A path goes on from a curve's end point, not from where the curve began.
  auto on = run_page("10 10 m 50 10 60 20 60 50 c 60 100 l S");
  ASSERT_EQ(on.page.lines.size(), 1u);
  EXPECT_FLOAT_EQ(on.page.lines[0].x1, 60);
  EXPECT_FLOAT_EQ(on.page.lines[0].y1, 50);
  EXPECT_EQ(on.page.shapes.size(), 1u);
}

TEST(Interpreter, ClipRectanglesWhenNoRectangleOperators) {
  std::string clips;
  for (int i = 0; i < 5; ++i) {
    std::string y = std::to_string(100 + 30 * i), y2 = std::to_string(120 + 30 * i);
    clips += "10 " + y + " m 200 " + y + " l 200 " + y2 + " l 10 " + y2 + " l h W n ";
  }
  clips += "10 10 m 100 10 l 100 20 l 10 20 l f ";
  auto r = run_page(clips);
  EXPECT_EQ(r.page.rects.size(), 5u);  // five clip rectangles win over one fill
}

std::string word_at(int x, int y, const std::string& text) {
  return "BT /F1 10 Tf " + std::to_string(x) + " " + std::to_string(y) + " Td (" + text + ") Tj ET ";
}

// Text wholly outside the clip in effect is hidden from a reader; anything touching it stays.
TEST(Interpreter, TextOutsideTheClipIsDropped) {
  const std::string clip = "q 100 600 200 100 re W n ";
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"outside on every side",
       clip + word_at(150, 650, "inside") + word_at(400, 650, "right") + word_at(20, 650, "left") +
           word_at(150, 300, "below") + word_at(150, 720, "above"),
       {"inside"}},
      {"over the edge", clip + word_at(290, 650, "edge") + word_at(150, 598, "low"), {"edge", "low"}},
      {"restored by Q", clip + "Q " + word_at(400, 650, "after"), {"after"}},
      {"nested clips intersect", clip + "250 0 300 800 re W n " + word_at(150, 650, "first") + word_at(260, 650, "both"),
       {"both"}},
      {"unreadable path clips nothing", "q 100 600 /x 100 re W n " + word_at(400, 650, "kept"), {"kept"}},
      {"curve bounded by its control points",
       "q 100 600 m 100 700 300 700 300 600 c h W n " + word_at(150, 680, "arch") + word_at(150, 400, "under"),
       {"arch"}},
      {"clip under a scaled matrix",
       "q 2 0 0 2 0 0 cm 50 300 100 50 re W n 0.5 0 0 0.5 0 0 cm " + word_at(150, 650, "scaled") +
           word_at(150, 200, "gone"),
       {"scaled"}},
      {"pieces of a TJ array", clip + "BT /F1 10 Tf 150 650 Td [(near) -20000 (far)] TJ ET", {"near"}},
  };
  for (const Case& c : cases) {
    auto r = run_page(c.content);
    std::vector<std::string> texts;
    for (const auto& item : r.page.items) texts.push_back(item.text);
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, c.kept) << c.name;
  }
}

TEST(Interpreter, ImagesAndUnderlines) {
  const char* res =
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> /XObject << /Im1 4 0 R >> >>";
  PdfBuilder b;
  int catalog = b.reserve(), pages = b.reserve(), page = b.reserve();
  int image = b.add_stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8", "\x80");
  ASSERT_EQ(image, 4);
  int content = b.add_stream("", "q 200 0 0 100 50 600 cm /Im1 Do Q BT /F1 10 Tf 50 500 Td (under) Tj ET 50 498.5 30 0.5 re f");
  b.set(catalog, "<< /Type /Catalog /Pages 2 0 R >>");
  b.set(pages, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.set(page, std::string("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources ") + res +
                  " /Contents " + std::to_string(content) + " 0 R >>");
  auto r = run_pdf(b.build(catalog));
  ASSERT_EQ(r.page.items.size(), 2u);
  const TextItem& img = r.page.items[0];
  EXPECT_TRUE(img.kind.is_image());
  EXPECT_EQ(img.text, "[Image: Im1]");
  EXPECT_FLOAT_EQ(img.x, 50);
  EXPECT_FLOAT_EQ(img.y, 600);
  EXPECT_FLOAT_EQ(img.width, 200);
  EXPECT_FLOAT_EQ(img.height, 100);
  EXPECT_TRUE(r.page.items[1].underline);
}

TEST(Interpreter, RotatedPageIsTurned) {
  auto r = run_page("BT /F1 10 Tf 0 1 -1 0 100 100 Tm (up) Tj 0 1 -1 0 120 100 Tm (again) Tj ET");
  EXPECT_TRUE(r.page.rotated);
  auto flat = run_page(
      "BT /F1 10 Tf 0 1 -1 0 100 100 Tm (up) Tj 1 0 0 1 50 700 Tm (a) Tj 1 0 0 1 50 680 Tm (b) Tj "
      "1 0 0 1 50 660 Tm (c) Tj 1 0 0 1 50 640 Tm (d) Tj ET");
  EXPECT_FALSE(flat.page.rotated);
}

std::string page_text(const PageContent& page) {
  std::string text;
  for (const TextItem& item : page.items) text += (text.empty() ? "" : "|") + item.text;
  return text;
}

// A page set sideways (shown turned by 90 or 270 degrees) is turned upright: its lines run up
// or down the page, in pieces as dvips places them; each line must read left to right.
TEST(Interpreter, SidewaysLinesReadInOrderWhicheverWayTheyRun) {
  // Helvetica at 10: "Hea" is 18.34 long, "vy" 10, "Mesons In A" 55.58, a space 2.78.
  const std::string pieces = "(Hea) Tj 18.34 0 Td (vy) Tj 12.78 0 Td (Mesons In A) Tj 58.36 0 Td (Model) Tj ";
  struct Case {
    const char* name;
    std::string matrix;
  } cases[] = {
      {"running up", "0 1 -1 0 300 100 Tm "},
      {"running down", "0 -1 1 0 300 700 Tm "},
  };
  for (const Case& c : cases) {
    auto r = run_page("BT /F1 10 Tf " + c.matrix + pieces + "ET BT /F1 10 Tf " + c.matrix + "0 -14 Td (Second line) Tj ET");
    EXPECT_TRUE(r.page.rotated) << c.name;
    EXPECT_EQ(page_text(r.page), "Heavy Mesons In A Model|Second line") << c.name;
  }
}

// Words of a sideways line keep their lengths once turned: the blank drawn between two of them
// in a tiny font leaves a gap a third of an em wide, not one hidden under an estimated width.
TEST(Interpreter, SidewaysWordsKeepTheirLengths) {
  const char* res =
      "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >> "
      "/F2 << /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >> >> >>";
  auto r = run_page(
      "BT /F1 1 Tf 0 8 -8 0 300 100 Tm (Saint) Tj /F2 1 Tf 0 1 -1 0 300 118.23 Tm ( ) Tj "
      "/F1 1 Tf 0 8 -8 0 300 120.1 Tm (Paul) Tj ET "
      "BT /F1 1 Tf 0 8 -8 0 320 100 Tm (Public Schools) Tj ET",
      res);
  EXPECT_TRUE(r.page.rotated);
  EXPECT_EQ(page_text(r.page), "Saint Paul|Public Schools");
}

TEST(Interpreter, OperationLimit) {
  std::string exact;
  exact.reserve(2'000'000);
  for (int i = 0; i < 1'000'000; ++i) exact += "n\n";
  auto at_limit = run_page(exact + "BT /F1 10 Tf 50 700 Td");  // 1,000,003 operators
  EXPECT_TRUE(at_limit.page.items.empty());
  auto within = run_page(exact.substr(0, exact.size() - 8) + "BT /F1 10 Tf (a) Tj ET");  // 999,996 + 4
  EXPECT_EQ(within.page.items.size(), 1u);
}

TEST(Interpreter, UnreadableContentIsAnEmptyPage) {
  auto loaded = loader::load_pdf(testpdf::pdf_with_pages({{"BT [(a) Tj ET", kHelvetica}}), std::nullopt);
  ASSERT_TRUE(loaded);
  tounicode::FontCMaps cmaps;
  FontCache font_cache;
  FormBudget budget;
  auto r = run_content_stream(*loaded->document, 0, 1, cmaps, false, font_cache, budget);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_TRUE(r->items.empty());
}

}  // namespace
}  // namespace pagewright::extractor

namespace pagewright::extractor {
namespace {

TEST(InterpreterOperands, OddOperandsKeepOrDefaultTheState) {
  // A non-numeric size keeps 12; a non-name font keeps the previous font.
  auto r = run_page("BT /F1 /x Tf 50 700 Td (a) Tj 5 10 Tf 0 -20 Td (b) Tj ET");
  ASSERT_EQ(r.page.items.size(), 2u);
  EXPECT_FLOAT_EQ(r.page.items[0].font_size, 12);
  EXPECT_EQ(r.page.items[1].font, "F1");
  EXPECT_FLOAT_EQ(r.page.items[1].font_size, 10);
}

TEST(InterpreterOperands, RiseAndQuoteOutsideTextObjects) {
  auto rise = run_page("BT /F1 10 Tf 50 700 Td 3 Ts (up) Tj ET");
  ASSERT_EQ(rise.page.items.size(), 1u);
  EXPECT_FLOAT_EQ(rise.page.items[0].y, 703);
  auto quote = run_page("/F1 10 Tf 14 TL (line) '");
  ASSERT_EQ(quote.page.items.size(), 1u);
  EXPECT_FLOAT_EQ(quote.page.items[0].y, -14);
  EXPECT_TRUE(run_page("(outside) Tj").page.items.empty());
}

TEST(InterpreterOperands, BlankShowStillAdvances) {
  // A show whose text is blank makes no item but moves the position by its width.
  auto r = run_page("BT /F1 10 Tf 50 700 Td (   ) Tj (x) Tj ET");
  ASSERT_EQ(r.page.items.size(), 1u);
  EXPECT_NEAR(r.page.items[0].x, 50 + 3 * 2.78f, 0.01f);
}

}  // namespace
}  // namespace pagewright::extractor

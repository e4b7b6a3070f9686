#include <gtest/gtest.h>

#include <algorithm>

#include "extractor/interpreter.h"
#include "loader/document.h"
#include "testsupport/pdf_builder.h"

namespace pagewright::extractor {
namespace {

using testpdf::PdfBuilder;

const std::string kFont = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

// A one-page document whose page paints forms; `forms` are (name, stream dict entries, content).
struct FormDoc {
  PdfBuilder b;
  int font = 0;
  std::string xobjects;

  FormDoc() { font = b.add(kFont); }
  int form(const std::string& entries, const std::string& content) {
    return b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] " + entries, content);
  }
  std::string font_resources() const { return "/Font << /F1 " + std::to_string(font) + " 0 R >>"; }
  std::string build(const std::string& page_content, const std::string& page_xobjects) {
    int content = b.add_stream("", page_content);
    int catalog = b.reserve(), pages = b.reserve();
    int page = b.add("<< /Type /Page /Parent " + std::to_string(pages) + " 0 R /MediaBox [0 0 612 792] /Resources << " +
                     font_resources() + " /XObject << " + page_xobjects + " >> >> /Contents " +
                     std::to_string(content) + " 0 R >>");
    b.set(catalog, "<< /Type /Catalog /Pages " + std::to_string(pages) + " 0 R >>");
    b.set(pages, "<< /Type /Pages /Kids [" + std::to_string(page) + " 0 R] /Count 1 >>");
    return b.build(catalog);
  }
};

PageContent run(const std::string& pdf, FormBudget& budget) {
  auto loaded = loader::load_pdf(pdf, std::nullopt);
  EXPECT_TRUE(loaded);
  tounicode::FontCMaps cmaps;
  FontCache font_cache;
  auto r = run_content_stream(*loaded->document, 0, 1, cmaps, false, font_cache, budget);
  EXPECT_TRUE(r);
  return r ? std::move(*r) : PageContent{};
}

TEST(FormXObjects, ItemsInPaintOrderUnderTheFormMatrix) {
  FormDoc d;
  std::string res = "/Resources << " + d.font_resources() + " >>";
  int form = d.form(res + " /Matrix [2 0 0 2 100 100]", "BT /F1 10 Tf 10 10 Td (inside) Tj ET");
  FormBudget budget;
  auto page = run(d.build("BT /F1 10 Tf 50 700 Td (before) Tj ET /Fm1 Do BT /F1 10 Tf 50 100 Td (after) Tj ET",
                          "/Fm1 " + std::to_string(form) + " 0 R"),
                  budget);
  ASSERT_EQ(page.items.size(), 3u);
  // Items come back in page order (top down) after the end-of-page rework.
  EXPECT_EQ(page.items[0].text, "before");
  EXPECT_EQ(page.items[1].text, "inside");
  EXPECT_FLOAT_EQ(page.items[1].x, 120);
  EXPECT_FLOAT_EQ(page.items[1].y, 120);
  EXPECT_FLOAT_EQ(page.items[1].font_size, 20);
  EXPECT_FALSE(page.items[1].mcid);
  EXPECT_GT(page.items[1].width, 0);
}

// A graphic included as a form draws with it: its stroked segments reach the page's lines under
// the form's matrix (and the painting one), its filled shapes and curves do not.
TEST(FormXObjects, StrokedSegmentsJoinThePagesLines) {
  FormDoc d;
  int form = d.form("/Matrix [1 0 0 1 100 0]",
                    "0.5 w 10 10 m 40 30 l S "            // an edge of a tree
                    "50 50 m 60 50 l 60 60 l h S "        // a closed triangle: three sides
                    "70 70 20 10 re f "                   // a filled box: no stroke
                    "0 0 m 10 10 20 10 30 0 c S");        // a curve: no segment
  FormBudget budget;
  auto page = run(d.build("q 1 0 0 1 0 100 cm /Fm1 Do Q 5 5 m 15 5 l S", "/Fm1 " + std::to_string(form) + " 0 R"),
                  budget);
  ASSERT_EQ(page.lines.size(), 5u);
  EXPECT_EQ(page.lines[0], (PdfLine{110, 110, 140, 130, 1}));
  EXPECT_EQ(page.lines[3], (PdfLine{160, 160, 150, 150, 1}));
  EXPECT_EQ(page.lines[4], (PdfLine{5, 5, 15, 5, 1}));
}

// PostScript converters paint a table's rules as 1x1 image masks stretched into bars: painted on
// the page, in a form, or as an image XObject, each bar reaches the page's rectangles as the
// rule it draws; a picture does not. A rule filled as an outline in a form counts the same.
TEST(FormXObjects, RulesPaintedAsImagesAreRectangles) {
  const std::string mask = std::string("BI /IM true /W 1 /H 1 /BPC 1 ID ") + '\0' + " EI";
  FormDoc d;
  int picture = d.b.add_stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ImageMask true", std::string(1, '\0'));
  int form = d.form("/Matrix [1 0 0 1 0 -100] /Resources << /XObject << /Bar " + std::to_string(picture) + " 0 R >> >>",
                    "q 400 0 0 0.5 100 600 cm " + mask + " Q "       // a row rule in the form
                    "q 0.5 0 0 -14 100 600 cm " + mask + " Q "       // a column rule one row high
                    "q 0.5 0 0 30 200 600 cm /Bar Do Q "            // a column rule as an image XObject
                    "q 50 0 0 40 300 300 cm " + mask + " Q "        // a picture
                    "100 560 m 500 560 l 500 560.5 l 100 560.5 l f " // a rule filled as an outline
                    "100 540 m 500 540 l 500 550 l 100 550 l f");    // a box, no rule
  FormBudget budget;
  auto page = run(d.build("q 400 0 0 0.5 100 700 cm " + mask + " Q /Fm1 Do q 50 0 0 40 300 100 cm /Bar Do Q",
                          "/Fm1 " + std::to_string(form) + " 0 R /Bar " + std::to_string(picture) + " 0 R"),
                  budget);
  std::vector<PdfRect> rects = page.rects;
  std::sort(rects.begin(), rects.end(), [](const PdfRect& a, const PdfRect& b) { return a.y > b.y || (a.y == b.y && a.x < b.x); });
  ASSERT_EQ(rects.size(), 5u);
  EXPECT_EQ(rects[0], (PdfRect{100, 700, 400, 0.5f, 1}));
  EXPECT_EQ(rects[1], (PdfRect{100, 500, 400, 0.5f, 1}));
  EXPECT_EQ(rects[2], (PdfRect{200, 500, 0.5f, 30, 1}));
  EXPECT_EQ(rects[3], (PdfRect{100, 486, 0.5f, 14, 1}));
  EXPECT_EQ(rects[4], (PdfRect{100, 460, 400, 0.5f, 1}));
  EXPECT_TRUE(page.lines.empty());
}

TEST(FormXObjects, WhiteTextAndMissingResources) {
  FormDoc d;
  std::string res = "/Resources << " + d.font_resources() + " >>";
  int white = d.form(res, "BT /F1 10 Tf 10 600 Td 1 1 1 rg (hidden) Tj 0 g (shown) Tj ET");
  int bare = d.form("", "BT /F1 10 Tf 10 500 Td (plain) Tj ET");
  FormBudget budget;
  auto page = run(d.build("/A Do /B Do", "/A " + std::to_string(white) + " 0 R /B " + std::to_string(bare) + " 0 R"),
                  budget);
  ASSERT_EQ(page.items.size(), 2u);
  EXPECT_EQ(page.items[0].text, "shown");
  EXPECT_GT(page.items[0].x, 10);  // the white string still advanced the position
  EXPECT_EQ(page.items[1].text, "plain");
  EXPECT_FLOAT_EQ(page.items[1].width, 0);  // no font metrics without resources
}

// An included graphic cut down by its frame and by the clip at its Do: what lies wholly outside
// either is hidden; the clip at the Do reaches nested forms too.
TEST(FormXObjects, TextOutsideTheFrameOrTheClipIsDropped) {
  FormDoc d;
  const std::string res = "/Resources << " + d.font_resources() + " >>";
  int framed = d.b.add_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 50] " + res,
                              "BT /F1 10 Tf 10 10 Td (label) Tj ET BT /F1 10 Tf 70 10 Td (tail) Tj ET "
                              "BT /F1 10 Tf 300 10 Td (beyond) Tj ET BT /F1 10 Tf 10 -40 Td (under) Tj ET "
                              "q 0 0 30 50 re W n BT /F1 10 Tf 50 30 Td (cut) Tj ET Q BT /F1 10 Tf 50 30 Td (back) Tj ET");
  int outer = d.form("/Resources << /XObject << /N " + std::to_string(framed) + " 0 R >> >>", "/N Do");
  FormBudget budget;
  auto page = run(d.build("q 0 0 250 800 re W n 1 0 0 1 200 600 cm /Fm Do Q",
                          "/Fm " + std::to_string(outer) + " 0 R"),
                  budget);
  std::vector<std::string> texts;
  for (const auto& item : page.items) texts.push_back(item.text);
  std::sort(texts.begin(), texts.end());
  EXPECT_EQ(texts, (std::vector<std::string>{"back", "label"}));
}

TEST(FormXObjects, NestingStopsAtDepthFive) {
  FormDoc d;
  // Seven forms, each showing its depth and painting the next.
  std::vector<int> ids(7);
  for (int i = 6; i >= 0; --i) {
    std::string xo = i < 6 ? " /XObject << /N " + std::to_string(ids[i + 1]) + " 0 R >>" : "";
    ids[i] = d.form("/Resources << " + d.font_resources() + xo + " >>",
                    "BT /F1 10 Tf 10 " + std::to_string(700 - 20 * i) + " Td (level" + std::to_string(i) + ") Tj ET /N Do");
  }
  FormBudget budget;
  auto page = run(d.build("/N Do", "/N " + std::to_string(ids[0]) + " 0 R"), budget);
  EXPECT_EQ(page.items.size(), 6u);
  EXPECT_FALSE(budget.truncated);
}

TEST(FormXObjects, BudgetTruncatesAndRepeatedPaintsMatch) {
  FormDoc d;
  int form = d.form("/Resources << " + d.font_resources() + " >>", "BT /F1 10 Tf 10 10 Td (x) Tj ET");
  std::string paints;
  for (int i = 0; i < 20; ++i) paints += "1 0 0 1 0 30 cm /F Do ";
  FormBudget budget;
  budget.max_invocations = 12;
  auto page = run(d.build(paints, "/F " + std::to_string(form) + " 0 R"), budget);
  EXPECT_TRUE(budget.truncated);
  EXPECT_EQ(budget.invocations, 12u);
  ASSERT_EQ(page.items.size(), 12u);
  // Every paint of the one prepared form gives the same item, shifted by its matrix.
  for (size_t i = 0; i < page.items.size(); ++i) {
    EXPECT_EQ(page.items[i].text, "x");
    EXPECT_FLOAT_EQ(page.items[i].y, 10 + 30.0f * static_cast<float>(12 - i));
  }
  FormBudget ops_budget;
  ops_budget.max_operations = 10;  // two paints of five operations each
  auto limited = run(d.build(paints, "/F " + std::to_string(form) + " 0 R"), ops_budget);
  EXPECT_TRUE(ops_budget.truncated);
  EXPECT_EQ(limited.items.size(), 2u);
}

TEST(FormXObjects, SelfPaintingFormEndsAtTheDepthLimit) {
  FormDoc d;
  int self = d.b.reserve();
  d.b.set_stream(self, "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << " + d.font_resources() +
                           " /XObject << /S " + std::to_string(self) + " 0 R >> >>",
                 "BT /F1 10 Tf 10 10 Td (again) Tj ET /S Do");
  FormBudget budget;
  auto page = run(d.build("/S Do", "/S " + std::to_string(self) + " 0 R"), budget);
  EXPECT_EQ(budget.invocations, 6u);
  EXPECT_FALSE(page.items.empty());
}

}  // namespace
}  // namespace pagewright::extractor

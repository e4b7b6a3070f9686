#include "tables/chart_marks.h"

#include <gtest/gtest.h>

#include "testsupport/table_pages.h"

namespace pagewright::tables {
namespace {

using testpages::hline;
using testpages::item;
using testpages::rect;
using testpages::vline;

// Tick labels 0..40 down an axis at x = 100 and month names along the bottom.
std::vector<TextItem> axis_labels() {
  std::vector<TextItem> items;
  for (int k = 0; k < 5; ++k) items.push_back(item(std::to_string(10 * k), 80, 500 + 30.0f * k, 10, 8));
  for (int k = 0; k < 4; ++k) items.push_back(item("Mon", 110 + 40.0f * k, 488, 15, 8));
  return items;
}

TEST(ChartMarks, TicksAndBarsUnderTheLabels) {
  struct Case {
    const char* name;
    std::vector<PdfRect> rects;
    std::vector<PdfLine> lines;
    bool chart;
  };
  std::vector<PdfLine> ticks;
  for (int k = 0; k < 5; ++k) ticks.push_back(hline(503 + 30.0f * k, 96, 100));
  std::vector<PdfRect> bars;
  for (int k = 0; k < 4; ++k) bars.push_back(rect(112 + 40.0f * k, 500, 10, 20.0f + 25.0f * k));
  std::vector<PdfRect> cells;  // equal cell boxes, each holding a label
  for (int k = 0; k < 4; ++k) cells.push_back(rect(108 + 40.0f * k, 485, 36, 12));
  const Case cases[] = {
      {"tick marks", {}, ticks, true},
      {"three ticks", {}, {ticks.begin(), ticks.begin() + 3}, false},
      {"bars on one base", bars, {}, true},
      {"bars of one length", {rect(112, 500, 10, 30), rect(152, 500, 10, 30), rect(192, 500, 10, 30)}, {}, false},
      {"cell boxes holding text", cells, {}, false},
      {"rules above and below", {}, {hline(640, 70, 280), hline(484, 70, 280), vline(70, 484, 640)}, false},
      {"ticks far away", {}, {hline(100, 96, 100), hline(110, 96, 100), hline(120, 96, 100), hline(130, 96, 100)},
       false},
  };
  const auto labels = axis_labels();
  for (const Case& c : cases) EXPECT_EQ(lies_on_a_chart(labels, c.rects, c.lines, 10), c.chart) << c.name;
}

TEST(ChartMarks, NamesInBoxesDrawnApartAreADiagram) {
  // Three boxes of an organisation chart, each holding a post and a name.
  std::vector<TextItem> names;
  std::vector<PdfRect> nodes, cells;
  for (int k = 0; k < 3; ++k) {
    const float x = 100 + 130.0f * static_cast<float>(k);
    names.push_back(item("Head ranger", x + 10, 304, 60));
    names.push_back(item("Owen Blake", x + 10, 291, 55));
    nodes.push_back(rect(x, 287, 85, 28));
    cells.push_back(rect(x, 287, 130, 28));  // the same boxes side by side: a row of cells
  }
  EXPECT_TRUE(lies_on_a_chart(names, nodes, {}, 10));
  EXPECT_FALSE(lies_on_a_chart(names, cells, {}, 10));
  EXPECT_FALSE(lies_on_a_chart(names, {nodes.begin(), nodes.begin() + 2}, {}, 10));
}

// The edges of a tree, the arrows of a diagram, the polyline of a curve: strokes drawn aslant
// under the labels. A table draws none; one slanted stroke (a diagonal in a corner cell) is
// no drawing.
TEST(ChartMarks, StrokesDrawnAslantUnderTheLabels) {
  const auto labels = axis_labels();
  const std::vector<PdfLine> edges = {{150, 560, 120, 520, 1}, {150, 560, 180, 520, 1}, {180, 520, 200, 500, 1}};
  EXPECT_TRUE(lies_on_a_drawing(labels, edges, 10));
  EXPECT_TRUE(lies_on_a_chart(labels, {}, edges, 10));
  EXPECT_FALSE(lies_on_a_drawing(labels, {edges.begin(), edges.begin() + 1}, 10));
  // Nearly level or upright strokes are rules, however many.
  const std::vector<PdfLine> rules = {hline(520, 100, 250), vline(120, 480, 640), {100, 560, 250, 561, 1}};
  EXPECT_FALSE(lies_on_a_drawing(labels, rules, 10));
  // Tick marks tell a chart under boxed cells too; rules drawn in short pieces would read as
  // ticks, so a grid of rules is asked about strokes aslant only.
  std::vector<PdfLine> ticks;
  for (int k = 0; k < 5; ++k) ticks.push_back(hline(503 + 30.0f * k, 96, 100));
  EXPECT_TRUE(lies_on_a_drawing(labels, ticks, 10, true));
  EXPECT_FALSE(lies_on_a_drawing(labels, ticks, 10));
  // Strokes beyond the labels' box (grown by the body size) are another drawing's.
  const std::vector<PdfLine> away = {{450, 160, 420, 120, 1}, {450, 160, 480, 120, 1}, {480, 120, 500, 100, 1}};
  EXPECT_FALSE(lies_on_a_drawing(labels, away, 10));
}

}  // namespace
}  // namespace pagewright::tables

#include "tables/figure_labels.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/table_pages.h"

namespace pagewright::tables {
namespace {

using testpages::item;
using testpages::rect;

// A flow chart: two rows of three boxes, 40 apart, each around one label, with a label on each
// arrow between them.
struct FlowChart {
  std::vector<TextItem> items;
  std::vector<PdfRect> boxes;
};

FlowChart flow_chart() {
  FlowChart f;
  const char* names[] = {"Input files", "Map workers", "Sort by key", "Reduce workers", "Output files", "Daily report"};
  for (int k = 0; k < 6; ++k) {
    const float x = 90 + 150.0f * static_cast<float>(k % 3), y = k < 3 ? 470.0f : 400.0f;
    f.boxes.push_back(rect(x, y, 110, 28));
    f.items.push_back(item(names[k], x + 30, y + 11, 50, 9));
  }
  for (const auto& [text, x, y] : {std::tuple{"split", 205.0f, 488.0f}, {"emit", 356.0f, 488.0f},
                                   {"write", 204.0f, 418.0f}, {"sum", 358.0f, 418.0f}})
    f.items.push_back(item(text, x, y, 20, 9));
  return f;
}

// A table of three columns and four rows (header and three rows of figures).
std::vector<TextItem> small_table(float top = 500) {
  std::vector<TextItem> items;
  const char* rows[4][3] = {{"Station", "Mean", "Max"}, {"Upper", "112", "240"}, {"Lower", "87", "195"},
                            {"Side", "40", "92"}};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) items.push_back(item(rows[r][c], 100 + 60.0f * c, top - 14.0f * r, 30));
  }
  return items;
}

TEST(FigureLabels, LabelsInBoxesSetApart) {
  const FlowChart chart = flow_chart();
  EXPECT_EQ(figure_labels(chart.items, {chart.boxes, {}, {}}, 10), "labels in boxes apart");
  // The same boxes drawn twice (a fill under a frame) are one box each.
  std::vector<PdfRect> twice = chart.boxes;
  twice.insert(twice.end(), chart.boxes.begin(), chart.boxes.end());
  EXPECT_EQ(figure_labels(chart.items, {twice, {}, {}}, 10), "labels in boxes apart");
  // Rounded boxes come as curved outlines.
  EXPECT_EQ(figure_labels(chart.items, {{}, {}, chart.boxes}, 10), "labels in boxes apart");
  // Boxes stacked a little apart, each around a label on two lines.
  std::vector<TextItem> files;
  std::vector<PdfRect> stack;
  for (int k = 0; k < 3; ++k) {
    const float y = 500 - 33.0f * k;
    stack.push_back(rect(470, y, 40, 26));
    files.push_back(item("output", 475, y + 14, 24, 9));
    files.push_back(item("file " + std::to_string(k), 477, y + 4, 14, 9));
  }
  EXPECT_EQ(figure_labels(files, {stack, {}, {}}, 10), "labels in boxes apart");
  // Two boxes are no diagram.
  EXPECT_EQ(figure_labels(chart.items, {{chart.boxes.begin(), chart.boxes.begin() + 2}, {}, {}}, 10), std::nullopt);
}

TEST(FigureLabels, TablesDrawnWithBoxesStayTables) {
  const std::vector<TextItem> table = small_table();
  struct Case {
    const char* name;
    std::vector<PdfRect> rects;
  };
  std::vector<PdfRect> cells, spaced, bands, best;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) {
      cells.push_back(rect(95 + 60.0f * c, 497 - 14.0f * r, 60, 14));
      spaced.push_back(rect(96 + 60.0f * c, 497.5f - 14.0f * r, 57, 12));  // a calendar's day boxes
    }
    if (r % 2 == 1) bands.push_back(rect(95, 497 - 14.0f * r, 180, 14));  // shaded rows
  }
  best = {rect(155, 483, 40, 13), rect(215, 455, 40, 13)};  // the best figures boxed
  const Case cases[] = {{"ruled cells", cells}, {"cells a little apart", spaced}, {"shaded rows", bands},
                        {"two boxed figures", best}};
  for (const Case& c : cases) EXPECT_EQ(figure_labels(table, {c.rects, {}, {}}, 10), std::nullopt) << c.name;
}

TEST(FigureLabels, LabelsAmongDrawnMarks) {
  // The places of a map, each named beside its dot at a street crossing.
  std::vector<TextItem> places;
  std::vector<PdfRect> dots;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      const float x = 120 + 100.0f * c, y = 420 - 60.0f * r;
      dots.push_back(rect(x - 4, y - 4, 8, 8));
      places.push_back(item("Mill " + std::to_string(4 * r + c), x + 6, y + 5, 20, 8));
    }
  }
  EXPECT_EQ(figure_labels(places, {{}, {}, dots}, 10), "labels among drawn marks");
  // Two dots, or a rounded frame around a whole table, are no figure.
  EXPECT_EQ(figure_labels(places, {{}, {}, {dots.begin(), dots.begin() + 2}}, 10), std::nullopt);
  const std::vector<PdfRect> frame = {rect(90, 450, 200, 70)};
  EXPECT_EQ(figure_labels(small_table(), {{}, {}, frame}, 10), std::nullopt);
  // Marks elsewhere on the page.
  std::vector<PdfRect> away;
  for (const PdfRect& d : dots) away.push_back(rect(d.x, d.y - 300, d.width, d.height));
  EXPECT_EQ(figure_labels(places, {{}, {}, away}, 10), std::nullopt);
}

}  // namespace
}  // namespace pagewright::tables

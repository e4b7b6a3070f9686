// How a page is divided before its tables are searched (halves between rectangle clusters, a
// chart crossed by a prose gutter, a column hint vetoed by a cluster drawn across it) and how
// the lines of divided pages are grouped.
#include "markdown/page_splits.h"

#include <gtest/gtest.h>

#include "layout/synthetic_pages.h"
#include "testsupport/table_pages.h"

namespace pagewright::markdown {
namespace {

using testpages::item;

// A block of columns x rows touching 10 x 10 boxes from (x, y) upwards and rightwards,
// `missing` boxes left out at its end.
std::vector<PdfRect> box_block(float x, float y, int columns, int rows, int missing = 0) {
  std::vector<PdfRect> out;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) out.push_back(testpages::rect(x + 10.0f * c, y + 10.0f * r, 10, 10));
  }
  out.resize(out.size() - static_cast<size_t>(missing));
  return out;
}

std::vector<std::string> texts(const std::vector<TextLine>& lines) { return layout::synthetic::line_texts(lines); }

TEST(SplitPage, SideBySideHalvesBetweenRectangleClusters) {
  // Three blocks of 30 boxes on each side at the same heights: three pairs across the middle.
  for (int missing : {0, 1}) {
    std::vector<PdfRect> rects;
    for (float y : {400.0f, 500.0f, 600.0f}) {
      auto left = box_block(60, y, 6, 5, y == 600.0f ? missing : 0);
      auto right = box_block(360, y, 6, 5);
      rects.insert(rects.end(), left.begin(), left.end());
      rects.insert(rects.end(), right.begin(), right.end());
    }
    std::vector<TextItem> items = {item("Left caption", 50, 380, 60), item("Right caption", 360, 380, 200)};
    testpages::CapturedLog log(log::Level::Debug);
    PageSplit split = split_page({1, items, {}, rects, {}});
    if (missing == 0) {
      // Between the left blocks' right edge (120) and the right blocks' left edge (360).
      EXPECT_EQ(split.side_by_side, (std::vector<layout::ColumnRange>{{50, 240}, {240, 560}}));
      EXPECT_EQ(split.regions.size(), 2u);
      EXPECT_TRUE(log.contains("page 1: hint-derived side-by-side split at x=240.0")) << log.text();
    } else {
      // A block of 29 boxes is no candidate; two pairs are too few.
      EXPECT_TRUE(split.side_by_side.empty());
      EXPECT_EQ(split.regions.size(), 1u);
    }
  }
}

// Two columns of eight prose lines each (left edges 72 and 320: the gutter at 196), well
// above a chart region.
std::vector<TextItem> prose_beside_chart() {
  std::vector<TextItem> items;
  for (float x : {72.0f, 320.0f}) {
    for (int i = 0; i < 8; ++i)
      items.push_back(item("a line of running prose with enough words", x, 700 - 12.0f * i, 205));
  }
  return items;
}

TEST(SplitPage, ChartSplitWhereTheProseGutterCrossesOneRegion) {
  struct Case {
    const char* name;
    std::vector<BoundingBox> boxes;
    bool chart_split;
  } cases[] = {
      {"gutter 40 inside both sides", {{156, 100, 236, 200}}, true},
      {"39.9 from the left side", {{156.1f, 100, 236, 200}}, false},
      {"39.9 from the right side", {{156, 100, 235.9f, 200}}, false},
      {"two regions", {{156, 100, 236, 200}, {156, 300, 236, 350}}, false},
      {"no region", {}, false},
  };
  std::vector<TextItem> items = prose_beside_chart();
  for (const Case& c : cases) {
    PageSplit split = split_page({1, items, c.boxes, {}, {}});
    ASSERT_EQ(split.chart_split.has_value(), c.chart_split) << c.name;
    if (c.chart_split) {
      EXPECT_EQ(split.chart_split->split_x, 196.0f);
      EXPECT_EQ(split.chart_split->box, c.boxes[0]);
    }
  }
}

TEST(SplitPage, ColumnHintVetoedByAClusterDrawnAcrossIt) {
  // Twenty short items left (x 50 to 60) and twenty right (x 300 to 320): the hint splits at
  // 180. Six boxes from x 100 to 400 span that boundary; `inside` of the right items sit on
  // distinct rows within the boxes' band (400 to 460).
  for (auto [inside, vetoed] : {std::pair{12, true}, {11, false}}) {
    std::vector<TextItem> items;
    for (int i = 0; i < 20; ++i) items.push_back(item("label", 50 + 0.5f * i, 700 - 12.0f * i, 40));
    for (int i = 0; i < 20; ++i) {
      float y = i < inside ? 401 + 5.0f * i : 300 - 10.0f * i;
      items.push_back(item("entry", 300 + 1.0f * i, y, 40));
    }
    std::vector<PdfRect> rects;
    for (int k = 0; k < 6; ++k) rects.push_back(testpages::rect(100 + 50.0f * k, 400, 50, 60));
    ASSERT_EQ(column_split_hint(items).size(), 2u);
    testpages::CapturedLog log(log::Level::Debug);
    split_page({1, items, {}, rects, {}});
    EXPECT_EQ(log.contains("page 1: side-by-side split vetoed by spanning rect cluster"), vetoed) << inside;
  }
}

TEST(GroupSplitPages, SideBySideRowsAndTheItemsAtTheSplit) {
  const std::map<uint32_t, float> factors;
  const std::set<uint32_t> table_pages;
  const TableHints hints;
  const layout::PageBoxes images;
  LineGrouping grouping{factors, table_pages, hints, images};
  PageSplits splits;
  splits.side_by_side[2] = {{50, 300}, {300, 560}};
  std::vector<TextItem> items = {
      item("plain page text", 72, 700, 80, 10, 1),
      item("left top", 60, 700, 60, 10, 2),
      item("right top", 320, 700, 60, 10, 2),
      item("left next", 60, 688, 60, 10, 2),
      item("right next", 320, 688, 60, 10, 2),
      // Within 2 units of the split: in both halves, so written in both columns.
      item("on the split", 299, 676, 60, 10, 2),
      item("later page text", 72, 700, 80, 10, 3),
  };
  EXPECT_EQ(texts(group_split_pages(items, splits, grouping)),
            (std::vector<std::string>{"plain page text", "left top", "right top", "left next", "right next",
                                      "on the split", "on the split", "later page text"}));

  // Left half first whatever the heights; a page with no item left of the split gives only
  // the right half's lines.
  std::vector<TextItem> halves = {item("right high", 320, 700, 60), item("left low", 60, 600, 60)};
  EXPECT_EQ(texts(group_side_by_side(300, grouping, halves)), (std::vector<std::string>{"left low", "right high"}));
  EXPECT_EQ(texts(group_side_by_side(300, grouping, {item("right only", 320, 700, 60)})),
            (std::vector<std::string>{"right only"}));
}

TEST(GroupSplitPages, ChartPagesAroundTheirRegions) {
  const std::map<uint32_t, float> factors;
  const std::set<uint32_t> table_pages;
  const layout::PageBoxes images;
  // Two regions whose bands (8 units grown) overlap merge into one band, 392 to 628.
  const TableHints hints = {{1, {{60, 530, 550, 620}, {60, 400, 550, 525}}}};
  LineGrouping grouping{factors, table_pages, hints, images};
  PageSplits splits;
  splits.chart[1] = ChartSplit{hints.at(1)[0], 196};
  std::vector<TextItem> items = {
      item("right above", 320, 700, 205), item("left above", 72, 700, 205), item("chart label", 100, 560, 30),
      item("right below", 320, 300, 205), item("left below", 72, 300, 205),
  };
  EXPECT_EQ(texts(group_split_pages(items, splits, grouping)),
            (std::vector<std::string>{"left above", "right above", "chart label", "left below", "right below"}));
  // Nothing inside the band and nothing below it: the empty groups are left out.
  EXPECT_EQ(texts(group_split_pages({item("right above", 320, 700, 205), item("left above", 72, 700, 205)}, splits,
                                    grouping)),
            (std::vector<std::string>{"left above", "right above"}));
}

}  // namespace
}  // namespace pagewright::markdown

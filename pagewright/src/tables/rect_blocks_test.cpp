// The building blocks of the rectangle tables: page boxes and filters, clustering of
// touching boxes, and the bar-chart and chart-cluster tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "tables/rect_boxes.h"
#include "tables/rect_chart.h"
#include "tables/rect_cluster.h"
#include "tables/rect_items.h"
#include "testsupport/table_pages.h"

namespace pagewright::tables {
namespace {

using testpages::item;

// Fields in the order x, y, width, height, as the expectations below read them.
BoundingBox box(float x, float y, float w, float h) { return {x, y, w, h}; }

// Builds a grid of rects with the test helper and passes it through page_boxes for page 1, so the
// cells get the same normalising and filtering as real rects.
std::vector<BoundingBox> grid_boxes(float x, float top, int columns, int rows, float w, float h) {
  return page_boxes(testpages::rect_grid(x, top, columns, rows, w, h), 1);
}

// --- Page boxes and filters -------------------------------------------------------------

TEST(PageBoxes, NormalisesAndDropsSliversCornersAndOtherPages) {
  std::vector<PdfRect> rects = {
      testpages::rect(100, 100, 4.9f, 50),   // too narrow
      testpages::rect(100, 100, -10, 20),    // normalised to x 90
      testpages::rect(0, 0, 612, 792),       // page background in the corner
      testpages::rect(3, 100, 50, 50),       // x below 5 alone is kept
      testpages::rect(100, 120, 20, -30),    // normalised to y 90
      testpages::rect(100, 100, 50, 50, 2),  // another page
      testpages::rect(100, 100, std::numeric_limits<float>::quiet_NaN(), 50),
  };
  // The surviving boxes keep their input order: the normalised negative-width box, the one at x 3,
  // then the normalised negative-height box. The sliver, the page-sized rect at the origin, the
  // page-2 rect and the NaN width are gone.
  EXPECT_EQ(page_boxes(rects, 1),
            (std::vector<BoundingBox>{box(90, 100, 10, 20), box(3, 100, 50, 50), box(100, 90, 20, 30)}));
  EXPECT_TRUE(page_boxes({}, 1).empty());
}

TEST(RectFilters, BoundariesAsStated) {
  // With a height unit of 10, 99 is the case between the two filters: it is over four units for
  // within_height and under ten units for below_height.
  std::vector<BoundingBox> rects = {box(0, 0, 10, 40), box(0, 0, 10, 100), box(0, 0, 10, 99)};
  EXPECT_EQ(rects_within_height(rects, 10).size(), 1u);  // 40 = 4 x 10 kept
  EXPECT_EQ(rects_below_height(rects, 10).size(), 2u);   // 100 = 10 x 10 dropped
  std::vector<BoundingBox> centred = {box(90, 0, 20, 10), box(50, 0, 20, 10)};
  // The first box spans 90 to 110 and is centred on 100; it counts as right of 100 and not as left
  // of it.
  EXPECT_EQ(rects_left_of(centred, 100), (std::vector<BoundingBox>{box(50, 0, 20, 10)}));
  EXPECT_EQ(rects_right_of(centred, 100), (std::vector<BoundingBox>{box(90, 0, 20, 10)}));

  std::vector<BoundingBox> page = {box(0, 0, 600, 800), box(5, 0, 600, 800), box(0, 0, 534, 800)};
  // Only the box at the origin covering the whole 600 by 800 is dropped; moving it 5 to the right
  // or narrowing it to 534 keeps it.
  EXPECT_EQ(rects_without_page_background(page, 600, 800),
            (std::vector<BoundingBox>{box(5, 0, 600, 800), box(0, 0, 534, 800)}));

  std::vector<BoundingBox> bars = {box(0, 0, 100, 8), box(0, 0, 100, 80), box(0, 0, 99, 20), box(0, 0, 100, 81)};
  // Of the four boxes, the two 100 wide with heights 8 and 80 are kept; the one 99 wide and the
  // one 81 high are not.
  EXPECT_EQ(bar_rects(bars), (std::vector<BoundingBox>{box(0, 0, 100, 8), box(0, 0, 100, 80)}));
}

TEST(RectFilters, NestedBoxesNeedALargerNonOriginContainer) {
  struct Case {
    BoundingBox outer;
    bool removed;
  };
  const Case cases[] = {
      {box(95, 99, 110, 22), true},   // area ratio 1.21
      {box(98, 99, 104, 21), false},  // area ratio 1.092
      {box(0, 0, 600, 800), false},   // a page layer from the origin never removes
      {box(95, 95, 110, 90), false},  // 4.5 times taller
  };
  for (const auto& c : cases) {
    std::vector<BoundingBox> rects = {box(100, 100, 100, 20), c.outer};
    std::vector<BoundingBox> others = rects;
    // rects and others hold the same two boxes, so each box is also compared with itself. Only the
    // inner box can be removed, and the outer box always stays last.
    drop_nested_rects(rects, others);
    EXPECT_EQ(rects.size(), c.removed ? 1u : 2u) << c.outer.width;
    EXPECT_EQ(rects.back(), c.outer);
  }
}

TEST(RectFilters, WithoutPageBackgroundNeedsEightLayers) {
  // Seven page-sized layers at the origin are left in place; with an eighth, the filter removes
  // them all and keeps only the small box.
  std::vector<BoundingBox> boxes(7, box(0, 0, 600, 800));
  boxes.push_back(box(100, 100, 50, 20));
  EXPECT_EQ(without_page_background(boxes).size(), 8u);
  boxes.push_back(box(0, 0, 600, 800));
  EXPECT_EQ(without_page_background(boxes), (std::vector<BoundingBox>{box(100, 100, 50, 20)}));
  boxes.push_back(box(5, 0, 600, 800));  // x = 5 is no background
  // With a layer at x 5 added, the eight origin layers still go, leaving that layer and the small
  // box.
  EXPECT_EQ(without_page_background(boxes).size(), 2u);
  EXPECT_TRUE(without_page_background({}).empty());
}

TEST(RectGathering, ByIndexAndFlags) {
  std::vector<BoundingBox> boxes = {box(0, 0, 1, 1), box(1, 0, 1, 1), box(2, 0, 1, 1)};
  std::vector<Cluster> clusters = {{2, 0}, {1}};
  // Boxes are gathered cluster by cluster in member order: cluster {2, 0} gives boxes 2 and 0,
  // then cluster {1} gives box 1.
  EXPECT_EQ(cluster_rects_concat(clusters, boxes), (std::vector<BoundingBox>{boxes[2], boxes[0], boxes[1]}));
  std::vector<size_t> used = {1};
  EXPECT_EQ(remaining_elements(std::span<const Cluster>(clusters), std::span<const size_t>(used)).size(), 1u);
  // Only indices inside the given range whose flag is false come back, in ascending order; an
  // empty range returns none.
  EXPECT_EQ(unmarked_indices({true, false, false, true}, 0, 4), (std::vector<size_t>{1, 2}));
  EXPECT_TRUE(unmarked_indices({false, false}, 1, 1).empty());
}

// Only the first cell of each row counts, and it is counted in characters, not bytes: the expected
// 6 is less than the 7 bytes of those two cells.
TEST(RectItems, FirstColumnCountsCharacters) { EXPECT_EQ(first_column_char_total({{"Caf\xC3\xA9", "x"}, {"ab"}}), 6u); }

// --- Clustering ---------------------------------------------------------------------------

TEST(ClusterRects, TouchingWithinTwiceTheTolerance) {
  // With tolerance 3 and minimum size 2, a gap of 6 (twice the tolerance) still links the two
  // boxes. A gap of 6.1 leaves two singletons, which the minimum drops.
  EXPECT_EQ(cluster_rects(std::vector<BoundingBox>{box(0, 0, 10, 10), box(16, 0, 10, 10)}, 3, 2).size(), 1u);
  EXPECT_TRUE(cluster_rects(std::vector<BoundingBox>{box(0, 0, 10, 10), box(16.1f, 0, 10, 10)}, 3, 2).empty());
  // A chain links A and C, which do not touch each other.
  EXPECT_EQ(cluster_rects(std::vector<BoundingBox>{box(0, 0, 10, 10), box(14, 0, 10, 10), box(28, 0, 10, 10)}, 3, 2),
            (std::vector<Cluster>{{0, 1, 2}}));
  // Five abutting cells form one cluster of five, which is too small for a minimum of 6 and enough
  // for a minimum of 4.
  std::vector<BoundingBox> five = grid_boxes(100, 500, 5, 1, 20, 20);
  EXPECT_TRUE(cluster_rects(five, 3, 6).empty());
  EXPECT_EQ(cluster_rects(five, 3, 4).size(), 1u);
  EXPECT_EQ(cluster_rects({}, 3, 1).size(), 0u);
}

TEST(ClusterRects, OrderedByRepresentativeAndRepeatable) {
  // Interleaved members of two rows: the second row's first box comes first in the list.
  std::vector<BoundingBox> boxes = {box(0, 100, 10, 10), box(0, 0, 10, 10), box(12, 100, 10, 10), box(12, 0, 10, 10),
                                    box(500, 500, 5, 5)};
  // With a minimum of 1, the lone box 4 is kept as its own cluster. Members are listed in
  // ascending order, and a second run gives identical lists.
  std::vector<Cluster> first = cluster_rects(boxes, 3, 1);
  EXPECT_EQ(first, (std::vector<Cluster>{{0, 2}, {1, 3}, {4}}));
  EXPECT_EQ(cluster_rects(boxes, 3, 1), first);
}

TEST(ClusterRects, FullClustersStopGrowing) {
  // 100 by 50 cells, 6 wide and 15 high and all touching, would form one cluster; clusters stop
  // growing once full, so several result.
  std::vector<BoundingBox> cells = grid_boxes(0, 1000, 100, 50, 6, 15);  // 5,000 touching cells
  std::vector<Cluster> clusters = cluster_rects(cells, 3, 6);
  ASSERT_GT(clusters.size(), 1u);
  size_t total = 0;
  for (const auto& c : clusters) {
    // No cluster reaches twice the full size, each is sorted, and together their sizes add up to
    // the number of cells.
    EXPECT_LT(c.size(), 2u * UnionFind::kFullSize);
    EXPECT_TRUE(std::is_sorted(c.begin(), c.end()));
    total += c.size();
  }
  EXPECT_EQ(total, cells.size());
}

TEST(ClusterRects, OversizedBoxesJoinThroughTheirOwnPasses) {
  // A box 5,000 wide is no grid box; it still links small boxes that touch only it.
  std::vector<BoundingBox> boxes = {box(0, 100, 5000, 10), box(100, 113, 10, 10), box(4000, 113, 10, 10)};
  EXPECT_EQ(cluster_rects(boxes, 3, 2), (std::vector<Cluster>{{0, 1, 2}}));
  // A tall and a wide box crossing meet in the cross pass.
  std::vector<BoundingBox> crossing = {box(2000, 0, 10, 5000), box(0, 2500, 5000, 10), box(9000, 9000, 5000, 5000)};
  EXPECT_EQ(cluster_rects(crossing, 3, 2), (std::vector<Cluster>{{0, 1}}));
}

TEST(ClusterRects, FarCoordinatesStayInTheBorderCells) {
  for (float x : {7.0e7f, -7.0e7f}) {
    // At 7e7, floats are 8 apart, so widths of 64 stay exact. The first two boxes abut, while the
    // third starts 6400 from the first and is left out.
    std::vector<BoundingBox> boxes = {box(x, 7.0e7f, 64, 64), box(x + 64, 7.0e7f, 64, 64),
                                      box(x + 6400, 7.0e7f, 64, 64)};
    EXPECT_EQ(cluster_rects(boxes, 3, 2), (std::vector<Cluster>{{0, 1}})) << x;
  }
}

TEST(UnionFindTest, EqualRanksKeepTheFirstRepresentative) {
  UnionFind uf(4);
  // With equal ranks, the first argument of unite becomes the representative: after unite(1, 0),
  // find(0) gives 1.
  uf.unite(1, 0);
  EXPECT_EQ(uf.find(0), 1u);
  uf.unite(2, 1);  // rank 0 under rank 1
  EXPECT_EQ(uf.find(2), 1u);
  // The union of 0, 1 and 2 has size 3, asked through any member; box 3 stays alone and is not
  // full.
  EXPECT_EQ(uf.cluster_size(0), 3u);
  EXPECT_FALSE(uf.is_full(3));
}

// --- Bar charts ---------------------------------------------------------------------------

struct Bars {
  std::vector<BoundingBox> boxes;
  // One label per labelled bar, placed inside it.
  std::vector<TextItem> labels;
};

// Vertical bars 10 wide standing on y = 0, each labelled inside when a label is given.
Bars vertical_bars(std::vector<float> xs, std::vector<float> heights, std::vector<std::string> labels = {}) {
  Bars out;
  for (size_t i = 0; i < xs.size(); ++i) {
    out.boxes.push_back(box(xs[i], 0, 10, heights[i]));
    // Each label starts 1 unit inside its bar, at y 5 near the foot, and is 8 wide so it fits
    // within the bar's width of 10.
    if (i < labels.size()) out.labels.push_back(item(labels[i], xs[i] + 1, 5, 8));
  }
  return out;
}

TEST(BarChart, VerticalCases) {
  struct Case {
    const char* name;
    Bars bars;
    bool chart;
  };
  const std::vector<float> xs = {0, 20, 40, 60};
  // Four bars 20 apart with differing heights form a chart, whether their labels are numeric or
  // absent. Equal heights, only three bars, gaps of 4 instead of 10, or word labels each make it
  // fail.
  const Case cases[] = {
      {"numeric labels", vertical_bars(xs, {50, 80, 30, 65}, {"12%", "7.5", "-3", "1,200"}), true},
      {"no labels", vertical_bars(xs, {50, 80, 30, 65}), true},
      {"equal heights", vertical_bars(xs, {50, 50, 50, 50}, {"12%", "7.5", "-3", "1,200"}), false},
      {"three bars", vertical_bars({0, 20, 40}, {50, 80, 30}), false},
      {"bars too close", vertical_bars({0, 14, 28, 42}, {50, 80, 30, 65}), false},
      {"word labels", vertical_bars(xs, {50, 80, 30, 65}, {"North", "Total", "South", "East"}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(looks_like_bar_chart(c.bars.boxes, BarOrientation::Vertical, c.bars.labels, 1), c.chart) << c.name;
  }
}

TEST(BarChart, FoundWhereverItsBarsStandInTheList) {
  // Four bars after a hundred boxes of other widths, and among them.
  Bars bars = vertical_bars({0, 20, 40, 60}, {50, 80, 30, 65});
  std::vector<BoundingBox> boxes;
  // A hundred boxes 8 high at x 500, 10 apart in y, each with its own width from 200 to 299, so
  // none matches the bars' width of 10.
  for (int i = 0; i < 100; ++i)
    boxes.push_back(box(500, 10.0f * static_cast<float>(i), 200 + static_cast<float>(i), 8));
  std::vector<BoundingBox> after = boxes;
  after.insert(after.end(), bars.boxes.begin(), bars.boxes.end());
  EXPECT_TRUE(looks_like_bar_chart(after, BarOrientation::Vertical, {}, 1));
  std::vector<BoundingBox> among = boxes;
  for (size_t i = 0; i < bars.boxes.size(); ++i)
    among.insert(among.begin() + static_cast<std::ptrdiff_t>(30 * i), bars.boxes[i]);
  EXPECT_TRUE(looks_like_bar_chart(among, BarOrientation::Vertical, {}, 1));
  // Three of them are too few, wherever they stand.
  among.erase(among.begin());
  EXPECT_FALSE(looks_like_bar_chart(among, BarOrientation::Vertical, {}, 1));
}

TEST(BarChart, RowsOfEqualCellsAreNoBars) {
  Bars two_rows = vertical_bars({0, 20, 40, 60}, {20, 20, 20, 20});
  // The first row's bars are all 20 high and the second row's, from y 30, are all 40 high: stacked
  // rows of equal cells are no chart.
  for (float x : {0.0f, 20.0f, 40.0f, 60.0f}) two_rows.boxes.push_back(box(x, 30, 10, 40));
  EXPECT_FALSE(looks_like_bar_chart(two_rows.boxes, BarOrientation::Vertical, {}, 1));
}

TEST(BarChart, HorizontalBarsReadTheOtherAxis) {
  std::vector<BoundingBox> bars;
  std::vector<float> widths = {50, 120, 300, 80, 200};
  for (size_t i = 0; i < widths.size(); ++i)
    bars.push_back(box(100, 500 - 40.0f * static_cast<float>(i), widths[i], 20));
  EXPECT_TRUE(looks_like_bar_chart(bars, BarOrientation::Horizontal, {}, 1));
  // Read as vertical bars, their heights are all 20, so the same boxes fail.
  EXPECT_FALSE(looks_like_bar_chart(bars, BarOrientation::Vertical, {}, 1));
  EXPECT_EQ(bars_like_anchor(bars, BarOrientation::Horizontal, 20).size(), 5u);
}

// --- Chart clusters --------------------------------------------------------------------------

// Eight column bars 20 wide on y = 100, 20 apart, inside a frame they touch.
std::vector<BoundingBox> framed_column_chart(std::vector<float> heights) {
  std::vector<BoundingBox> out;
  for (size_t i = 0; i < heights.size(); ++i)
    out.push_back(box(100 + 40.0f * static_cast<float>(i), 100, 20, heights[i]));
  // The frame spans x 90 to 410 and y 97 to 262, starting 3 below the bars' foot and enclosing all
  // eight, including the 150-high bar that ends at 250.
  out.push_back(box(90, 97, 320, 165));
  return out;
}

TEST(ChartCluster, BarsTablesAndGrids) {
  std::vector<float> heights = {30, 150, 70, 110, 50, 130, 90, 40};
  EXPECT_TRUE(looks_like_chart_cluster({}, framed_column_chart(heights), 1));
  // A 4 x 4 grid of touching cells has no gaps between its "bars".
  EXPECT_FALSE(looks_like_chart_cluster({}, grid_boxes(100, 500, 4, 4, 40, 20), 1));
  // Category names inside half of the bars.
  std::vector<TextItem> words;
  // Four "Region" labels at y 105, inside the first four of the eight bars (x 100, 140, 180, 220).
  for (int i = 0; i < 4; ++i) words.push_back(item("Region", 100 + 40.0f * static_cast<float>(i), 105, 18));
  EXPECT_FALSE(looks_like_chart_cluster(words, framed_column_chart(heights), 1));
  // Bars with twins of the same height at other positions.
  EXPECT_FALSE(looks_like_chart_cluster({}, framed_column_chart({30, 32, 60, 61, 90, 91, 120, 150}), 1));
}

// Five rows of four abutting segments 20 high, one inner boundary moved in three of the
// rows, beside four thin column bars that make the cluster pass the bar test.
std::vector<BoundingBox> stacked_rows_beside_bars() {
  // Each row lists segment edges; the moved edges are 160 in row 1, 210 in row 2 and 240 in row 3.
  const std::vector<std::vector<float>> rows = {{100, 150, 200, 250, 300},
                                                {100, 160, 200, 250, 300},
                                                {100, 150, 210, 250, 300},
                                                {100, 150, 200, 240, 300},
                                                {100, 150, 200, 250, 300}};
  std::vector<BoundingBox> out;
  for (size_t r = 0; r < rows.size(); ++r) {
    float y = 100 + 40.0f * static_cast<float>(r);
    // Each segment spans two consecutive edges and is 20 high; rows are 40 apart, starting at y
    // 100.
    for (size_t s = 0; s + 1 < rows[r].size(); ++s) out.push_back(box(rows[r][s], y, rows[r][s + 1] - rows[r][s], 20));
  }
  for (int i = 0; i < 4; ++i)
    out.push_back(box(400 + 20.0f * static_cast<float>(i), 100, 10, 30 + 20.0f * static_cast<float>(i)));
  return out;
}

TEST(ChartCluster, LabelledStackedRowsAreAChartWhereAGridVetoWouldHold) {
  std::vector<BoundingBox> rects = stacked_rows_beside_bars();
  EXPECT_FALSE(looks_like_chart_cluster({}, rects, 1));  // the rows line up as a grid
  std::vector<TextItem> labels;
  for (int r = 0; r < 5; ++r)
    labels.push_back(item("Q" + std::to_string(r + 1), 70, 105 + 40.0f * static_cast<float>(r), 20));
  EXPECT_TRUE(looks_like_chart_cluster(labels, rects, 1));
}

TEST(ChartCluster, AGridBesideBarsIsAChartOnlyOverPageLayers) {
  // A 3 by 4 grid of 60 by 20 cells at x 100, beside four bars starting at x 300.
  std::vector<BoundingBox> rects = grid_boxes(100, 300, 3, 4, 60, 20);
  for (int i = 0; i < 4; ++i)
    rects.push_back(box(300 + 20.0f * static_cast<float>(i), 100, 10, 30 + 20.0f * static_cast<float>(i)));
  EXPECT_FALSE(looks_like_chart_cluster({}, rects, 1));
  // Eight page-sized layers from the origin, the same count that without_page_background treats as
  // background in its own test, turn the verdict.
  for (int i = 0; i < 8; ++i) rects.push_back(box(0, 0, 400, 800));
  EXPECT_TRUE(looks_like_chart_cluster({}, rects, 1));
}

TEST(RowBands, AbuttingBandsAndMeasures) {
  std::vector<BoundingBox> boxes = {box(0, 0, 10, 10),   box(10, 0, 10, 10),  box(20, 1, 10, 10),    // one band
                                    box(0, 50, 10, 10),  box(14, 50, 10, 10), box(28, 50, 10, 10),   // gaps of 4
                                    box(0, 100, 10, 10), box(7, 100, 10, 10), box(20, 100, 10, 10),  // overlap, gap 3
                                    box(0, 200, 10, 10), box(10, 200, 10, 10)};                      // two only
  // The boxes group into four bands by y; the box at y 1 joins the first band.
  std::vector<RectRowBand> bands = rect_row_bands(boxes);
  ASSERT_EQ(bands.size(), 4u);
  // Only bands whose boxes abut or overlap along x and number three or more remain: the band with
  // gaps of 4 and the band of two boxes go.
  keep_abutting_bands(bands);
  ASSERT_EQ(bands.size(), 2u);
  // The extents are 0 to 10 and 100 to 110, even though the first band's box at y 1 reaches 11.
  EXPECT_EQ(band_extents(bands), (std::vector<std::pair<float, float>>{{0, 10}, {100, 110}}));
  // The ends of every span except the last: 10 and 17, from the boxes at 0 and 7.
  EXPECT_EQ(inner_span_ends(bands[1]), (std::vector<float>{10, 17}));
  // The start and end of each span in turn.
  EXPECT_EQ(span_positions(bands[0].spans), (std::vector<float>{0, 10, 10, 20, 20, 30}));
  // The largest span end over both bands is 30; the NaN second argument does not change it.
  EXPECT_EQ(max_span_end(bands, std::numeric_limits<float>::quiet_NaN()), 30.0f);
}

}  // namespace
}  // namespace pagewright::tables

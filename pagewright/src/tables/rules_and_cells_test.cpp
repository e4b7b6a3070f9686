#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tables/cell_assignment.h"
#include "tables/grid_counts.h"
#include "tables/rule_segments.h"
#include "testsupport/table_pages.h"
#include "types/on_page.h"

namespace pagewright::tables {
namespace {

using testpages::hline;
using testpages::item;
using testpages::rect;
using testpages::vline;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

ClassifiedRules classify(const std::vector<PdfLine>& lines) { return classify_rule_segments(lines_on_page(lines, 1)); }

TEST(LinesOnPage, PicksThePageInListOrder) {
  std::vector<PdfLine> lines = {hline(10, 0, 50, 2), hline(20, 0, 50, 1), vline(5, 0, 50, 1)};
  auto picked = lines_on_page(lines, 1);
  ASSERT_EQ(picked.size(), 2u);
  EXPECT_EQ(picked[0], &lines[1]);
  EXPECT_EQ(picked[1], &lines[2]);
  std::vector<PdfRect> rects = {rect(0, 0, 10, 10, 3)};
  EXPECT_EQ(lines_on_page(rects, 3).size(), 1u);
  EXPECT_TRUE(lines_on_page(rects, 1).empty());
}

TEST(ClassifyRuleSegments, AxisAlignedLongLinesOnly) {
  float tilt2 = std::tan(1.99f * 3.14159265f / 180.0f) * 100.0f;
  float tilt3 = std::tan(3.0f * 3.14159265f / 180.0f) * 100.0f;
  ClassifiedRules rules = classify({
      PdfLine{0, 0, 19.9f, 0, 1},            // too short
      PdfLine{100, 300, 0, 300.5f, 1},       // horizontal, drawn right to left
      PdfLine{0, 100, 100, 100 + tilt2, 1},  // within 2°
      PdfLine{0, 200, 100, 200 + tilt3, 1},  // 3°: dropped
      PdfLine{40, 10, 40, 60, 1},            // vertical, dx = 0
      PdfLine{kNaN, 10, 40, 60, 1},          // not a number
      PdfLine{0, 0, 50, 50, 1},              // slanted
  });
  ASSERT_EQ(rules.horizontal.size(), 2u);
  EXPECT_EQ(rules.horizontal[0], (RuleSegment{300.25f, 0, 100}));
  EXPECT_EQ(rules.horizontal[1].start, 0);
  ASSERT_EQ(rules.vertical.size(), 1u);
  EXPECT_EQ(rules.vertical[0], (RuleSegment{40, 10, 60}));
}

// A boxed table ruled cell by cell: its column rules come one piece per row, each shorter than
// a rule, from one row rule to the next (a double rule leaves a gap between two pieces).
TEST(BoxedGridColumns, PiecesFromRuleToRuleMakeColumnsOfBoxedGrids) {
  const std::vector<RuleSegment> rows = {{733, 72, 574}, {704, 72, 574}, {689, 72, 574}, {675, 72, 574}};
  auto pieces_at = [](std::vector<float> xs, std::vector<std::pair<float, float>> spans) {
    std::vector<RuleSegment> out;
    for (float x : xs)
      for (auto [bottom, top] : spans) out.push_back({x, bottom, top});
    return out;
  };
  // Row by row, the header's piece stopping short of the double rule under it.
  const std::vector<std::pair<float, float>> per_row = {{705.5f, 733}, {689, 702.5f}, {675, 689}};
  struct Case {
    const char* what;
    std::vector<RuleSegment> pieces;
    std::vector<RuleSegment> columns;
  };
  const Case cases[] = {
      {"boxed, ruled cell by cell", pieces_at({72, 200, 574}, per_row),
       {{72, 675, 733}, {200, 675, 733}, {574, 675, 733}}},
      {"open at its right side", pieces_at({72, 200}, per_row), {}},
      {"open at both sides", pieces_at({200, 400}, per_row), {}},
      {"pieces per line of text, stopping between the rules",
       pieces_at({72, 200, 574}, {{719, 733}, {705.5f, 719}, {689, 702.5f}, {675, 689}}), {}},
      {"a row without its piece", pieces_at({72, 200, 574}, {{705.5f, 733}, {675, 689}}), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(boxed_grid_columns(c.pieces, rows), c.columns);
  }
  // A double rule too far apart to be one: no piece in the gap between its two rules.
  const std::vector<RuleSegment> doubled = {{733, 72, 574}, {705, 72, 574}, {702.5f, 72, 574}, {689, 72, 574}};
  EXPECT_EQ(boxed_grid_columns(pieces_at({72, 574}, {{705, 733}, {689, 702.5f}}), doubled),
            (std::vector<RuleSegment>{{72, 689, 733}, {574, 689, 733}}));
  // A single rule bounds no row.
  EXPECT_TRUE(boxed_grid_columns(pieces_at({72, 574}, {{719, 733}}), std::vector<RuleSegment>{{733, 72, 574}}).empty());
}

TEST(SnapPositions, KeepsTheSmallestOfEachRun) {
  EXPECT_EQ(snap_positions(std::vector<float>{5, 1, 3, 9}, 3), (std::vector<float>{1, 5, 9}));
  EXPECT_EQ(snap_positions(std::vector<float>{0, 2, 4, 6}, 3), (std::vector<float>{0, 4}));
  EXPECT_TRUE(snap_positions(std::vector<float>{}, 3).empty());
  auto with_nan = snap_positions(std::vector<float>{kNaN, 1, 1.5f}, 3);
  ASSERT_EQ(with_nan.size(), 2u);
  EXPECT_EQ(with_nan[0], 1);
  EXPECT_TRUE(std::isnan(with_nan[1]));
}

TEST(MergeCollinearRules, JoinsPiecesOfOneRule) {
  ClassifiedRules strokes = classify({hline(300, 0, 100), hline(300.5f, 0, 100)});
  EXPECT_EQ(strokes.horizontal.size(), 2u);
  auto one = merge_collinear_rules(strokes.horizontal);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], (RuleSegment{300.25f, 0, 100}));

  auto joined = merge_collinear_rules(std::vector<RuleSegment>{{300, 105, 200}, {300, 0, 100}});
  EXPECT_EQ(joined, (std::vector<RuleSegment>{{300, 0, 200}}));
  auto apart = merge_collinear_rules(std::vector<RuleSegment>{{300, 107, 200}, {301, 0, 100}});
  EXPECT_EQ(apart, (std::vector<RuleSegment>{{300.5f, 0, 100}, {300.5f, 107, 200}}));

  auto bands = merge_collinear_rules(std::vector<RuleSegment>{{100, 0, 50}, {103, 0, 50}, {101.5f, 0, 50}});
  ASSERT_EQ(bands.size(), 2u);
  EXPECT_EQ(bands[0].position, 102.25f);
  EXPECT_EQ(bands[1].position, 100);
}

TEST(GroupRulesByExtent, CommonExtentsShareAGroup) {
  auto groups = group_rules_by_extent(std::vector<RuleSegment>{{500, 10, 300}, {400, 10, 200}, {600, 15, 295}});
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0], (std::vector<RuleSegment>{{600, 15, 295}, {500, 10, 300}}));
  EXPECT_EQ(groups[1], (std::vector<RuleSegment>{{400, 10, 200}}));
  // Measured against each group's opening rule; the closer of two fitting groups wins.
  auto closer = group_rules_by_extent(std::vector<RuleSegment>{{1, 0, 100}, {2, 0, 108.5f}, {3, 0, 106}});
  ASSERT_EQ(closer.size(), 2u);
  EXPECT_EQ(closer[1].size(), 2u);
}

TEST(RuleStacks, EvenSpacingAndLongRules) {
  std::vector<RuleSegment> four = {{100, 0, 10}, {112, 0, 10}, {124, 0, 10}, {136, 0, 10}};
  EXPECT_FALSE(is_evenly_spaced(four));
  four.push_back({148, 0, 10});
  EXPECT_TRUE(is_evenly_spaced(four));
  four.back().position = 150;
  EXPECT_FALSE(is_evenly_spaced(four));
  std::vector<RuleSegment> stacked(5, RuleSegment{100, 0, 10});
  EXPECT_FALSE(is_evenly_spaced(stacked));

  std::vector<RuleSegment> rules = {{0, 0, 80}, {0, 0, 50}, {0, 10, 60}, {0, 0, 30}};
  EXPECT_EQ(count_long_segments(rules, 100, 0.8f, LengthBound::Inclusive), 1u);
  EXPECT_EQ(count_long_segments(rules, 100, 0.5f, LengthBound::Exclusive), 1u);
  EXPECT_EQ(count_long_segments(rules, 100, 0.5f, LengthBound::Inclusive), 3u);
}

TEST(TextRowsInBand, RowsOfTheItemsBetweenTheRules) {
  std::vector<TextItem> items = {
      item("b", 120, 200, 10),
      item("a", 100, 202.5f, 10),
      item("c", 100, 197.4f, 10),
      item("far", 400, 200, 10),
      item("other page", 100, 200, 10, 10, 2),
      item("  ", 110, 200, 5),
      item("edge", 44, 150, -3),
      item("top", 100, 212.5f, 10),
  };
  items.push_back(testpages::item("img", 100, 180, 10));
  items.back().kind = ItemKind::image();
  std::vector<RuleSegment> rules = {{210, 50, 300}, {140, 50, 300}};
  auto rows = text_rows_in_band(items, rules, 1);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].y, 202.5f);
  ASSERT_EQ(rows[0].members.size(), 2u);
  EXPECT_EQ(rows[0].members[0].first, 1u);
  EXPECT_EQ(rows[0].members[1].first, 0u);
  EXPECT_EQ(rows[1].y, 197.4f);
  EXPECT_EQ(rows[2].members[0].second->text, "edge");
  EXPECT_EQ(band_row_ys(rows), (std::vector<float>{202.5f, 197.4f, 150}));
  EXPECT_TRUE(text_rows_in_band(items, {}, 1).empty());
  // The edge item counts only by its x when its width is negative.
  items[6].x = 43;
  EXPECT_EQ(text_rows_in_band(items, rules, 1).size(), 2u);
}

TEST(GridCounts, CellsRowsAndColumns) {
  CellRows cells = {{"a", "", "1"}, {"", ""}, {"", "b2", "", "x"}};
  EXPECT_EQ(count_text_cells(cells), 4u);
  EXPECT_EQ(count_text_cells(cells, 1), 2u);
  EXPECT_EQ(count_text_cells(cells, 0, 1), 2u);
  EXPECT_EQ(count_digit_cells(cells), 2u);
  EXPECT_EQ(count_text_rows(cells), 2u);
  EXPECT_EQ(count_content_columns(cells, 0, 4), 4u);
  EXPECT_EQ(count_content_columns(cells, 1, kAllRows), 3u);
  EXPECT_EQ(count_content_columns({{" "}}, 0, 1), 1u);
}

TEST(AssignItemsToCells, PlacesByCentreAndBaseline) {
  std::vector<float> xs = {100, 200, 300};
  std::vector<float> ys = {500, 480, 460};
  std::vector<TextItem> items = {
      item("b", 120, 490, 10),            // 0: row 0, col 0
      item("skip", 120, 490, 10, 10, 2),  // 1: other page
      item("a", 100, 490, 10),            // 2: same line, left of «b»
      item("top", 150, 495, 10),          // 3: higher line comes first
      item("edge", 195, 470, 10),         // 4: centre 200 on the inner edge: left column, row 1
      item("on y", 250, 480, 10),         // 5: baseline on the inner y-edge: upper row
      item("near", 93.5f, 470, 10),       // 6: centre 98.5: first column
      item("out", 92.5f, 470, 10),        // 7: centre 97.5: not placed
      item("  ", 210, 470, 10),           // 8: placed, adds no text
      item("nan", kNaN, 470, 10),         // 9: never placed
  };
  CellAssignment a = assign_items_to_cells(items, xs, ys, 1);
  EXPECT_EQ(a.item_indices, (std::vector<size_t>{0, 2, 3, 4, 5, 6, 8}));
  ASSERT_EQ(a.cells.size(), 2u);
  EXPECT_EQ(a.cells[0], (std::vector<std::string>{"top a b", "on y"}));
  EXPECT_EQ(a.cells[1], (std::vector<std::string>{"near edge", ""}));
}

TEST(AssignItemsToCells, BracketSpacingAndDegenerateGrids) {
  struct Case {
    std::vector<std::string> texts;
    const char* expected;
  };
  const Case cases[] = {
      {{"(", "a", ")"}, "(a)"},     {{"f", "(", "x", ")"}, "f (x)"}, {{"a ", " )"}, "a)"},
      {{"a", " ", "[b]"}, "a [b]"}, {{"{", " ", "c"}, "{c"},
  };
  for (const auto& c : cases) {
    std::vector<TextItem> items;
    float x = 10;
    for (const auto& t : c.texts) {
      items.push_back(item(t, x, 50, 4));
      x += 5;
    }
    CellAssignment a = assign_items_to_cells(items, std::vector<float>{0, 100}, std::vector<float>{100, 0}, 1);
    ASSERT_EQ(a.cells.size(), 1u);
    EXPECT_EQ(a.cells[0][0], c.expected);
  }
  // «a  )» keeps one of its two spaces: only the one right before the bracket goes.
  CellAssignment spaced = assign_items_to_cells(std::vector<TextItem>{item("a  )", 10, 50, 4)},
                                                std::vector<float>{0, 100}, std::vector<float>{100, 0}, 1);
  EXPECT_EQ(spaced.cells[0][0], "a )");
  CellAssignment none = assign_items_to_cells(std::vector<TextItem>{item("a", 10, 50, 4)}, std::vector<float>{0},
                                              std::vector<float>{100, 0}, 1);
  EXPECT_TRUE(none.item_indices.empty());
  EXPECT_EQ(none.cells.size(), 1u);
  EXPECT_TRUE(none.cells[0].empty());
}

TEST(AssignItemsToCells, BisectionMatchesTheFirstMatchOnDensePages) {
  // Narrow bands overlap by their tolerance: the first matching band must win, and
  // unordered edges still place items the way a band-by-band scan does.
  std::vector<float> xs;
  for (int i = 0; i <= 200; ++i) xs.push_back(static_cast<float>(i) * 3.0f);
  std::vector<float> ys;
  for (int i = 0; i <= 200; ++i) ys.push_back(1000.0f - static_cast<float>(i) * 3.0f);
  std::vector<TextItem> items;
  for (int i = 0; i < 600; ++i) {
    float v = static_cast<float>(i) * 1.01f - 3.0f;
    items.push_back(item(std::to_string(i), v, 1000.0f - v, 0));
  }
  CellAssignment fast = assign_items_to_cells(items, xs, ys, 1);
  std::vector<float> xs_unordered = xs;
  std::swap(xs_unordered[150], xs_unordered[151]);  // forces the band-by-band scan beyond 150
  CellAssignment scanned = assign_items_to_cells(items, xs_unordered, ys, 1);
  for (size_t r = 0; r < 149; ++r) {
    for (size_t c = 0; c < 149; ++c) EXPECT_EQ(fast.cells[r][c], scanned.cells[r][c]) << r << "," << c;
  }
  // Item 0 (x = -3) sits beyond the tolerance; item 1 (x = -1.99) lands in column 0.
  EXPECT_EQ(fast.item_indices.front(), 1u);
  EXPECT_EQ(fast.cells[0][0], "1 2 3 4 5 6 7");
}

TEST(ColumnStartsFromItems, ClustersRunStartsWithSupport) {
  EXPECT_TRUE(column_starts_from_items({}).empty());
  std::vector<TextItem> items;
  items.reserve(32);  // the pairs point into it
  for (int row = 0; row < 6; ++row) {
    float y = 700 - static_cast<float>(row) * 14;
    items.push_back(item("Na", 72, y, 10));
    items.push_back(item("me", 82.5f, y, 12));  // touches «Na»: same run
    items.push_back(item("42", 250, y, 12));
  }
  std::vector<std::pair<size_t, const TextItem*>> pairs;
  for (size_t i = 0; i < items.size(); ++i) pairs.emplace_back(i, &items[i]);
  EXPECT_EQ(column_starts_from_items(pairs), (std::vector<float>{72, 250}));
  // A start with too little support is dropped: need = max((n / k) / 4, 2).
  items.push_back(item("lone", 450, 500, 20));
  pairs.emplace_back(items.size() - 1, &items.back());
  EXPECT_EQ(column_starts_from_items(pairs), (std::vector<float>{72, 250}));
}

}  // namespace
}  // namespace pagewright::tables

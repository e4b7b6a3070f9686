/*
 * Checks the tagged-table path end to end through detect_struct_tables on synthetic pages, then
 * align_to_columns, aligned_column_positions and find_header_row on their own. Most page tests
 * pair tagged_grid items with grid_mcids rows that name the same mcids, so which cells match is
 * set by editing the mcid rows, and CapturedLog checks the per-page log lines.
 */
#include "tables/detect_struct.h"

#include <gtest/gtest.h>

#include "testsupport/table_pages.h"
#include "testsupport/tagged_tables.h"

namespace pagewright::tables {
namespace {

using testpages::CapturedLog;
using testpages::tagged_item;
using testpages::tagged_table;

using McidRows = std::vector<std::vector<std::vector<int64_t>>>;

// Wraps one tagged table in the list detect_struct_tables takes.
std::vector<structure::TaggedTable> one(structure::TaggedTable table) { return {std::move(table)}; }

// Item (r, c) of a grid: text «r{r}c{c}», mcid 10 r + c, at x = 100 + 100 c, y = 700 - 20 r.
std::vector<TextItem> tagged_grid(size_t rows, size_t columns) {
  std::vector<TextItem> items;
  for (size_t r = 0; r < rows; ++r) {
    for (size_t c = 0; c < columns; ++c) {
      items.push_back(tagged_item("r" + std::to_string(r) + "c" + std::to_string(c),
                                  100 + 100.0f * static_cast<float>(c), 700 - 20.0f * static_cast<float>(r), 30,
                                  static_cast<int64_t>(10 * r + c)));
    }
  }
  return items;
}

// Cell (r, c) names mcid 10 r + c, the mcid tagged_grid gives item (r, c), so every cell matches
// one item.
McidRows grid_mcids(size_t rows, size_t columns) {
  McidRows out(rows);
  for (size_t r = 0; r < rows; ++r) {
    for (size_t c = 0; c < columns; ++c) out[r].push_back({static_cast<int64_t>(10 * r + c)});
  }
  return out;
}

TEST(StructTables, FullyMatchedTableKeepsTheTaggedLayout) {
  auto items = tagged_grid(3, 3);
  std::vector<structure::TaggedTable> tables = {tagged_table(grid_mcids(3, 3), 1, 1)};
  CapturedLog log;
  auto found = detect_struct_tables(items, tables, 1);
  ASSERT_EQ(found.size(), 1u);
  const DetectedTable& t = found[0];
  EXPECT_EQ(t.cells, (CellRows{{"r0c0", "r0c1", "r0c2"}, {"r1c0", "r1c1", "r1c2"}, {"r2c0", "r2c1", "r2c2"}}));
  // All nine cells match: columns at the items' x 100, 200, 300 and rows at their y 700, 680, 660.
  EXPECT_EQ(t.column_positions, (std::vector<float>{100, 200, 300}));
  EXPECT_EQ(t.row_positions, (std::vector<float>{700, 680, 660}));
  EXPECT_EQ(t.item_indices.size(), 9u);
  EXPECT_TRUE(
      log.contains("page 1: struct table has 3 rows on this page (from 3 total)", "pagewright::tables::detect_struct"));
  EXPECT_TRUE(log.contains("page 1: struct table 3x3, 9/9 cells matched (100%)"));
}

TEST(StructTables, RowsElsewhereOrTooFewMatchesGiveNothing) {
  auto items = tagged_grid(3, 3);
  CapturedLog log;
  std::vector<structure::TaggedTable> elsewhere = {tagged_table(grid_mcids(3, 3), 2)};
  EXPECT_TRUE(detect_struct_tables(items, elsewhere, 1).empty());
  // No row of the table lies on page 1, as the log reports.
  EXPECT_TRUE(log.contains("page 1: struct table has 0 rows on this page (from 3 total)"));

  auto one_row = elsewhere;
  one_row[0][0][0].mcids[0].second = 1;
  EXPECT_TRUE(detect_struct_tables(items, one_row, 1).empty());

  auto untagged = items;
  // Items without mcids match no cell: 0 of 9, and no table.
  for (auto& i : untagged) i.mcid.reset();
  log.clear();
  std::vector<structure::TaggedTable> here = {tagged_table(grid_mcids(3, 3))};
  EXPECT_TRUE(detect_struct_tables(untagged, here, 1).empty());
  EXPECT_TRUE(log.contains("page 1: struct table 3x3, 0/9 cells matched (0%)"));
  // No tagged tables, no result.
  EXPECT_TRUE(detect_struct_tables(items, {}, 1).empty());
}

TEST(StructTables, MatchRatioOfThirtyPercentPasses) {
  // 10 cells of which 3 match; then 7 cells of which 2 match.
  auto items = tagged_grid(2, 5);
  McidRows ten = {{{0}, {1}, {2}, {90}, {91}}, {{92}, {93}, {94}, {95}, {96}}};
  // Of these ten cells only mcids 0, 1 and 2 exist on the page: 3 of 10 is exactly 30 % and
  // passes.
  EXPECT_EQ(detect_struct_tables(items, one(tagged_table(ten)), 1).size(), 1u);
  McidRows seven = {{{0}, {1}, {92}, {93}}, {{94}, {95}, {96}}};
  // 2 of 7 is about 28.6 %, under 30 %.
  EXPECT_TRUE(detect_struct_tables(items, one(tagged_table(seven)), 1).empty());
}

TEST(StructTables, CellsReadTopLineFirstAndRowsArePadded) {
  // Three items share mcid 1: a and b on the line at 700 come before lower at 680, and a at 100
  // before b at 140, giving a b lower.
  std::vector<TextItem> items = {tagged_item("lower", 100, 680, 30, 1), tagged_item("b", 140, 700, 10, 1),
                                 tagged_item("a", 100, 700, 10, 1), tagged_item("x", 300, 700, 10, 2),
                                 tagged_item("y", 100, 600, 10, 3)};
  // Row 1 has one cell (padded); row 2's cells match nothing; column 2 never matches.
  McidRows rows = {{{1}, {2}, {77}}, {{3}}, {{78}, {79}}};
  auto found = detect_struct_tables(items, one(tagged_table(rows, 1, 1)), 1);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].cells, (CellRows{{"a b lower", "x", ""}, {"y", "", ""}, {"", "", ""}}));
  // A row with no matched item gets y 0, and the third column, never matched, gets x 0.
  EXPECT_EQ(found[0].row_positions, (std::vector<float>{700, 600, 0}));
  EXPECT_EQ(found[0].column_positions, (std::vector<float>{100, 300, 0}));
  EXPECT_EQ(found[0].item_indices, (std::vector<size_t>{0, 1, 2, 3, 4}));
}

TEST(StructTables, UntaggedHeaderLineAboveABodyFirstTable) {
  // Four columns, the last row misses a cell, the first row is TD: a header is searched.
  auto items = tagged_grid(3, 4);
  McidRows rows = grid_mcids(3, 4);
  rows[2].pop_back();
  for (const char* h : {"Name", "Size", "Date", "Note"}) {
    // items.size() - 12 counts the header items pushed so far, so x runs 100, 200, 300, 400 over
    // the grid's columns.
    float x = 100 + 100.0f * static_cast<float>(items.size() - 12);
    items.push_back(testpages::item(h, x, 720, 30));
  }
  auto found = detect_struct_tables(items, one(tagged_table(rows)), 1);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].cells[0], (std::vector<std::string>{"Name", "Size", "Date", "Note"}));
  // The header line is 20 above the top row at 700.
  EXPECT_EQ(found[0].row_positions[0], 720);
  EXPECT_EQ(found[0].cells.size(), 4u);
  // 11 tagged items, mcid 23 having been popped, plus 4 header items.
  EXPECT_EQ(found[0].item_indices.size(), 15u);

  // A first row of header cells is returned as it is tagged.
  auto headed = detect_struct_tables(items, one(tagged_table(rows, 1, 1)), 1);
  ASSERT_EQ(headed.size(), 1u);
  // Three rows: no header row is added.
  EXPECT_EQ(headed[0].cells.size(), 3u);
}

TEST(StructTables, VeryWideRowsKeepTheTaggedLayout) {
  // 300 cells in a row: an incomplete, body-first table is not aligned (no header search).
  size_t columns = 300;
  std::vector<TextItem> items;
  McidRows rows(2);
  for (size_t r = 0; r < 2; ++r) {
    // Row 0 has 300 cells and row 1 has 299, both over kMaxAlignedColumns.
    for (size_t c = 0; c < columns - r; ++c) {
      int64_t mcid = static_cast<int64_t>(1000 * r + c);
      items.push_back(tagged_item("v", static_cast<float>(c) * 20.0f, 700 - 20.0f * static_cast<float>(r), 5, mcid));
      rows[r].push_back({mcid});
    }
  }
  items.push_back(testpages::item("Head", 0, 720, 10));
  items.push_back(testpages::item("Line", 20, 720, 10));
  auto found = detect_struct_tables(items, one(tagged_table(rows)), 1);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].cells.size(), 2u);
  // The shorter row still has the widest row's 300 entries.
  EXPECT_EQ(found[0].cells[1].size(), columns);
}

TEST(AlignToColumns, OrderKeptAndDistanceLeast) {
  // 100 to 95 and 300 to 310 cost 15, less than any placement using 200.
  EXPECT_EQ(align_to_columns(std::vector<float>{100, 300}, std::vector<float>{95, 200, 310}),
            (std::vector<size_t>{0, 2}));
  // As many values as positions: value k goes to column k however far apart they are.
  EXPECT_EQ(align_to_columns(std::vector<float>{1, 2, 3}, std::vector<float>{500, 600, 700}),
            (std::vector<size_t>{0, 1, 2}));
  // Four values for three columns: the fourth gets no entry.
  EXPECT_EQ(align_to_columns(std::vector<float>{1, 2, 3, 4}, std::vector<float>{0, 10, 20}),
            (std::vector<size_t>{0, 1, 2}));
  EXPECT_EQ(align_to_columns(std::vector<float>{210}, std::vector<float>{0, 100, 200, 300}), (std::vector<size_t>{2}));
  EXPECT_TRUE(align_to_columns(std::vector<float>{}, std::vector<float>{1}).empty());
}

// A matched cell with text t, item 0, the given left and top 700.
MatchedCell at(float left) { return MatchedCell{"t", {0}, left, 700}; }

TEST(AlignedColumnPositions, DistinctLeftsThenFirstCellsThenRepeats) {
  MatchedGrid two_rows = {{at(55), at(130)}, {at(50), at(200)}};
  // Both rows have two lefts, so the later {50,200} is the reference; of the candidates 50, 55,
  // 130, 200 only 130 lies more than 18 from both.
  EXPECT_EQ(aligned_column_positions(two_rows, 3, std::vector<float>{0, 0, 0}), (std::vector<float>{50, 130, 200}));
  MatchedGrid near = {{at(50)}, {at(68)}};
  // The later row is the reference; 50 lies exactly 18 from its 68 and counts as too near.
  EXPECT_EQ(aligned_column_positions(near, 2, std::vector<float>{50, 50}), (std::vector<float>{68, 68}));
  MatchedGrid same = {{at(50)}, {at(50)}};
  // Both rows give only 50; of first_lefts, 50 is too near and 0 is added and sorted to {0, 50};
  // the third column repeats the last, 50.
  EXPECT_EQ(aligned_column_positions(same, 3, std::vector<float>{50, 0, 0}), (std::vector<float>{0, 50, 50}));
  // Nothing appended: the reference row keeps its cell order.
  MatchedGrid reversed = {{at(300), at(100)}};
  EXPECT_EQ(aligned_column_positions(reversed, 2, std::vector<float>{0, 0}), (std::vector<float>{300, 100}));
}

// Two body rows at y 700 and 680, every cell v, and no item indices unless a test sets them.
DetectedTable body_table(std::vector<float> columns) {
  DetectedTable t;
  t.column_positions = std::move(columns);
  t.row_positions = {700, 680};
  t.cells = CellRows(2, std::vector<std::string>(t.column_positions.size(), "v"));
  return t;
}

TEST(FindHeaderRow, LinesAboveTheTableCoveringItsColumns) {
  using testpages::item;
  // Item 0 is the table's own, far at 521 lies one past 400 + 120, and the blank item at 735 is
  // skipped.
  std::vector<TextItem> items = {item("in table", 100, 720, 10), item("Name", 100, 720, 10),
                                 item("Size", 200, 720, 10),     item("Date", 300, 720, 10),
                                 item("Upper", 100, 735, 10),    item("Note", 400, 735, 10),
                                 item("  ", 200, 735, 10),       item("far", 521, 720, 10)};
  DetectedTable t = body_table({100, 200, 300, 400});
  t.item_indices = {0};
  ASSERT_TRUE(find_header_row(t, items));
  EXPECT_EQ(t.cells[0], (std::vector<std::string>{"Upper Name", "Size", "Date", "Note"}));
  EXPECT_EQ(t.row_positions[0], 735);
  // Header items 1 to 5 join item 0, sorted.
  EXPECT_EQ(t.item_indices, (std::vector<size_t>{0, 1, 2, 3, 4, 5}));

  // Three of four columns are not enough; four of five are.
  std::vector<TextItem> three = {item("A", 100, 720, 10), item("B", 200, 720, 10), item("C", 300, 720, 10)};
  DetectedTable four = body_table({100, 200, 300, 400});
  // Four columns need all four covered; A, B and C reach three.
  EXPECT_FALSE(find_header_row(four, three));
  // A refused header leaves the table unchanged.
  EXPECT_EQ(four.cells.size(), 2u);
  std::vector<TextItem> of_five = three;
  of_five.push_back(item("D", 400, 720, 10));
  DetectedTable five = body_table({100, 200, 300, 400, 500});
  // Five columns need four; D adds the fourth.
  EXPECT_TRUE(find_header_row(five, of_five));
}

TEST(FindHeaderRow, RefusedLines) {
  using testpages::item;
  DetectedTable t = body_table({100, 200, 300});
  std::vector<TextItem> too_high = {item("A", 100, 740, 10), item("B", 200, 740, 10), item("C", 300, 740, 10)};
  // The nearest line is 40 above the top row, past 35.
  EXPECT_FALSE(find_header_row(t, too_high));
  std::vector<TextItem> one_column = {item("A", 100, 720, 10), item("B", 200, 735, 10), item("C", 300, 735, 10)};
  // The nearest line at 720 holds only A, one column; the line at 735 cannot make up for it.
  EXPECT_FALSE(find_header_row(t, one_column));
  std::vector<TextItem> crowded = {item("A", 100, 720, 10), item("B", 150, 720, 10), item("C", 200, 720, 10),
                                   item("D", 300, 720, 10)};
  // Four items on one line against three columns.
  EXPECT_FALSE(find_header_row(t, crowded));
  EXPECT_EQ(t.cells.size(), 2u);
}

}  // namespace
}  // namespace pagewright::tables

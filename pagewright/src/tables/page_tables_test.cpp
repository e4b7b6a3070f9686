/*
 * Tests the table finders on synthetic pages: table_from_item_group, which lays a group of items
 * over a row of boxes whose left edges become column positions; detect_column_tables, which builds
 * a table from text aligned in layout columns; detect_document_tables, which runs detectors
 * supplied through DocumentTableServices per page and per column range; and the strict search with
 * its input key and one-shot memo. Each test checks cell text, column and row positions, the item
 * indices a table claims and, where a detector logs, its log line. A closing group checks that
 * items with NaN or infinite positions reach no detector.
 */
#include <gtest/gtest.h>

#include <limits>

#include "layout/synthetic_pages.h"
#include "tables/column_tables.h"
#include "tables/detect_heuristic.h"
#include "tables/document_tables.h"
#include "tables/item_group.h"
#include "tables/strict_table_memo.h"
#include "testsupport/table_pages.h"

namespace pagewright::tables {
namespace {

using testpages::CapturedLog;
using testpages::item;
using testpages::rect;

// Square boxes 30 wide at y 500, one per left edge in the order given; the item-group tests expect
// these lefts back as column positions.
std::vector<PdfRect> boxes_at(std::vector<float> lefts) {
  std::vector<PdfRect> out;
  for (float x : lefts) out.push_back(rect(x, 500, 30, 30));
  return out;
}

// One item carries seven numbers across seven boxes 40 apart and is split one number per column;
// the two short items below fall into the columns at 100 and 140 by their x (101 and 143). Rows
// keep the items' descending y, and every item is claimed.
TEST(ItemGroupTables, CalendarRowSplitIntoColumns) {
  std::vector<PdfRect> boxes = boxes_at({100, 140, 180, 220, 260, 300, 340});
  std::vector<TextItem> items = {item("1 2 3 4 5 6 7", 100, 520, 280), item("8", 101, 480, 5), item("9", 143, 480, 5)};
  auto table = table_from_item_group(items, boxes);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->column_positions, (std::vector<float>{100, 140, 180, 220, 260, 300, 340}));
  EXPECT_EQ(table->cells, (CellRows{{"1", "2", "3", "4", "5", "6", "7"}, {"8", "9", "", "", "", "", ""}}));
  EXPECT_EQ(table->row_positions, (std::vector<float>{520, 480}));
  EXPECT_EQ(table->item_indices, (std::vector<size_t>{0, 1, 2}));
}

// Edges only 1 apart (100 and 101) are not distinct, so there is no table. With lefts 100, 150,
// 200, 300, 350 the usual spacing is 50, so the gap of 100 after 200 counts as two spacings and
// 250 is filled in.
TEST(ItemGroupTables, DistinctEdgesAndGapFilling) {
  std::vector<TextItem> week = {item("1 2 3 4 5 6", 100, 520, 300)};
  EXPECT_FALSE(table_from_item_group(week, boxes_at({100, 101, 150, 200, 250})));
  auto filled = table_from_item_group(week, boxes_at({100, 150, 200, 300, 350}));
  ASSERT_TRUE(filled);
  EXPECT_EQ(filled->column_positions, (std::vector<float>{100, 150, 200, 250, 300, 350}));
  // A gap of 1.4 spacings stays; 1.6 rounds to two and gets a column.
  auto narrow = table_from_item_group(week, boxes_at({100, 150, 200, 250, 320}));
  ASSERT_TRUE(narrow);
  EXPECT_EQ(narrow->column_positions.size(), 5u);
  auto wide = table_from_item_group(week, boxes_at({100, 150, 200, 250, 330}));
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->column_positions.size(), 6u);
  // Edges compared with the last kept one: 100, 101.5, 103 keep 100 and 103. An item at 100
  // lies within 4 of 103 and belongs to that column; one at 97 to the first.
  std::vector<TextItem> close = {item("0", 97, 520, 3), item("1 2 3 4 5 6", 100, 520, 300)};
  auto chained = table_from_item_group(close, boxes_at({100, 101.5f, 103, 150, 200, 250}));
  ASSERT_TRUE(chained);
  EXPECT_EQ(chained->column_positions, (std::vector<float>{100, 103, 150, 200, 250}));
  // The item at 97 sits alone in the first column, while the six numbers of the long item spread
  // over the four later columns, two cells holding two numbers each.
  EXPECT_EQ(chained->cells[0], (std::vector<std::string>{"0", "1 2", "3", "4", "5 6"}));
}

TEST(ItemGroupTables, GapFillingIsCapped) {
  std::vector<TextItem> week = {item("1 2 3 4 5", 0, 520, 50)};
  // 650 at a spacing of 10 inserts 64 columns: allowed; 660 would insert 65.
  auto capped = table_from_item_group(week, boxes_at({0, 10, 20, 30, 40, 690}));
  ASSERT_TRUE(capped);
  // The five given lefts, the edge at 690 and the 64 inserted edges make 70 positions.
  EXPECT_EQ(capped->column_positions.size(), 70u);
  EXPECT_FALSE(table_from_item_group(week, boxes_at({0, 10, 20, 30, 40, 700})));
  // An edge at 3e38 would need an enormous number of inserted columns and is refused the same way
  // as 700.
  EXPECT_FALSE(table_from_item_group(week, boxes_at({0, 10, 20, 30, 40, 3e38f})));
}

// Seven columns 40 apart from 100; the items below are indexed 0 to 7 in the order written, and
// item_indices refers to those indices.
TEST(ItemGroupTables, NumberRunsWordsAndPlacement) {
  std::vector<PdfRect> boxes = boxes_at({100, 140, 180, 220, 260, 300, 340});
  std::vector<TextItem> items = {
      item("24 25 26 27 28", 100, 520, 200),  // five columns filled
      item("30 31 New Year", 300, 480, 80),   // 30 and 31 in the last two, words after 31
      item("Meeting 4", 140, 440, 40),        // a word first: not split
      item("x", 177, 400, 5),                 // 3 left of 180: that column
      item("y", 135, 400, 5),                 // 5 left of 140: the column before
      item("z", 420, 400, 5),                 // beyond 340 + 1.5 x 40: not placed
      item("a ~~~ hidden", 220, 404, 40),     // 4 above x, y and z: one row
      item("b", 260, 398, 5),                 // 6 below «a»: a row of its own
  };
  auto table = table_from_item_group(items, boxes);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->row_positions, (std::vector<float>{520, 480, 440, 404, 398}));
  // The run at 300 fills the columns at 300 and 340 only, and the words after 31 stay in 31's cell
  // instead of taking columns of their own.
  EXPECT_EQ(table->cells[1], (std::vector<std::string>{"", "", "", "", "", "30", "31 New Year"}));
  EXPECT_EQ(table->cells[2][1], "Meeting 4");
  EXPECT_EQ(table->cells[3], (std::vector<std::string>{"y", "", "x", "a", "", "", ""}));
  EXPECT_EQ(table->cells[4][4], "b");
  // z is index 5: no row holds it, and it is also absent from the claimed items, not just from the
  // cells.
  EXPECT_EQ(std::count(table->item_indices.begin(), table->item_indices.end(), 5u), 0);
}

// Four numbers per row over five boxes leave fewer than five filled cells, so there is no table;
// an empty item list or an empty box list also gives none.
TEST(ItemGroupTables, RowsNeedFiveFilledCells) {
  std::vector<TextItem> items = {item("1 2 3 4", 100, 520, 160), item("5 6 7 8", 100, 480, 160)};
  EXPECT_FALSE(table_from_item_group(items, boxes_at({100, 140, 180, 220, 260})));
  EXPECT_FALSE(table_from_item_group({}, boxes_at({100, 140, 180, 220, 260})));
  EXPECT_FALSE(table_from_item_group(items, std::vector<PdfRect>{}));
}

// A page of four aligned columns: a label column and three of figures.
std::vector<TextItem> four_column_page(size_t rows, uint32_t page = 1) {
  // Rows 16 apart from y 700 downward, with the label at x 72 and the three figures at 220, 340
  // and 460. Labels cycle through eight names, so rows past the eighth repeat them.
  std::vector<TextItem> items;
  const char* labels[] = {"Wheat", "Barley", "Oats", "Rye", "Maize", "Millet", "Sorghum", "Rice"};
  for (size_t r = 0; r < rows; ++r) {
    float y = 700 - 16.0f * static_cast<float>(r);
    items.push_back(item(labels[r % 8], 72, y, 40, 10, page));
    for (int c = 0; c < 3; ++c) {
      // Figures rise by 7 per row and by 1 per column: row 0 reads 100, 101, 102 and row 2 reads
      // 114, 115, 116.
      items.push_back(item(std::to_string(100 + 7 * r + static_cast<size_t>(c)), 220 + 120.0f * static_cast<float>(c),
                           y, 20, 10, page));
    }
  }
  return items;
}

// Ten rows of four columns fill all 40 cells, which the log reports as fill=100% and 10 rows
// holding more than one column. Page 2 holds no items, so asking for it finds nothing.
TEST(ColumnTables, FourLayoutColumnsMakeATable) {
  auto items = four_column_page(10);
  CapturedLog log;
  auto table = detect_column_tables(items, 1);
  ASSERT_TRUE(table) << log.text();
  EXPECT_EQ(table->cells.size(), 10u);
  EXPECT_EQ(table->cells[0], (std::vector<std::string>{"Wheat", "100", "101", "102"}));
  EXPECT_EQ(table->item_indices.size(), 40u);
  EXPECT_TRUE(log.contains("column-based table: 4 cols x 10 rows, fill=100%, multi_col_rows=10"));
  EXPECT_FALSE(detect_column_tables(items, 2));
}

TEST(ColumnTables, HeaderRowSplitsAColumnHoldingTwoHeadings) {
  auto items = four_column_page(10);
  for (auto [text, x] : {std::pair{"Crop", 72.0f}, {"Spring", 220.0f}, {"Autumn", 340.0f}, {"Price", 460.0f}}) {
    items.push_back(item(text, x, 716, 30));
  }
  // Price at 460 and Qty at 510 both fall in the last column. The header row makes the detector
  // split it at 500, halfway between Price's end at 490 and Qty's start, and the header becomes
  // row 0.
  items.push_back(item("Qty", 510, 716, 20));
  CapturedLog log;
  auto table = detect_column_tables(items, 1);
  ASSERT_TRUE(table) << log.text();
  EXPECT_TRUE(log.contains("column refinement: 4 -> 5 columns from header row at y=716.0")) << log.text();
  ASSERT_EQ(table->column_positions.size(), 5u);
  EXPECT_EQ(table->column_positions[4], 500);
  EXPECT_EQ(table->cells[0], (std::vector<std::string>{"Crop", "Spring", "Autumn", "Price", "Qty"}));
}

TEST(ColumnTables, MarkerRowsJoinTheirNeighbour) {
  auto items = four_column_page(6);
  // The asterisk at y 660 lies 8 below row 2 (668) and 8 above row 3 (652). It opens no row of its
  // own and is appended to row 2's figure at x 340, 115, so the tie goes to the row above.
  items.push_back(item("*", 340, 700 - 16 * 2 - 8, 4));
  auto table = detect_column_tables(items, 1);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->cells.size(), 6u);
  EXPECT_EQ(table->cells[2][2], "115*");
}

// Two rows are too few and 41 are too many; the ten rows used above pass.
TEST(ColumnTables, RowCountLimits) {
  EXPECT_FALSE(detect_column_tables(four_column_page(2), 1));
  EXPECT_FALSE(detect_column_tables(four_column_page(41), 1));
}

TEST(ColumnTables, ThreeColumnsOrNewspaperProseGiveNothing) {
  auto three = four_column_page(10);
  // Dropping every item at x 460 removes the last figure column, leaving three columns, which is
  // too few for a table.
  std::erase_if(three, [](const TextItem& i) { return i.x == 460; });
  EXPECT_FALSE(detect_column_tables(three, 1));
  // Four columns of prose with one run per line also line up, but they give no table either.
  layout::synthetic::PageSpec spec;
  spec.columns = {{40, 160}, {180, 300}, {320, 440}, {460, 580}};
  spec.runs_per_line = 1;
  EXPECT_FALSE(detect_column_tables(layout::synthetic::column_page(spec), 1));
}

TEST(DocumentTables, NoItemsNoPages) {
  DocumentTableServices services;
  services.rect_tables = [](std::span<const TextItem>, std::span<const PdfRect>, uint32_t) {
    return std::vector<DetectedTable>{make_table({1}, {1}, {{"a"}}, {})};
  };
  std::vector<PdfRect> rects = {rect(0, 0, 100, 100)};
  // The supplied rect detector would report a one-cell table for any page, yet with no items the
  // result lists no pages and no tables or columns.
  auto pages = detect_document_tables({}, {}, rects, {}, services);
  EXPECT_TRUE(pages.table_pages.empty());
  EXPECT_TRUE(pages.multi_column_pages.empty());
  EXPECT_FALSE(pages.has_tables_or_columns);
}

// make_table flags the contents table as is_index, and it is returned for every page. Only page 2,
// whose detector also returns a plain table, is listed, so index-shaped tables alone do not make a
// table page.
TEST(DocumentTables, IndexShapedTablesDoNotCount) {
  std::vector<TextItem> items = {item("Contents", 72, 700, 50), item("x", 72, 500, 5, 10, 2)};
  DetectedTable toc = make_table({72, 300}, {700, 680, 660},
                                 {{"Introduction ....", "1"}, {"Methods ....", "5"}, {"Results ....", "9"}}, {});
  ASSERT_TRUE(toc.is_index);
  DocumentTableServices services;
  services.rect_tables = [&](std::span<const TextItem> page_items, std::span<const PdfRect>, uint32_t page) {
    std::vector<DetectedTable> out = {toc};
    if (page == 2 && !page_items.empty()) out.push_back(make_table({1, 2}, {1}, {{"a", "b"}}, {}));
    return out;
  };
  auto pages = detect_document_tables(items, items, {}, {}, services);
  EXPECT_EQ(pages.table_pages, (std::vector<uint32_t>{2}));
  EXPECT_TRUE(pages.has_tables_or_columns);
}

TEST(DocumentTables, RangesOfASplitPageAreSurveyedInOrder) {
  std::vector<TextItem> items = {item("left", 72, 700, 50), item("right", 340, 700, 50),
                                 item("in chart", 400, 600, 30)};
  std::vector<PdfRect> rects = {rect(60, 100, 500, 50),    // across both halves: in neither
                                rect(200, 100, 320, 50),   // 62 % right of 320: in neither
                                rect(280, 100, 280, 50),   // 86 % right of 320: right half
                                rect(350, 300, -20, 20)};  // narrow, negative width: right half
  std::vector<PdfLine> lines = {testpages::hline(50, 10, 200), testpages::hline(60, 330, 500)};
  std::vector<std::string> calls;
  DocumentTableServices services;
  services.column_split_hint = [](std::span<const TextItem>) {
    return std::vector<layout::ColumnRange>{{72, 320}, {320, 600}};
  };
  services.near_hint_box = [](const TextItem& i) { return i.text == "in chart"; };
  services.rect_tables = [&](std::span<const TextItem> range_items, std::span<const PdfRect> range_rects, uint32_t) {
    calls.push_back("rects " + std::to_string(range_items.size()) + "/" + std::to_string(range_rects.size()));
    return std::vector<DetectedTable>{};
  };
  services.line_tables = [&](std::span<const TextItem> range_items, std::span<const PdfLine> range_lines, uint32_t) {
    calls.push_back("lines " + std::to_string(range_items.size()) + "/" + std::to_string(range_lines.size()));
    std::vector<DetectedTable> out;
    if (range_items.size() == 1 && range_items[0].text == "right")
      out.push_back(make_table({1, 2}, {1}, {{"a", "b"}}, {}));
    return out;
  };
  auto pages = detect_document_tables(items, items, rects, lines, services);
  // The left range runs before the right one, each calling the rect detector and then the line
  // detector. Each range passes one item because near_hint_box sets "in chart" apart, and the
  // right range gets the last two rects and the line starting at 330.
  EXPECT_EQ(calls, (std::vector<std::string>{"rects 1/0", "lines 1/1", "rects 1/2", "lines 1/1"}));
  // The table found in the right range marks page 1.
  EXPECT_EQ(pages.table_pages, (std::vector<uint32_t>{1}));
}

TEST(DocumentTables, AlignedTextAndColumnsOfProse) {
  std::vector<TextItem> items = four_column_page(10);
  std::vector<TextItem> prose = layout::synthetic::column_page(layout::synthetic::two_column_spec(2));
  items.insert(items.end(), prose.begin(), prose.end());
  DocumentTableServices services;
  services.body_size = 10;
  auto pages = detect_document_tables(items, items, {}, {}, services);
  EXPECT_EQ(pages.table_pages, (std::vector<uint32_t>{1}));
  // The table page's column detection looks at valleys only, and the table's gutters are some.
  EXPECT_EQ(pages.multi_column_pages, (std::vector<uint32_t>{1, 2}));
}

// find_table_regions_strict finds the page's one table with these settings. strict_input_key
// summarises the items and the three settings, and the memo below hands back a stored result for
// an equal key.
TEST(DocumentTables, TheSurveysAlignedTablesAreKeptForOneLaterSearch) {
  std::vector<TextItem> page = four_column_page(10);
  const auto found = find_table_regions_strict(page, 10, false, 500);
  ASSERT_EQ(found.size(), 1u);
  const uint64_t key = strict_input_key(page, 10, false, 500);
  // Any field of any item, and each setting, changes the input.
  std::vector<TextItem> retitled = page, moved = page, bolder = page;
  retitled[5].text += "x";
  moved[5].y += 0.5f;
  bolder[5].bold = true;
  for (const auto& other : {retitled, moved, bolder}) EXPECT_NE(strict_input_key(other, 10, false, 500), key);
  EXPECT_NE(strict_input_key(page, 11, false, 500), key);
  EXPECT_NE(strict_input_key(page, 10, true, 500), key);
  EXPECT_NE(strict_input_key(page, 10, false, 501), key);
  // A fresh copy of equal items gives the same key, so the key depends on contents, not on where
  // the items are stored.
  EXPECT_EQ(strict_input_key(std::vector<TextItem>(page), 10, false, 500), key);

  // remember runs the search, stores its result and returns the table it found.
  StrictTableMemo memo;
  EXPECT_EQ(memo.remember(page, 10, false, 500).size(), 1u);
  // Taken once; the second request, and a request for other items, search again and agree.
  for (int i = 0; i < 2; ++i) {
    auto taken = memo.take(page, 10, false, 500);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].cells, found[0].cells);
    EXPECT_EQ(taken[0].item_indices, found[0].item_indices);
  }
  // The retitled list has another key; take still returns one table by searching, because the
  // changed text does not break the alignment.
  EXPECT_EQ(memo.take(retitled, 10, false, 500).size(), 1u);
}

}  // namespace
}  // namespace pagewright::tables

namespace pagewright::tables {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// An item with NaN x and one with infinite y are dropped from the group, so only item 0 is claimed
// and a single row at 520 remains.
TEST(NonFinitePositions, NeverReachADetector) {
  std::vector<TextItem> week = {item("1 2 3 4 5", 100, 520, 200), item("6", kNaN, 520, 5), item("7", 100, kInf, 5)};
  auto group = table_from_item_group(week, boxes_at({100, 140, 180, 220, 260}));
  ASSERT_TRUE(group);
  EXPECT_EQ(group->item_indices, (std::vector<size_t>{0}));
  EXPECT_EQ(group->row_positions.size(), 1u);

  auto page = four_column_page(10);
  page.push_back(item("lost", kNaN, 700, 10));
  page.push_back(item("far", 220, -kInf, 10));
  // The items with NaN x and negative infinite y on the column page are left out as well, so the
  // table still claims exactly the 40 regular items.
  auto table = detect_column_tables(page, 1);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->item_indices.size(), 40u);

  // Struck text with a text width that is no number: the width counts as 1, so the struck
  // label column makes a wide zone that refuses every item beside it.
  for (auto& i : page) i.strikethrough = i.x == 72;
  // With a NaN last argument the strict search finds nothing on the struck page; with 500 the same
  // page still gives a table.
  EXPECT_TRUE(find_table_regions_strict(page, 10, false, kNaN).empty());
  EXPECT_FALSE(find_table_regions_strict(page, 10, false, 500).empty());
}

}  // namespace
}  // namespace pagewright::tables

// The grid from the edges of a cluster of boxes, and the merge of cells a tall box spans.
#include "tables/rect_grid.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/table_pages.h"

namespace pagewright::tables {
namespace {

using testpages::CapturedLog;
using testpages::item;

// x and y are the lower-left corner with y growing upward: cell_boxes passes the lower edge ys[r +
// 1] and a positive height ys[r] - ys[r + 1].
BoundingBox box(float x, float y, float w, float h) { return {x, y, w, h}; }

// One box per cell of the edges (y descending), row by row.
std::vector<BoundingBox> cell_boxes(const std::vector<float>& xs, const std::vector<float>& ys) {
  std::vector<BoundingBox> out;
  for (size_t r = 0; r + 1 < ys.size(); ++r) {
    for (size_t c = 0; c + 1 < xs.size(); ++c)
      out.push_back(box(xs[c], ys[r + 1], xs[c + 1] - xs[c], ys[r] - ys[r + 1]));
  }
  return out;
}

// One item per non-empty text, inside its cell.
std::vector<TextItem> cell_texts(const std::vector<float>& xs, const std::vector<float>& ys, const CellRows& rows) {
  std::vector<TextItem> out;
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[r].size(); ++c) {
      // Each item sits 4 right of its cell's left edge and 5 above its lower edge; xs and ys need
      // one more entry than the widest row and the row count.
      if (!rows[r][c].empty()) out.push_back(item(rows[r][c], xs[c] + 4, ys[r + 1] + 5, 20));
    }
  }
  return out;
}

// Pads background with false so it holds one flag per box, as grid_from_rect_edges requires, and
// always reads page 1.
RectGridOutcome grid(const std::vector<TextItem>& items, const std::vector<BoundingBox>& rects, bool strict = false,
                     std::vector<bool> background = {}) {
  background.resize(rects.size(), false);
  return grid_from_rect_edges(items, rects, 1, background, strict);
}

// Four edges each way make a 3x3 grid: 100-wide columns from 100 to 400 and 20-high rows from 700
// down to 640.
const std::vector<float> kThreeColumns = {100, 200, 300, 400};
const std::vector<float> kThreeRows = {700, 680, 660, 640};

TEST(RectGrid, FullGridBecomesATable) {
  CellRows rows = {{"Name", "Qty", "Price"}, {"Bolt", "4", "0.10"}, {"Nut", "8", "0.05"}};
  CapturedLog log;
  RectGridOutcome out = grid(cell_texts(kThreeColumns, kThreeRows, rows), cell_boxes(kThreeColumns, kThreeRows));
  EXPECT_TRUE(log.contains("  edges: 4 x, 4 y \u2014 grid 3x3")) << log.text();
  EXPECT_TRUE(log.contains("  grid: 3x3 = 9 cells, 9 filled, ratio=1.00")) << log.text();
  ASSERT_EQ(out.status, RectGridStatus::Table);
  EXPECT_EQ(out.table->cells, rows);
  // Positions are cell centres: (100 + 200) / 2 = 150 for column 0 and (700 + 680) / 2 = 690 for
  // the top row, listed top first.
  EXPECT_EQ(out.table->column_positions, (std::vector<float>{150, 250, 350}));
  EXPECT_EQ(out.table->row_positions, (std::vector<float>{690, 670, 650}));
  EXPECT_EQ(out.table->item_indices.size(), 9u);
}

TEST(RectGrid, NamedRejections) {
  struct Case {
    const char* name;
    std::vector<BoundingBox> rects;
    std::vector<TextItem> items;
    const char* record;
  };
  // Five 50-wide columns by four rows make the 20-cell grid of the sparse case; twenty_six holds
  // 27 edges from 20 to 540, one column over the cap.
  const std::vector<float> five = {100, 150, 200, 250, 300, 350};
  const std::vector<float> four_rows = {700, 680, 660, 640, 620};
  std::vector<float> twenty_six;
  for (int i = 0; i <= 26; ++i) twenty_six.push_back(20.0f + 20.0f * static_cast<float>(i));
  std::vector<BoundingBox> stack;
  // Five stacked 100-wide boxes give only the x-edges 100 and 200 but the y-edges 600 to 700.
  for (int i = 0; i < 5; ++i) stack.push_back(box(100, 600 + 20.0f * static_cast<float>(i), 100, 20));
  const Case cases[] = {
      {"one column of boxes", stack, {}, "  rejected: 2 x-edges, 6 y-edges (need >=3, >=4)"},
      {"26 columns", cell_boxes(twenty_six, kThreeRows), {}, "  rejected: 26 columns > 25"},
      {"no text", cell_boxes(kThreeColumns, kThreeRows), {}, "  rejected: no text items assigned to grid"},
      {"one text column", cell_boxes(kThreeColumns, kThreeRows),
       cell_texts(kThreeColumns, kThreeRows, {{"a"}, {"b"}, {"c"}}), "  rejected: no content columns"},
      {"empty interior column", cell_boxes(five, kThreeRows),
       cell_texts(five, kThreeRows, {{"", "a", "", "b"}, {"", "c", "", "d"}}),
       "  rejected: interior column 2 is completely empty"},
      {"sparse content", cell_boxes(five, four_rows), cell_texts(five, four_rows, {{"a", "b"}, {"", ""}, {"c"}}),
       "  rejected: content ratio 0.15 < 0.25 (3 non-empty / 20 total)"},
  };
  for (const auto& c : cases) {
    CapturedLog log;
    RectGridOutcome out = grid(c.items, c.rects);
    EXPECT_EQ(out.status, RectGridStatus::Rejected) << c.name;
    EXPECT_TRUE(log.contains(c.record)) << c.name << "\n" << log.text();
  }
  // 25 columns are measured further.
  std::vector<float> twenty_five(twenty_six.begin(), twenty_six.end() - 1);
  CapturedLog log;
  // Without any text the 25-column grid still reaches the fill measure, so 25 columns pass the
  // cap.
  grid({}, cell_boxes(twenty_five, kThreeRows));
  EXPECT_TRUE(log.contains("  grid: 3x25 = 75 cells, 75 filled, ratio=1.00")) << log.text();
}

TEST(RectGrid, CloseEdgesSnapToTheSmaller) {
  // The right box starts 3 or 7 past the left one's edge at 200: a gap of 3 merges 200 and 203
  // into one x-edge, while 7 keeps four edges.
  for (auto [second_left, x_edges] : {std::pair{203.0f, 3}, std::pair{207.0f, 4}}) {
    std::vector<BoundingBox> rects;
    for (float y : {680.0f, 660.0f, 640.0f}) {
      rects.push_back(box(100, y, 100, 20));
      rects.push_back(box(second_left, y, 300 - second_left, 20));
    }
    CapturedLog log;
    grid({}, rects);
    EXPECT_TRUE(log.contains("  edges: " + std::to_string(x_edges) + " x, 4 y")) << log.text();
  }
}

TEST(RectGrid, FillCountsBackgroundBoxesButNotTheirColumns) {
  // A box fills the cells of its columns in every row it reaches, widened by 6: its own row
  // and the rows it touches. Narrow page-background boxes give the row edges 660..540 and
  // no column edge at 150; they span no column, so they fill nothing.
  std::vector<BoundingBox> rects = {box(100, 680, 100, 20), box(206, 540, 94, 20)};
  std::vector<bool> background(rects.size(), false);
  for (float y : {660.0f, 640.0f, 620.0f, 600.0f, 580.0f, 560.0f, 540.0f}) {
    rects.push_back(box(100, y, 50, 20));
    background.push_back(true);
  }
  CapturedLog log;
  grid({}, rects, false, background);
  EXPECT_TRUE(log.contains("  edges: 3 x, 9 y")) << log.text();
  // Each non-background box fills its column in two rows, its own and the neighbour it touches,
  // giving 4 of 16 cells, under the 0.30 fill floor.
  EXPECT_TRUE(log.contains("  grid: 8x2 = 16 cells, 4 filled, ratio=0.25")) << log.text();
  EXPECT_TRUE(log.contains("  rejected: fill ratio 0.25 < 0.30")) << log.text();

  rects.push_back(box(100, 620, 100, 20));  // reaches rows 2 to 4 of column 0
  background.push_back(false);
  log.clear();
  grid({}, rects, false, background);
  // The new box adds rows 2, 3 and 4 of column 0: 7 of 16 is 0.4375, shown as 0.44, and clears the
  // floor.
  EXPECT_TRUE(log.contains("7 filled, ratio=0.44")) << log.text();
  EXPECT_FALSE(log.contains("fill ratio")) << log.text();

  rects.push_back(box(0, 540, 400, 160));  // a wide background box fills all it spans
  background.push_back(true);
  log.clear();
  grid({}, rects, false, background);
  EXPECT_TRUE(log.contains("16 filled, ratio=1.00")) << log.text();
}

TEST(RectGrid, StrictModeWantsHalfTheRowsAndShortCells) {
  std::vector<float> xs = {100, 200, 300};
  std::vector<float> ys = {700, 680, 660, 640, 620, 600, 580, 560, 540};  // 8 rows
  CellRows three_rows = {{"a", "b"}, {"c", "d"}, {"e", "f"}};
  std::vector<BoundingBox> rects = cell_boxes(xs, ys);
  CapturedLog log;
  // Strict mode wants half of the 8 rows, 4, to hold text; the same three rows pass outside strict
  // mode, and a grid with no text fails there too.
  EXPECT_EQ(grid(cell_texts(xs, ys, three_rows), rects, true).status, RectGridStatus::TooFewRows);
  EXPECT_TRUE(log.contains("  rejected: only 3 non-empty rows (need 4)")) << log.text();
  EXPECT_EQ(grid(cell_texts(xs, ys, three_rows), rects, false).status, RectGridStatus::Table);
  EXPECT_EQ(grid({}, rects, false).status, RectGridStatus::Rejected);

  std::vector<float> four = {700, 680, 660, 640, 620};
  // 201 bytes is one over the 200-byte cell limit, which only strict mode applies.
  CellRows long_cell = {{std::string(201, 'x'), "b"}, {"c", "d"}, {"e", "f"}, {"g", "h"}};
  log.clear();
  EXPECT_EQ(grid(cell_texts(xs, four, long_cell), cell_boxes(xs, four), true).status, RectGridStatus::Rejected);
  EXPECT_TRUE(log.contains("  rejected: max cell length 201 > 200 (likely paragraph text)")) << log.text();
  EXPECT_EQ(grid(cell_texts(xs, four, long_cell), cell_boxes(xs, four), false).status, RectGridStatus::Table);

  // Content ratios at the thresholds: 4 of 10 in strict mode, 3 of 12 outside it.
  std::vector<float> five_rows = {700, 680, 660, 640, 620, 600};
  // Two filled rows of five meet strict mode's half, and 4 of 10 cells give 0.40.
  EXPECT_EQ(grid(cell_texts(xs, five_rows, {{"a", "b"}, {"c", "d"}}), cell_boxes(xs, five_rows), true).status,
            RectGridStatus::Table);
  std::vector<float> six_rows = {700, 680, 660, 640, 620, 600, 580};
  // Three texts in six rows of two columns give 3 of 12 cells, 0.25, which the non-strict content
  // floor accepts, while the sparse case's 0.15 was refused.
  EXPECT_EQ(grid(cell_texts(xs, six_rows, {{"a", "b"}, {"c"}}), cell_boxes(xs, six_rows), false).status,
            RectGridStatus::Table);
}

TEST(RectGrid, EmptyOuterColumnsAreTrimmed) {
  std::vector<float> xs = {100, 150, 200, 250, 300, 350};
  CellRows text = {{"", "a", "b", "c"}, {"", "d", "e", "f"}, {"", "g", "h", "i"}};
  std::vector<TextItem> items = cell_texts(xs, kThreeRows, text);
  items.push_back(item("outside", 500, 650, 30));
  CapturedLog log;
  RectGridOutcome out = grid(items, cell_boxes(xs, kThreeRows));
  ASSERT_EQ(out.status, RectGridStatus::Table) << log.text();
  // Columns 0 and 4 hold no text; trimming keeps columns 1 to 3, whose centres 175, 225 and 275
  // become the positions.
  EXPECT_TRUE(log.contains("  trimmed 2 empty outer columns (1..=3)")) << log.text();
  EXPECT_EQ(out.table->column_positions, (std::vector<float>{175, 225, 275}));
  EXPECT_EQ(out.table->cells, (CellRows{{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}}));
  EXPECT_EQ(out.table->item_indices.size(), 9u);  // the item outside every cell is not taken
}

TEST(RectGrid, ATallBoxJoinsTheTextOfTheRowsItSpans) {
  // Column 0 is one box over the first two rows.
  std::vector<BoundingBox> rects = {box(100, 660, 100, 40), box(100, 640, 100, 20)};
  for (float y : {680.0f, 660.0f, 640.0f}) rects.push_back(box(200, y, 100, 20));
  std::vector<TextItem> items = cell_texts({100, 200, 300}, kThreeRows, {{"Group", "a"}, {"one", "b"}, {"Two", "c"}});
  RectGridOutcome out = grid(items, rects);
  ASSERT_EQ(out.status, RectGridStatus::Table);
  // The spanned texts join with a space into the top cell and the lower cell is emptied; row 2,
  // under its own box, keeps its text.
  EXPECT_EQ(out.table->cells, (CellRows{{"Group one", "a"}, {"", "b"}, {"Two", "c"}}));
}

TEST(MergeRowSpans, Cases) {
  struct Case {
    const char* name;
    BoundingBox rect;
    bool flagged;
    CellRows expected;
  };
  // Four rows of one column; row 2 starts blank, and the joins below show blank cells add no extra
  // space.
  const CellRows start = {{"x"}, {"A"}, {""}, {"B"}};
  // Each box sits in column 100..200 over rows 1 to 3 (620..680); the taller ones reach into row 0
  // by 6 or 6.5, the narrower ones test the 6-unit widening on x.
  const Case cases[] = {
      {"rows 1 to 3", box(100, 620, 100, 60), false, {{"x"}, {"A B"}, {""}, {""}}},
      {"overlap 6.0 is no span", box(100, 620, 100, 66), false, {{"x"}, {"A B"}, {""}, {""}}},
      {"overlap 6.5 spans", box(100, 620, 100, 66.5f), false, {{"x A B"}, {""}, {""}, {""}}},
      {"covers after widening", box(106, 620, 88, 60), false, {{"x"}, {"A B"}, {""}, {""}}},
      {"7 units inside", box(107, 620, 93, 60), false, start},
      {"one row", box(100, 660, 100, 20), false, start},
      {"flagged", box(100, 620, 100, 60), true, start},
  };
  const std::vector<float> xs = {100, 200};
  const std::vector<float> ys = {700, 680, 660, 640, 620};
  for (const auto& c : cases) {
    CellRows cells = start;
    std::vector<BoundingBox> rects = {c.rect};
    merge_row_spans(cells, xs, ys, rects, {c.flagged});
    EXPECT_EQ(cells, c.expected) << c.name;
  }
}

TEST(GridMeasures, ContentColumnsAndSlices) {
  // Cells holding only a space count as blank, so column 1 is first through b and column 3 never
  // holds content.
  CellRows rows = {{"", " ", "a", ""}, {"", "b", "", " "}};
  EXPECT_EQ(first_content_column(0, 4, rows), 1u);
  EXPECT_EQ(last_content_column(0, 4, rows), 2u);
  EXPECT_FALSE(first_content_column(3, 4, rows));
  // The second cell holds two 2-byte UTF-8 sequences, so its length is 4 bytes, the longest.
  EXPECT_EQ(longest_cell_len({{"ab", "\xC3\xA9\xC3\xA9"}}), 4u);
  EXPECT_FALSE(longest_cell_len({}));
  // Both ends are inclusive, so 1..2 keeps two columns of each row.
  EXPECT_EQ(slice_rows_by_columns(rows, 1, 2), (CellRows{{" ", "a"}, {"b", ""}}));
  EXPECT_EQ(cell_centres(std::vector<float>{0, 10, 30}, 0, 2), (std::vector<float>{5, 20}));
}

}  // namespace
}  // namespace pagewright::tables

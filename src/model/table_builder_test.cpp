/*
 * Exercises TableBuilder and build_table: zero spans, the equivalence of the cell, plain-cell and
 * whole-row paths, span shortening at collisions, covered slots and fillers, removal of blank
 * trailing rows with span clamping, and each way the expansion budget is charged or refused. Each
 * expected expansion value is worked from the requested span areas, fillers and padding that the
 * builder charges.
 */
#include "model/table_builder.h"

#include <gtest/gtest.h>

namespace ondrel::model {
namespace {

// A cell holding one paragraph of the text, with the given spans; by default 1 x 1.
Cell text_cell(std::string text, std::uint32_t rows = 1, std::uint32_t cols = 1) {
  Cell c;
  c.blocks.push_back(Block::paragraph({Inline::text(std::move(text))}));
  c.row_span = rows;
  c.col_span = cols;
  return c;
}

// Matches both the limit kind and the exact detail text, so only a refusal from the builder's
// charge passes.
bool is_limit(const ConvertError& error) {
  const auto* limit = error.get_if<ResourceLimit>();
  return limit && limit->limit == Limit::max_expansion &&
         limit->detail == "table span expansion exceeds the content budget";
}

// Zero spans are stored as 1 x 1 and charge nothing, since the area minus the cell is 1 - 1 = 0.
TEST(TableBuilder, ZeroSpansCountAsOne) {
  TableBuilder b;
  ASSERT_TRUE(b.push_cell(text_cell("a", 0, 0)));
  auto t = b.finish_table(TableKind::data);
  ASSERT_TRUE(t);
  EXPECT_EQ(b.expansion(), 0u);
  EXPECT_EQ(t->grid[0][0].cell()->row_span, 1u);
  EXPECT_EQ(t->grid[0][0].cell()->col_span, 1u);
}

TEST(TableBuilder, PlainCellsAndWholeRowsPlaceLikeSingleCells) {
  // The same table pushed cell by cell, as plain cells and as whole rows.
  auto one_by_one = [] {
    TableBuilder b;
    EXPECT_TRUE(b.push_cell(text_cell("a")));
    EXPECT_TRUE(b.push_cell(text_cell("b")));
    b.start_row();
    EXPECT_TRUE(b.push_cell(Cell{}));
    EXPECT_TRUE(b.push_cell(text_cell("")));
    b.start_row();
    // Both the second and third rows are blank, so both are dropped and only the "a", "b" row is
    // compared.
    EXPECT_TRUE(b.push_cell(text_cell(" ")));  // a blank trailing row goes
    return *b.finish_table(TableKind::data);
  };
  TableBuilder plain;
  ASSERT_TRUE(plain.push_plain_cell("a"));
  ASSERT_TRUE(plain.push_plain_cell("b"));
  plain.start_row();
  ASSERT_TRUE(plain.push_cell(Cell{}));
  ASSERT_TRUE(plain.push_plain_cell(""));
  plain.start_row();
  ASSERT_TRUE(plain.push_plain_cell(" "));
  EXPECT_EQ(*plain.finish_table(TableKind::data), one_by_one());

  TableBuilder rows;
  ASSERT_TRUE(rows.push_row({CellSlot::origin(Cell::plain("a")), CellSlot::origin(text_cell("b"))}));
  ASSERT_TRUE(rows.push_row({CellSlot::origin(Cell{}), CellSlot::origin(Cell::plain(""))}));
  ASSERT_TRUE(rows.push_row({CellSlot::origin(Cell::plain(" "))}));
  EXPECT_EQ(*rows.finish_table(TableKind::data), one_by_one());

  // A row after a span from above goes cell by cell and meets the coverage.
  TableBuilder spanned;
  // The 2 x 1 cell leaves (1, 0) pending. "t" therefore takes the push_cell path, and the pushed
  // row goes cell by cell and writes a covered slot before "u".
  ASSERT_TRUE(spanned.push_cell(text_cell("s", 2, 1)));
  ASSERT_TRUE(spanned.push_plain_cell("t"));
  ASSERT_TRUE(spanned.push_row({CellSlot::origin(Cell::plain("u"))}));
  auto t = spanned.finish_table(TableKind::data);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->grid.size(), 2u);
  EXPECT_EQ(t->grid[1], (std::vector<CellSlot>{CellSlot::covered_by(0, 0), CellSlot::origin(Cell::plain("u"))}));
}

TEST(TableBuilder, LoneSpanningCell) {
  {
    TableBuilder b;
    ASSERT_TRUE(b.push_cell(text_cell("a", 2, 2)));
    auto t = b.finish_table(TableKind::data);
    // Only the pending (0, 1) lies inside the single row, and the clamp cuts row_span from 2 to 1.
    ASSERT_EQ(t->grid.size(), 1u);
    ASSERT_EQ(t->grid[0].size(), 2u);
    EXPECT_EQ(t->grid[0][1], CellSlot::covered_by(0, 0));
    EXPECT_EQ(t->grid[0][0].cell()->row_span, 1u);
  }
  {
    TableBuilder b;
    ASSERT_TRUE(b.push_cell(text_cell("a", 2, 2)));
    b.start_row();
    auto t = b.finish_table(TableKind::data);
    // The second row receives two covered slots at finish, is dropped as blank, and the clamp then
    // shortens the span.
    ASSERT_EQ(t->grid.size(), 1u);  // the covered-only row is blank
    EXPECT_EQ(t->grid[0][0].cell()->row_span, 1u);
  }
  {
    // With covered rows kept, the second row survives and the span stays 2.
    TableBuilder b(true);
    ASSERT_TRUE(b.push_cell(text_cell("a", 2, 2)));
    b.start_row();
    auto t = b.finish_table(TableKind::data);
    ASSERT_EQ(t->grid.size(), 2u);
    EXPECT_EQ(t->grid[1], (std::vector<CellSlot>{CellSlot::covered_by(0, 0), CellSlot::covered_by(0, 0)}));
    EXPECT_EQ(t->grid[0][0].cell()->row_span, 2u);
  }
}

TEST(TableBuilder, SpansStopAtEarlierCoverage) {
  TableBuilder b;
  b.start_row();
  ASSERT_TRUE(b.push_cell(text_cell("a")));
  ASSERT_TRUE(b.push_cell(text_cell("tall", 2, 1)));
  b.start_row();
  ASSERT_TRUE(b.push_cell(text_cell("wide", 1, 3)));  // runs into the tall cell's column
  ASSERT_TRUE(b.push_cell(text_cell("c")));
  auto t = b.finish_table(TableKind::data);
  ASSERT_TRUE(t);
  // The tall cell charges 1. The wide cell is charged its requested 2 although it shrinks to width
  // 1. Padding the 2-slot first row to 3 adds 1.
  EXPECT_EQ(b.expansion(), 1u + 2u + 1u);  // both requested spans, and the first row's padding
  EXPECT_EQ(t->grid[1][0].cell()->col_span, 1u);
  EXPECT_EQ(t->grid[1][1], CellSlot::covered_by(0, 1));
  EXPECT_EQ(t->grid[1][2].cell()->blocks, text_cell("c").blocks);
}

TEST(TableBuilder, EmptyCellsAndPendingCoverage) {
  TableBuilder b;
  b.start_row();
  ASSERT_TRUE(b.push_cell(text_cell("x")));
  ASSERT_TRUE(b.push_cell(text_cell("y")));
  ASSERT_TRUE(b.push_cell(text_cell("tall", 2, 1)));
  b.start_row();
  // Nothing claims (1, 0), so a filler is written and charged 1. "z" then takes column 1, and (1,
  // 2) becomes covered at finish.
  auto filler = b.push_empty_cell();
  ASSERT_TRUE(filler);
  EXPECT_FALSE(*filler);
  ASSERT_TRUE(b.push_cell(text_cell("z")));
  auto t = b.finish_table(TableKind::data);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->grid[1][0], CellSlot::origin(Cell{{}, 0, 0}));
  EXPECT_EQ(t->grid[1][2], CellSlot::covered_by(0, 2));

  TableBuilder covered;
  ASSERT_TRUE(covered.push_cell(text_cell("tall", 2, 1)));
  covered.start_row();
  // The tall cell claims (1, 0), so the empty position becomes a covered slot.
  auto hit = covered.push_empty_cell();
  ASSERT_TRUE(hit);
  EXPECT_TRUE(*hit);
}

TEST(TableBuilder, ShortRowsArePaddedUpToCoverage) {
  TableBuilder b;
  b.start_row();
  ASSERT_TRUE(b.push_cell(text_cell("a")));
  ASSERT_TRUE(b.push_cell(text_cell("b")));
  ASSERT_TRUE(b.push_cell(text_cell("tall", 2, 1)));
  b.start_row();
  ASSERT_TRUE(b.push_cell(text_cell("c")));
  auto t = b.finish_table(TableKind::data);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->grid[1].size(), 3u);
  // The gap between "c" at column 0 and the pending column 2 gets a charged filler.
  EXPECT_EQ(t->grid[1][1], CellSlot::origin(Cell{{}, 0, 0}));
  EXPECT_EQ(t->grid[1][2], CellSlot::covered_by(0, 2));
}

TEST(TableBuilder, BlankTrailingRowsGo) {
  TableBuilder b;
  b.start_row();
  ASSERT_TRUE(b.push_cell(Cell{}));
  b.start_row();
  ASSERT_TRUE(b.push_cell(text_cell("x")));
  b.start_row();
  ASSERT_TRUE(b.push_cell(text_cell(" ")));
  b.start_row();
  auto t = b.finish_table(TableKind::data);
  // The empty fourth row and the blank third row go. The blank first row stays because the "x" row
  // follows it.
  EXPECT_EQ(t->grid.size(), 2u);

  // Every row is blank, so every row is dropped and the grid is empty.
  auto all_blank = build_table({{text_cell(" ")}, {Cell{}}}, 0, TableKind::data);
  ASSERT_TRUE(all_blank);
  EXPECT_TRUE(all_blank->grid.empty());
}

TEST(TableBuilder, ExpansionBudget) {
  TableBuilder b;
  b.start_row();
  ASSERT_TRUE(b.push_cell(text_cell("big", 2000, 2000)));
  // 2000 x 2000 - 1 = 3999999.
  EXPECT_EQ(b.expansion(), 3999999u);
  ASSERT_TRUE(b.push_cell(text_cell("pair", 1, 2)));
  // One more slot reaches 4000000 and is still accepted.
  EXPECT_EQ(b.expansion(), 4000000u);
  // A third slot would bring the total to 4000001, which is refused.
  auto refused = b.push_cell(text_cell("more", 1, 2));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(is_limit(refused.error()));
  // A 1 x 1 charges 0 yet still fails, because the total already stands over the limit.
  auto after = b.push_cell(text_cell("single"));
  ASSERT_FALSE(after);
  EXPECT_TRUE(is_limit(after.error()));
}

TEST(TableBuilder, HostileSpanRefusedBeforeAnySlot) {
  TableBuilder b;
  // 65535 x 65535 - 1 is charged before ensure_row, so nothing is placed.
  auto refused = b.push_cell(text_cell("x", 65535, 65535));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(is_limit(refused.error()));
}

TEST(TableBuilder, FillersUnderRowSpansAreCharged) {
  // A wide first row whose last cell spans many rows would otherwise fill every later row
  // with fillers up to that column.
  TableBuilder b;
  b.start_row();
  for (int i = 0; i < 3000; ++i) ASSERT_TRUE(b.push_cell(text_cell("c")));
  // This cell sits at column 3000, spanning 2000 rows, and charges 1999.
  ASSERT_TRUE(b.push_cell(text_cell("tall", 2000, 1)));
  for (int r = 0; r < 1999; ++r) b.start_row();
  // Each of the 1999 later rows needs 3000 fillers before its covered slot: 5997000 slots, far
  // past the accepted 4000000.
  auto t = b.finish_table(TableKind::data);
  ASSERT_FALSE(t);
  EXPECT_TRUE(is_limit(t.error()));
}

TEST(TableBuilder, RaggedRowsChargeTheirPadding) {
  std::vector<std::vector<Cell>> rows;
  rows.emplace_back();
  for (int i = 0; i < 5000; ++i) rows.back().push_back(text_cell("w"));
  for (int r = 0; r < 1000; ++r) rows.push_back({text_cell("n")});
  // Padding 1000 rows from 1 slot to 5000 slots charges 1000 x 4999 = 4999000.
  auto t = build_table(std::move(rows), 1, TableKind::data);
  ASSERT_FALSE(t);
  EXPECT_TRUE(is_limit(t.error()));

  // Padding the short row costs only 1; header_rows is applied after finish.
  auto fine = build_table({{text_cell("a"), text_cell("b")}, {text_cell("c")}}, 1, TableKind::data);
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine->header_rows, 1u);
  EXPECT_EQ(fine->grid[1].size(), 1u);  // not padded in the model
}

}  // namespace
}  // namespace ondrel::model

// Table rows, cells, merges and nesting.

#include <gtest/gtest.h>

#include "formats/rtf/test_util.h"

namespace ondrel::formats::rtf {
namespace {

// Assumes the block at index is a table block; at() throws when the index is out of range.
const model::Table& only_table(const model::Document& document, std::size_t index = 0) {
  return document.blocks.at(index).get_if<model::Block::TableBlock>()->table;
}

TEST(RtfTables, RowsCellsAndTheParagraphAfter) {
  // With no \trhdr, the row renders under an empty Markdown header row, and the paragraph after
  // \row stays outside the table.
  EXPECT_EQ(rtf_markdown("{\\rtf1 \\trowd\\cellx1000\\cellx2000 \\intbl A\\cell B\\cell\\row\\pard after\\par}"),
            "|  |  |\n| --- | --- |\n| A | B |\n\nafter\n");
  // "\cell\row" after the last cell adds no empty cell.
  auto document = read_rtf(as_bytes("{\\rtf1 \\trowd\\cellx1000\\cellx2000\\intbl A\\cell B\\cell\\row}"));
  ASSERT_TRUE(document);
  ASSERT_EQ(document->blocks.size(), 1u);
  ASSERT_EQ(only_table(*document).grid.size(), 1u);
  EXPECT_EQ(only_table(*document).grid[0].size(), 2u);
}

// \trhdr on the first row makes one header row. In the second row, \clmgf followed by \clmrg joins
// the two cells into one spanning two columns.
TEST(RtfTables, HeaderRowsAndHorizontalMerges) {
  auto document = read_rtf(as_bytes(
      "{\\rtf1 \\trowd\\trhdr\\cellx1000\\cellx2000\\intbl H1\\cell H2\\cell\\row"
      "\\trowd\\clmgf\\cellx1000\\clmrg\\cellx2000\\intbl wide\\cell\\cell\\row}"));
  ASSERT_TRUE(document);
  const model::Table& table = only_table(*document);
  EXPECT_EQ(table.header_rows, 1u);
  ASSERT_EQ(table.grid.size(), 2u);
  ASSERT_NE(table.grid[1][0].cell(), nullptr);
  EXPECT_EQ(table.grid[1][0].cell()->col_span, 2u);
}

// \clvmgf starts a vertical merge that the \clvmrg cell below continues, leaving the lower slot
// covered.
TEST(RtfTables, VerticalMerges) {
  auto document = read_rtf(as_bytes(
      "{\\rtf1 \\trowd\\clvmgf\\cellx1000\\cellx2000\\intbl tall\\cell a\\cell\\row"
      "\\trowd\\clvmrg\\cellx1000\\cellx2000\\intbl\\cell b\\cell\\row}"));
  ASSERT_TRUE(document);
  const model::Table& table = only_table(*document);
  ASSERT_NE(table.grid[0][0].cell(), nullptr);
  EXPECT_EQ(table.grid[0][0].cell()->row_span, 2u);
  EXPECT_EQ(table.grid[1][0].kind(), model::CellSlot::Kind::covered);
}

// The third \cell has no \cellx of its own; the test checks only that its text survives rendering.
TEST(RtfTables, MoreCellsThanDefinitionsKeepTheirContent) {
  auto document = read_rtf(as_bytes("{\\rtf1 \\trowd\\cellx1000\\cellx2000\\intbl a\\cell b\\cell c\\cell\\row}"));
  ASSERT_TRUE(document);
  std::string markdown = render::markdown::render_markdown(*document);
  EXPECT_NE(markdown.find('c'), std::string::npos) << markdown;
}

// Cells at \itap2 closed by \nestrow inside nesttableprops form a two-cell table placed after the
// "outer" paragraph in the outer cell; \itap1 returns to the outer cell.
TEST(RtfTables, NestedTableGoesIntoTheOuterCell) {
  auto document = read_rtf(as_bytes(
      "{\\rtf1 \\trowd\\cellx3000\\intbl outer"
      "\\par\\itap2 in1\\nestcell in2\\nestcell{\\*\\nesttableprops\\trowd\\cellx1000\\cellx2000\\nestrow}"
      "\\itap1 \\cell\\row}"));
  ASSERT_TRUE(document);
  ASSERT_EQ(document->blocks.size(), 1u);
  const model::Table& outer = only_table(*document);
  ASSERT_EQ(outer.grid.size(), 1u);
  const model::Cell* cell = outer.grid[0][0].cell();
  ASSERT_NE(cell, nullptr);
  ASSERT_EQ(cell->blocks.size(), 2u);
  EXPECT_EQ(cell->blocks[0].kind(), model::BlockKind::paragraph);
  const auto* inner = cell->blocks[1].get_if<model::Block::TableBlock>();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->table.grid.at(0).size(), 2u);
}

// Input that ends without \row or a closing brace still yields the row.
TEST(RtfTables, OpenRowAtTheEndStillYieldsTheTable) {
  EXPECT_EQ(rtf_markdown("{\\rtf1 before\\par\\trowd\\cellx1000\\cellx2000\\intbl x\\cell y"),
            "before\n\n|  |  |\n| --- | --- |\n| x | y |\n");
}

// A \trowd inside a \* group and a \cell inside a footnote make no table, and the footnote text
// runs together as "ab".
TEST(RtfTables, TableWordsInsideNotesAndSkippedGroupsDoNothing) {
  EXPECT_EQ(rtf_markdown("{\\rtf1 {\\*\\gone \\trowd\\cellx1000 q\\cell\\row}text{\\footnote a\\cell b}\\par}"),
            "text[^1]\n\n[^1]: ab\n");
}

}  // namespace
}  // namespace ondrel::formats::rtf

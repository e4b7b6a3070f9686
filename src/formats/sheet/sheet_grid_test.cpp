#include <gtest/gtest.h>

#include "formats/sheet/cell_display.h"
#include "formats/sheet/repeated_text.h"
#include "formats/sheet/sheet_grid.h"
#include "model/plain_text.h"

namespace ondrel::formats::sheet {
namespace {

using model::CellSlot;

std::string slot_text(const CellSlot& slot) {
  if (slot.covered()) return "<covered>";
  return *model::slot_plain_text(slot);
}

std::vector<std::vector<std::string>> texts_of(const model::Table& table) {
  std::vector<std::vector<std::string>> out;
  for (const auto& row : table.grid) {
    out.emplace_back();
    for (const auto& slot : row) out.back().push_back(slot_text(slot));
  }
  return out;
}

model::Table grid_of(SheetCells cells) {
  std::uint64_t used = 0;
  auto table = build_sheet_grid(std::move(cells), used);
  EXPECT_TRUE(table.has_value());
  EXPECT_TRUE(table && table->has_value());
  return table && *table ? **table : model::Table{};
}

using Rows = std::vector<std::vector<std::string>>;

TEST(SheetGrid, EmptyOrHiddenContentGivesNoTable) {
  std::uint64_t used = 7;
  auto empty = build_sheet_grid(SheetCells{}, used);
  ASSERT_TRUE(empty);
  EXPECT_FALSE(*empty);
  EXPECT_EQ(used, 7u);

  SheetCells hidden;
  set_cell_text(hidden, 1, 0, "row hidden");
  set_cell_text(hidden, 0, 2, "column hidden");
  hidden.hidden_rows.insert(1);
  hidden.hidden_column_ranges.emplace_back(2, 5);
  auto none = build_sheet_grid(std::move(hidden), used);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  // Blank texts only: nothing to show, nothing charged.
  SheetCells blank;
  set_cell_text(blank, 5, 5, " \t");
  auto blank_grid = build_sheet_grid(std::move(blank), used);
  ASSERT_TRUE(blank_grid);
  EXPECT_FALSE(*blank_grid);
  EXPECT_EQ(used, 7u);
}

TEST(SheetGrid, KeepsTheContentBoxWithGapsAndDropsHiddenRows) {
  SheetCells corners;
  set_cell_text(corners, 0, 0, "a");
  set_cell_text(corners, 2, 2, "c");
  EXPECT_EQ(texts_of(grid_of(std::move(corners))), (Rows{{"a", "", ""}, {"", "", ""}, {"", "", "c"}}));

  SheetCells lone;
  set_cell_text(lone, 4, 3, "d5");
  EXPECT_EQ(texts_of(grid_of(std::move(lone))), (Rows{{"d5"}}));

  SheetCells rows;
  for (std::uint32_t r = 0; r < 3; ++r) set_cell_text(rows, r, 0, "r" + std::to_string(r));
  rows.hidden_rows.insert(1);
  EXPECT_EQ(texts_of(grid_of(std::move(rows))), (Rows{{"r0"}, {"r2"}}));
}

TEST(SheetGrid, LaterTextsReplaceEarlierOnesInAnyOrder) {
  SheetCells cells;
  set_cell_text(cells, 1, 1, "d");
  set_cell_text(cells, 0, 0, "first");
  set_cell_text(cells, 1, 0, "c");
  set_cell_text(cells, 0, 0, "second");
  set_cell_text(cells, 0, 1, "b");
  set_cell_text(cells, 0, 0, "a");
  set_cell_text(cells, 1, 1, "");  // an empty text stores nothing
  const model::Table table = grid_of(std::move(cells));
  EXPECT_EQ(texts_of(table), (Rows{{"a", "b"}, {"c", "d"}}));
  // Lone texts are kept as plain cells, which mean one paragraph of one unstyled text.
  ASSERT_TRUE(table.grid[0][0].cell()->is_plain());
  EXPECT_EQ(table.grid[0][0].cell()->wrapped_blocks(), std::vector{model::Block::paragraph({model::Inline::text("a")})});
}

TEST(SheetGrid, RowsStoredInOrderGiveTheSameTableAsAnyOrder) {
  // Stored row by row, the runs become the table's rows as they are; stored backwards, or with
  // a hidden column outside the content, the general building gives the table. Gaps, missing
  // rows, rows of several runs and blank trailing rows must come out the same either way.
  struct Text {
    std::uint32_t row, column;
    std::string text;
  };
  const std::vector<Text> texts = {{1, 1, "a"}, {1, 2, "b"}, {1, 3, "c"}, {2, 2, "d"}, {4, 1, "e"}, {4, 3, "f"},
                                   {5, 1, "g"}, {5, 2, "h"}, {5, 3, "i"}, {6, 2, " "}};
  SheetCells in_order, backwards, hidden_far;
  for (const auto& t : texts) set_cell_text(in_order, t.row, t.column, t.text);
  for (auto t = texts.rbegin(); t != texts.rend(); ++t) set_cell_text(backwards, t->row, t->column, t->text);
  for (const auto& t : texts) set_cell_text(hidden_far, t.row, t.column, t.text);
  hidden_far.hidden_column_ranges.emplace_back(10, 12);
  EXPECT_EQ(in_order.runs.size(), 6u);
  const model::Table table = grid_of(std::move(in_order));
  EXPECT_EQ(texts_of(table), (Rows{{"a", "b", "c"}, {"", "d", ""}, {"", "", ""}, {"e", "", "f"}, {"g", "h", "i"}}));
  EXPECT_EQ(table, grid_of(std::move(backwards)));
  EXPECT_EQ(table, grid_of(std::move(hidden_far)));
}

TEST(SheetGrid, MergesBecomeSpans) {
  SheetCells cells;
  set_cell_text(cells, 0, 0, "origin");
  set_cell_text(cells, 1, 1, "lost under the merge");
  set_cell_text(cells, 2, 0, "below");
  cells.merges.push_back({0, 0, 1, 1});
  const model::Table table = grid_of(std::move(cells));
  EXPECT_EQ(texts_of(table), (Rows{{"origin", "<covered>"}, {"<covered>", "<covered>"}, {"below", ""}}));
  EXPECT_EQ(table.grid[0][0].cell()->col_span, 2u);
  EXPECT_EQ(table.grid[0][0].cell()->row_span, 2u);
}

TEST(SheetGrid, MergeOriginMovesPastHiddenColumns) {
  SheetCells cells;
  set_cell_text(cells, 0, 0, "moved");
  set_cell_text(cells, 1, 0, "x");
  cells.merges.push_back({0, 0, 0, 2});
  cells.hidden_column_ranges.emplace_back(0, 0);
  set_cell_text(cells, 1, 2, "y");
  const model::Table table = grid_of(std::move(cells));
  EXPECT_EQ(texts_of(table), (Rows{{"moved", "<covered>"}, {"", "y"}}));
  EXPECT_EQ(table.grid[0][0].cell()->col_span, 2u);
}

TEST(SheetGrid, MergesOverHiddenRowsOrFarFromContentAreDropped) {
  SheetCells hidden;
  set_cell_text(hidden, 0, 0, "gone");
  set_cell_text(hidden, 3, 0, "kept");
  hidden.merges.push_back({0, 0, 1, 1});
  hidden.hidden_rows = {0, 1};
  EXPECT_EQ(texts_of(grid_of(std::move(hidden))), (Rows{{"kept"}}));

  SheetCells far;
  set_cell_text(far, 0, 0, "a");
  far.merges.push_back({10, 10, 12, 12});
  far.merges.push_back({0, 0, 1, 2});  // reaches past the content: cut at the content's edge
  EXPECT_EQ(texts_of(grid_of(std::move(far))), (Rows{{"a"}}));
}

// A sheet's used range may span the whole sheet while a handful of cells show anything: blank
// texts and merged areas at the edges neither widen the table nor count against the budget.
TEST(SheetGrid, EdgesThatShowNothingAreLeftOut) {
  SheetCells sparse;
  set_cell_text(sparse, 2, 1, "Title");
  set_cell_text(sparse, 3, 1, "x");
  set_cell_text(sparse, 3, 2, "1");
  set_cell_text(sparse, 0, 0, " ");
  set_cell_text(sparse, sheet_rows - 1, sheet_columns - 1, "\u00A0");
  sparse.merges.push_back({2, 1, 2, 9});           // a title merged far past the data
  sparse.merges.push_back({9, 0, sheet_rows - 1, 5});  // an empty merged block below it
  std::uint64_t used = 0;
  auto table = build_sheet_grid(std::move(sparse), used);
  ASSERT_TRUE(table) << table.error().message();
  ASSERT_TRUE(*table);
  EXPECT_EQ(texts_of(**table), (Rows{{"Title", "<covered>"}, {"x", "1"}}));
  EXPECT_EQ((*table)->grid[0][0].cell()->col_span, 2u);
  EXPECT_EQ(used, 4u);

  // Written in order as runs, with a blank text at a run's end: the same box.
  SheetCells runs;
  set_cell_text(runs, 0, 0, "a");
  set_cell_text(runs, 0, 1, "b");
  set_cell_text(runs, 0, 2, " ");
  set_cell_text(runs, 1, 0, "c");
  EXPECT_EQ(texts_of(grid_of(std::move(runs))), (Rows{{"a", "b"}, {"c", ""}}));
}

TEST(SheetGrid, WorkbookBudgetIsSharedAcrossSheets) {
  std::uint64_t used = 0;
  auto big_sheet = [] {
    SheetCells cells;
    set_cell_text(cells, 0, 0, "a");
    set_cell_text(cells, 1999, 999, "z");
    return cells;
  };
  ASSERT_TRUE(build_sheet_grid(big_sheet(), used));
  ASSERT_TRUE(build_sheet_grid(big_sheet(), used));
  EXPECT_EQ(used, 4'000'000u);
  SheetCells one;
  set_cell_text(one, 0, 0, "x");
  auto over = build_sheet_grid(std::move(one), used);
  ASSERT_FALSE(over);
  const auto* limit = over.error().get_if<ResourceLimit>();
  ASSERT_TRUE(limit);
  EXPECT_EQ(limit->limit, Limit::max_grid_slots);
  EXPECT_EQ(limit->detail, "workbook extent covers 4000001 grid positions");
}

TEST(RepeatedText, ChargesEveryShowingAfterTheFirst) {
  constexpr std::size_t mib = 1 << 20;
  RepeatedText repeated;
  // Each string's first showing is free; 64 MiB of repeats are allowed, one byte more is not.
  EXPECT_TRUE(repeated.charge_shared_string(0, 64 * mib));
  EXPECT_TRUE(repeated.charge_shared_string(7, 1));
  EXPECT_TRUE(repeated.charge_shared_string(0, 64 * mib - 1));
  EXPECT_TRUE(repeated.charge_shared_string(7, 1));  // exactly 64 MiB
  EXPECT_TRUE(repeated.charge_shared_string(3, 1));
  auto over = repeated.charge_shared_string(3, 1);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().get_if<ResourceLimit>()->limit, Limit::max_expansion_text_bytes);

  // A sheet shown again weighs its texts and checkbox labels.
  SheetCells sheet;
  set_cell_text(sheet, 0, 0, std::string(32 * mib, 'a'));
  set_cell_text(sheet, 5, 1, std::string(32 * mib - 4, 'b'));
  sheet.checkboxes[cell_key(9, 9)] = {{"four", true}};
  RepeatedText sheets;
  EXPECT_TRUE(sheets.charge_sheet_again(sheet));
  auto again = sheets.charge_sheet_again(sheet);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().get_if<ResourceLimit>()->detail, "sheets shown more than once duplicate more text than the budget");
}

TEST(RepeatedText, ChargesTheTextCellFormatsAdd) {
  constexpr std::size_t mib = 1 << 20;
  auto slot = [](const char* code) -> NumberFormatSlot {
    auto format = parse_number_format(code);
    EXPECT_TRUE(format) << code;
    return format ? std::make_shared<const NumberFormat>(std::move(*format)) : nullptr;
  };
  const NumberFormatSlot signs = slot("0\" up\";0\" down\"");
  const NumberFormatSlot note = slot("0;0;0;\"Note: \"@@");
  RepeatedText repeated;
  // Bring the budget to 24 bytes short of 64 MiB.
  ASSERT_TRUE(repeated.charge_shared_string(0, 1));
  ASSERT_TRUE(repeated.charge_shared_string(0, 64 * mib - 24));
  // General, formats without literal text and a text shown once cost nothing.
  for (const NumberFormatSlot& free : {NumberFormatSlot(), slot("#,##0.00"), slot("yyyy-mm-dd"), slot("@")}) {
    EXPECT_TRUE(repeated.charge_number_format(free, 1e300));
    EXPECT_TRUE(repeated.charge_text_format(free, 64 * mib));
  }
  EXPECT_TRUE(repeated.charge_text_format(signs, 64 * mib));  // no text section: the text shows as it is
  EXPECT_TRUE(repeated.charge_number_format(signs, 5));       // " up": 3 bytes
  EXPECT_TRUE(repeated.charge_number_format(signs, -5));      // " down": 5 bytes
  EXPECT_TRUE(repeated.charge_text_format(note, 10));         // "Note: " and the text's second copy: 16 bytes
  auto over = repeated.charge_number_format(signs, 5);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().get_if<ResourceLimit>()->limit, Limit::max_expansion_text_bytes);
  EXPECT_EQ(over.error().get_if<ResourceLimit>()->detail, "cell formats repeat more text than the budget");

  // Copies of a huge text saturate rather than wrap.
  RepeatedText copies;
  EXPECT_FALSE(copies.charge_text_format(note, ~std::size_t{0}));
}

TEST(SheetGrid, CheckboxesJoinTheirCellText) {
  SheetCells cells;
  set_cell_text(cells, 0, 0, "Agree");
  cells.checkboxes[cell_key(0, 0)] = {{"Yes", true}};
  cells.checkboxes[cell_key(0, 1)] = {{"One", false}, {"Two", true}};
  cells.checkboxes[cell_key(sheet_rows, 0)] = {{"out of bounds", true}};
  const model::Table table = grid_of(std::move(cells));
  ASSERT_EQ(table.grid.size(), 1u);
  const auto& first = std::get<model::Block::Paragraph>(table.grid[0][0].cell()->blocks[0].value).content;
  EXPECT_EQ(first, (std::vector<model::Inline>{model::Inline::text("Agree"), model::Inline::text(" "),
                                               model::Inline::checkbox(true), model::Inline::text(" Yes")}));
  const auto& second = std::get<model::Block::Paragraph>(table.grid[0][1].cell()->blocks[0].value).content;
  EXPECT_EQ(second, (std::vector<model::Inline>{model::Inline::checkbox(false), model::Inline::text(" One"),
                                                model::Inline::text(" "), model::Inline::checkbox(true),
                                                model::Inline::text(" Two")}));
}

TEST(SheetGrid, MergeBudgetIsEnforced) {
  SheetCells cells;
  set_cell_text(cells, 0, 0, "a");
  set_cell_text(cells, 1499, 1500, "z");
  // Overlapping merges inside a grid the workbook budget allows, covering more than 4,000,000
  // positions between them.
  cells.merges.push_back({0, 0, 1499, 1499});
  cells.merges.push_back({0, 0, 1499, 1499});
  std::uint64_t used = 0;
  auto result = build_sheet_grid(std::move(cells), used);
  ASSERT_FALSE(result);
  const auto* limit = result.error().get_if<ResourceLimit>();
  ASSERT_TRUE(limit);
  EXPECT_EQ(limit->limit, Limit::max_expansion);
}

NumberFormatSlot slot_of(const char* code) {
  auto format = parse_number_format(code);
  EXPECT_TRUE(format) << code;
  return std::make_shared<const NumberFormat>(std::move(*format));
}

TEST(CellDisplay, DatesAndTimes) {
  struct Case {
    const char* code;
    double value;
    bool date1904;
    const char* text;
  } cases[] = {
      {"mm-dd-yy", 60, false, "60"},                       // the 1900 leap day that never was
      {"mm-dd-yy", 61, false, "1900-03-01"},
      {"mm-dd-yy", 59, false, "1900-02-28"},
      {"mm-dd-yy", 1, false, "1900-01-01"},
      {"m/d/yy h:mm", 0.5, false, "12:00:00"},
      {"mm-dd-yy", 0.5, false, "0.5"},
      {"m/d/yy h:mm", 45000.99999999, false, "2023-03-16"},
      {"m/d/yy h:mm", 45000.25, false, "2023-03-15 06:00:00"},
      {"mm-dd-yy", 45000, false, "2023-03-15"},
      {"mm-dd-yy", 45000, true, "2027-03-16"},
      {"mm-dd-yy", 2958466, false, "2958466"},
      {"mm-dd-yy", -1, false, "-1"},
      {"[h]:mm:ss", 1.5, false, "36:00:00"},
      {"[h]:mm:ss", -0.25, false, "-6:00:00"},
      {"[h]:mm:ss", 1e300, false, "5124095576030431:00:15"},  // saturates instead of overflowing
      {"h:mm:ss", 3.75, false, "18:00:00"},
      {"yyyy\"\xE5\xB9\xB4\"m\"\xE6\x9C\x88\"d\"\xE6\x97\xA5\"", 45000, false, "2023-03-15"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_number_cell(slot_of(c.code), c.value, c.date1904), c.text) << c.code << " " << c.value;
  }
}

TEST(CellDisplay, GeneralNumbers) {
  EXPECT_EQ(format_general_number(0.1 + 0.2), "0.3");
  EXPECT_EQ(format_general_number(1e20), "100000000000000000000");
  // Very small and very large magnitudes in exponent form, as General shows them.
  EXPECT_EQ(format_general_number(3e-104), "3E-104");
  EXPECT_EQ(format_general_number(-1.5e21), "-1.5E+21");
  EXPECT_EQ(format_general_number(0.000001), "0.000001");
  EXPECT_EQ(format_general_number(1e-7), "1E-07");
  EXPECT_EQ(format_general_number(-0.0), "-0");
  EXPECT_EQ(format_general_number(123456789012345678.0), "123456789012346000");
  EXPECT_EQ(format_general_number(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(format_general_number(-std::numeric_limits<double>::infinity()), "-inf");
  EXPECT_EQ(format_number_cell(nullptr, 1000, false), "1000");
}

TEST(CellDisplay, TextCells) {
  EXPECT_EQ(format_text_cell(slot_of("0.00"), "hidden"), "hidden");  // no text section: unchanged
  EXPECT_EQ(format_text_cell(slot_of("0;0;0;"), "hidden"), "");
  EXPECT_EQ(format_text_cell(slot_of("\"<\"@\">\""), "x"), "<x>");
  EXPECT_EQ(format_text_cell(nullptr, "plain"), "plain");
}

}  // namespace
}  // namespace ondrel::formats::sheet

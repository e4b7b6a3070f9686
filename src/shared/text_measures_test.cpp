/*
 * Tests for the table, list and formula text helpers. They build small model values directly and
 * check the exact strings and totals that come back.
 */
#include "shared/text_measures.h"

#include <gtest/gtest.h>

namespace ondrel {
namespace {

using namespace model;

TEST(TextMeasures, SpanningCellCountsOnce) {
  Table t;
  t.grid.push_back({CellSlot::origin(Cell{{Block::paragraph({Inline::text("wide")})}, 2, 1}),
                    CellSlot::covered_by(0, 0)});
  t.grid.push_back({CellSlot::origin(Cell{{}, 1, 1}), CellSlot::origin(Cell{{Block::math("x^2")}, 1, 1})});
  // The covered slot adds no entry, the empty cell adds "", and the formula cell contributes its
  // LaTeX text.
  EXPECT_EQ(table_cell_texts(t), (std::vector<std::string>{"wide", "", "x^2"}));
  std::uint64_t total = 0;
  for (const auto& row : t.grid)
    for (const auto& slot : row) total = slot_text_len(total, slot);
  // 4 for "wide", 0 for the empty cell and 3 for "x^2" give 7. The covered slot adds nothing.
  EXPECT_EQ(total, 7u);
}

TEST(TextMeasures, ListItemTextsKeepEveryBlock) {
  List list{ListMarker::decimal, 1,
            {ListItem{{Block::paragraph({Inline::text("a")}), Block::rule()}, {}},
             ListItem{{Block::paragraph({Inline::text("b")})}, "x)"}}};
  // The rule block of the first item contributes an empty string, so two items give three texts.
  EXPECT_EQ(list_item_texts(list), (std::vector<std::string>{"a", "", "b"}));
}

TEST(TextMeasures, MathOnly) {
  EXPECT_EQ(math_only_texts({Inline::math("a"), Inline::line_break(), Inline::text(" "), Inline::math("")}),
            (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(math_only_texts({Inline::math("a"), Inline::text("word")}), std::nullopt);
  // A checkbox is neither a formula nor blank text, so the whole run is rejected.
  EXPECT_EQ(math_only_texts({Inline::math("a"), Inline::checkbox(true)}), std::nullopt);
  EXPECT_EQ(math_only_texts({}), std::vector<std::string>{});
}

}  // namespace
}  // namespace ondrel

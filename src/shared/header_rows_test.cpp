/*
 * Tests header-row inference, value classification and the grid text views, along with URI scheme
 * detection and link-target classification from shared/uri.h. The helpers text_slot and grid build
 * grids of origin slots that each hold one plain-text paragraph, so a table can be written as
 * nested string lists. Single slots are then edited to give merged or empty cases. Table-driven
 * tests stream the input text into the failure message, so a failing case names itself.
 */
#include "shared/header_rows.h"

#include <gtest/gtest.h>

#include "shared/uri.h"

namespace ondrel {
namespace {

using model::CellSlot;

// An origin slot whose cell holds one paragraph with a single text inline. This is the shape
// header_cell_text reads back as plain text.
CellSlot text_slot(std::string text) {
  model::Cell c;
  c.blocks.push_back(model::Block::paragraph({model::Inline::text(std::move(text))}));
  return CellSlot::origin(std::move(c));
}

// Rows keep their given lengths, so ragged grids can be built. The strings are moved out of the
// by-value argument.
std::vector<std::vector<CellSlot>> grid(std::vector<std::vector<std::string>> rows) {
  std::vector<std::vector<CellSlot>> out;
  for (auto& row : rows) {
    out.emplace_back();
    for (auto& t : row) out.back().push_back(text_slot(std::move(t)));
  }
  return out;
}

TEST(UriScheme, SchemesAndDrivePaths) {
  struct Case {
    std::string_view text;
    bool expected;
  } cases[] = {{"ftp://x", true}, {"mailto:a", true}, {"C:\\x", false}, {"c:/x", false}, {"a:", true},
               {":x", false},     {"1a:b", false},    {"a b:c", false}, {"x+y.z-w:q", true}, {"a:b", true},
               {"plain", false}};
  for (const auto& c : cases) EXPECT_EQ(has_uri_scheme(c.text), c.expected) << c.text;
}

TEST(LinkTargets, Classified) {
  using Kind = model::LinkTarget::Kind;
  EXPECT_EQ(classify_link_target("#sec"), (model::LinkTarget{Kind::anchor, "sec"}));
  // A bare "#" still classifies as an anchor, with an empty name.
  EXPECT_EQ(classify_link_target("#"), (model::LinkTarget{Kind::anchor, ""}));
  EXPECT_EQ(classify_link_target("page.html#sec"), (model::LinkTarget{Kind::relative, "page.html#sec"}));
  EXPECT_EQ(classify_link_target("ftp:/x"), (model::LinkTarget{Kind::external, "ftp:/x"}));
  // With false as the first argument, a leading "#" stays a relative target instead of an anchor.
  EXPECT_EQ(make_link_target(false, "#sec"), (model::LinkTarget{Kind::relative, "#sec"}));
}

TEST(ValueKinds, NumbersBooleansDates) {
  struct Case {
    std::string_view text;
    ValueKind expected;
  } cases[] = {{"1,234", ValueKind::number},
               {"5 678", ValueKind::number},
               {"12%", ValueKind::number},
               {"-1.5e3", ValueKind::number},
               {"Yes", ValueKind::boolean},
               {"2024-01-31", ValueKind::date_time},
               {"01/31/2024", ValueKind::date_time},
               {"12:30", ValueKind::date_time},
               {"2024-01-31T10:20:30.5Z", ValueKind::date_time},
               {"2024-01-31 noon", ValueKind::text},
               {"  ", ValueKind::blank},
               {"Ann", ValueKind::text}};
  for (const auto& c : cases) EXPECT_EQ(classify_value(c.text), c.expected) << c.text;
  // "2024-1-31T" gives 0 because its last part "31T" is not all digits. "12345-1-1" gives 0
  // because "12345" has five digits, more than the 1..4 allowed.
  EXPECT_EQ(count_numeric_parts("2024-1-31T", "-/."), 0u);
  EXPECT_EQ(count_numeric_parts("10:20", ":"), 2u);
  EXPECT_EQ(count_numeric_parts("12345-1-1", "-/."), 0u);
  EXPECT_EQ(count_numeric_parts("31/01/2024", "-/."), 3u);
}

TEST(HeaderRows, Inference) {
  // An explicit count of 3 over a two-row grid is capped at 2.
  EXPECT_EQ(infer_header_rows(grid({{"a"}, {"b"}}), 3), 2u);
  // A one-row grid yields 0 even when its texts look like a header.
  EXPECT_EQ(infer_header_rows(grid({{"Name", "Age"}}), 0), 0u);
  EXPECT_EQ(infer_header_rows(grid({{"Name", "Age"}, {"Ann", "31"}, {"Bob", "45"}}), 0), 1u);
  EXPECT_EQ(infer_header_rows(grid({{"1", "2"}, {"3", "4"}, {"5", "6"}}), 0), 0u);
  // Header texts that differ from each other only in letter case give no header here.
  EXPECT_EQ(infer_header_rows(grid({{"A", "a"}, {"x", "y"}}), 0), 0u);
  // An empty first header cell still allows a header, but an empty later one (next case) does not.
  EXPECT_EQ(infer_header_rows(grid({{"", "B"}, {"x", "y"}}), 0), 1u);
  EXPECT_EQ(infer_header_rows(grid({{"A", ""}, {"x", "y"}}), 0), 0u);
  // The length limit sits between 64 and 65 characters: 65 gives 0 and 64 gives 1.
  EXPECT_EQ(infer_header_rows(grid({{std::string(65, 'h'), "B"}, {"x", "y"}}), 0), 0u);
  EXPECT_EQ(infer_header_rows(grid({{std::string(64, 'h'), "B"}, {"x", "y"}}), 0), 1u);
  EXPECT_EQ(infer_header_rows(grid({{"Fruit"}, {"apple"}, {"fruit"}}), 0), 0u);  // repeats its header

  // Making the first header cell span both columns prevents a header.
  auto merged = grid({{"A", "B"}, {"x", "y"}});
  merged[0][0].cell()->col_span = 2;
  EXPECT_EQ(infer_header_rows(merged, 0), 0u);
  auto filler = grid({{"A", "B"}, {"x", "y"}});
  // Replacing a header cell with an origin cell that has no blocks also yields 0.
  filler[0][1] = CellSlot::origin(model::Cell{{}, 0, 0});
  EXPECT_EQ(infer_header_rows(filler, 0), 0u);
}

// The header row is numeric like the first fifty body rows. The text rows after them would differ,
// but only fifty are sampled, so no header is found.
TEST(HeaderRows, OnlyFiftyBodyRowsAreSampled) {
  std::vector<std::vector<std::string>> rows{{"1", "2"}};
  for (int i = 0; i < 50; ++i) rows.push_back({"3", "4"});
  for (int i = 0; i < 200; ++i) rows.push_back({"x", "y"});
  EXPECT_EQ(infer_header_rows(grid(rows), 0), 0u);
}

TEST(HeaderRows, TextViews) {
  // A covered slot has no text of its own.
  EXPECT_EQ(header_cell_text(CellSlot::covered_by(0, 0)), "");
  model::Cell two;
  two.blocks.push_back(model::Block::paragraph({model::Inline::text("a")}));
  two.blocks.push_back(model::Block::paragraph({model::Inline::text("b")}));
  EXPECT_EQ(header_cell_text(CellSlot::origin(two)), "a\nb");
  // Adding a non-paragraph block empties the text of the whole cell, not just the new block.
  two.blocks.push_back(model::Block::rule());
  EXPECT_EQ(header_cell_text(CellSlot::origin(two)), "");
  // Surrounding spaces are kept; trimming happens only in column_cell_texts.
  EXPECT_EQ(header_cell_text(CellSlot::origin(model::Cell::plain(" Name "))), " Name ");
  std::vector<std::vector<std::string>> rows{{"a", " ", ""}, {"", "b "}};
  // Column 2 holds only "", and " " in row 0 counts no more than empty. The count of 2 comes from
  // "b " in row 1, column 1.
  EXPECT_EQ(used_column_count(rows, 0), 2u);
  // Column 1 yields only "b": the blank " " is dropped and "b " is trimmed.
  EXPECT_EQ(column_cell_texts(rows, 1), std::vector<std::string>{"b"});
}

}  // namespace
}  // namespace ondrel

/*
 * Tests the Markdown rendering of tables. It checks the shape of the pipe table render_table
 * produces, that a plain cell renders exactly like a cell wrapping one paragraph of the same text,
 * and how render_cell_text flattens multi-block cell content onto one line.
 */
#include "render/markdown/table.h"

#include <gtest/gtest.h>

#include "render/markdown/flat_text.h"
#include "render/markdown/render.h"
#include "render/markdown/render_test_util.h"

namespace ondrel::render::markdown {
namespace {

using namespace testing;
using model::CellSlot;

// Builds a table from literal rows; header_rows defaults to 1, so the first row is the header
// unless a case passes another count.
model::Table grid(std::vector<std::vector<CellSlot>> rows, std::uint64_t header_rows = 1) {
  model::Table t;
  t.grid = std::move(rows);
  t.header_rows = header_rows;
  return t;
}

CellSlot origin(std::string t) { return CellSlot::origin(cell(std::move(t))); }
CellSlot origin(std::vector<Block> blocks) {
  model::Cell c;
  c.blocks = std::move(blocks);
  return CellSlot::origin(std::move(c));
}

std::optional<std::string> render(const model::Table& t) { return render_table(t, RenderContext{}); }

TEST(RenderTable, Shapes) {
  EXPECT_EQ(render(grid({{origin("A"), origin("B")}, {origin("1"), origin("")}})),
            "| A | B |\n| --- | --- |\n| 1 |  |");
  // No rows, or rows holding only empty cells, give no table at all rather than an empty one.
  EXPECT_EQ(render(grid({})), std::nullopt);
  EXPECT_EQ(render(grid({{origin(""), origin("")}, {origin("")}})), std::nullopt);
  // With header_rows 0, an empty header row as wide as the grid is written, and every grid row
  // becomes a body row.
  EXPECT_EQ(render(grid({{origin("a"), origin("b")}}, 0)), "|  |  |\n| --- | --- |\n| a | b |");
  // Trailing rows of empty cells are dropped, here leaving only the header and its separator.
  EXPECT_EQ(render(grid({{origin("h")}, {origin("")}, {origin("")}})), "| h |\n| --- |");
  // Padding of short rows, a middle empty column kept, trailing empty columns dropped.
  EXPECT_EQ(render(grid({{origin("a"), origin(""), origin("c"), origin("")}, {origin("1")}})),
            "| a |  | c |\n| --- | --- | --- |\n| 1 |  |  |");
  // Covered slots count as content.
  EXPECT_EQ(render(grid({{origin("a"), CellSlot::covered_by(0, 0)}, {origin("b")}})),
            "| a |  |\n| --- | --- |\n| b |  |");
  // A second header row is written as a body row.
  EXPECT_EQ(render(grid({{origin("h1")}, {origin("h2")}, {origin("x")}}, 2)), "| h1 |\n| --- |\n| h2 |\n| x |");
  // A short header row, an empty row and short rows are all padded to the widest row.
  EXPECT_EQ(render(grid({{origin("h")}, {origin("a"), origin(""), origin("c")}, {}, {origin("b")}})),
            "| h |  |  |\n| --- | --- | --- |\n| a |  | c |\n|  |  |  |\n| b |  |  |");
  // The width is 2, from the widest row, so the first row is padded; the trailing empty row is
  // dropped even with no header rows.
  EXPECT_EQ(render(grid({{origin("a")}, {origin("b"), origin("c")}, {origin("")}}, 0)),
            "|  |  |\n| --- | --- |\n| a |  |\n| b | c |");
}

TEST(RenderTable, PlainCellsRenderAsTheParagraphTheyStandFor) {
  // Texts with Markdown and HTML markup, pipes, escapes, line breaks, lone or surrounding spaces
  // and non-ASCII bytes, each of which must come out the same whichever way the cell stores it.
  const std::string texts[] = {"plain", "a|b", "  padded  ", "*em* and _u_", "x`y`", "[link](u)", "$5 and $6",
                               "1. item", "# hash", "<b>", "a &amp; b", "back\\slash", "two\nlines", "\xC2\xA0nbsp",
                               "~~s~~", "2009-07-07", "", " ", "\xE4\xB8\xAD\xE6\x96\x87"};
  // Puts the text on the diagonal of a 2x2 table, as a plain cell or as a one-paragraph cell, so
  // both a header and a body position are exercised.
  auto table_of = [](const std::string& t, bool plain) {
    auto slot = [&] { return CellSlot::origin(plain ? model::Cell::plain(t) : model::Cell{{para(t)}, 1, 1}); };
    return grid({{slot(), origin("x")}, {origin("y"), slot()}});
  };
  for (const auto& t : texts) {
    const model::Table plain = table_of(t, true), wrapped = table_of(t, false);
    EXPECT_EQ(render(plain), render(wrapped)) << t;
    // The same equivalence must hold for a nested table's cell text and for flat_text in
    // table-cell mode.
    EXPECT_EQ(render_cell_text({Block::table(plain)}, RenderContext{}), render_cell_text({Block::table(wrapped)}, RenderContext{}))
        << t;
    EXPECT_EQ(flat_text(Block::table(plain), RenderMode::table_cell), flat_text(Block::table(wrapped), RenderMode::table_cell))
        << t;
    // Layout tables go through the whole-document renderer, so a one-cell layout table is compared
    // there.
    model::Table layout;
    layout.kind = model::TableKind::layout;
    layout.grid.push_back({CellSlot::origin(model::Cell::plain(t))});
    model::Table layout_wrapped = layout;
    layout_wrapped.grid[0][0] = CellSlot::origin(model::Cell{{para(t)}, 1, 1});
    EXPECT_EQ(render_markdown(doc({Block::table(layout)})), render_markdown(doc({Block::table(layout_wrapped)}))) << t;
  }
}

TEST(RenderTable, CellsAreOneLine) {
  struct Case {
    const char* name;
    std::vector<Block> blocks;
    std::string expected;
  };
  std::vector<Case> cases;
  cases.push_back({"two paragraphs", {para("a"), para(""), para("b")}, "a<br>b"});
  cases.push_back({"line break", {para({text("a"), Inline::line_break(), text("b")})}, "a<br>b"});
  cases.push_back({"bullets", {list(model::ListMarker::bullet, 1, {item("x"), item("y")})}, "\u2022 x<br>\u2022 y"});
  cases.push_back({"numbers", {list(model::ListMarker::decimal, 3, {item("x"), item("y")})}, "3. x<br>4. y"});
  cases.push_back({"heading", {Block::heading(3, {text("Total")})}, "**Total**"});
  cases.push_back({"pipe", {para("a|b")}, "a\\|b"});
  cases.push_back({"code pipe", {para({code("a|b")})}, "`a\\|b`"});
  // The surrounding spaces and the newline are trimmed before the block becomes inline code, and
  // its pipe is still escaped.
  cases.push_back({"code block", {Block::code_block("  x|y  \n")}, "`x\\|y`"});
  cases.push_back({"math", {Block::math("a|b")}, "$a\\|b$"});
  cases.push_back({"quote", {Block::block_quote({para("q")})}, "q"});
  cases.push_back({"rule", {Block::rule()}, ""});
  model::Table nested = grid({{origin("a"), origin("b")}, {origin(""), origin("")}});
  // The nested table's cells are joined with " / ", and its empty second row adds nothing.
  cases.push_back({"nested table", {Block::table(nested)}, "a / b"});
  for (auto& c : cases) {
    EXPECT_EQ(render_cell_text(c.blocks, RenderContext{}), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace ondrel::render::markdown

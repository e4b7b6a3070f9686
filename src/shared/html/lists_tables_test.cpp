/*
 * Checks list numbering and table conversion through `test::convert`, comparing either reduced
 * list shapes or rendered Markdown. `list_shapes` reduces each list block to its marker, start and
 * per-item labels and skips other blocks. The table tests cover header counting, captions, section
 * order, strict span parsing with clamping, and a refused oversized span that reports the
 * expansion limit.
 */
#include <gtest/gtest.h>

#include "shared/html/html_test_util.h"

namespace ondrel::html {
namespace {

using model::Block;
using model::ListMarker;
using test::convert;

// Items without a `marker_label` appear as an empty string in `labels`.
struct ListShape {
  ListMarker marker;
  std::uint64_t start;
  std::vector<std::string> labels;  // "" for no label
  bool operator==(const ListShape&) const = default;
};

// Lets gtest print a ListShape when a comparison fails; the marker is shown as its integer value.
std::ostream& operator<<(std::ostream& os, const ListShape& s) {
  os << "{" << static_cast<int>(s.marker) << " start " << s.start << " [";
  for (const auto& l : s.labels) os << "'" << l << "' ";
  return os << "]}";
}

// A failed conversion is flagged here and yields no shapes, so the caller's comparison fails as
// well.
std::vector<ListShape> list_shapes(std::string_view body) {
  auto out = convert(body);
  EXPECT_TRUE(out.blocks) << body;
  std::vector<ListShape> shapes;
  if (!out.blocks) return shapes;
  for (const auto& block : *out.blocks) {
    const auto* list = block.get_if<Block::ListBlock>();
    if (!list) continue;
    ListShape shape{list->list.marker, list->list.start, {}};
    for (const auto& item : list->list.items) shape.labels.push_back(item.marker_label.value_or(""));
    shapes.push_back(shape);
  }
  return shapes;
}

TEST(HtmlLists, OrderedNumbering) {
  using enum ListMarker;
  struct Case {
    const char* body;
    std::vector<ListShape> shapes;
  };
  const std::string three = "<li>a</li><li>b</li><li>c</li>";
  // `reversed` counts by presence alone, so `reversed='no'` still counts down. Invalid starts
  // ("3x", beyond 64 bits) fall back to 1. A start at int64 max gives two lists at max, because
  // the counter saturates and a run cannot continue past max. A start of 1 in a reversed list
  // reaches 0 and -1, so every item gets a label.
  const std::vector<Case> cases = {
      {"<ol><li>a</li><li>b</li><li>c</li></ol>", {{decimal, 1, {"", "", ""}}}},
      {"<ol start='5' reversed=''><li>a</li><li>b</li><li>c</li></ol>",
       {{decimal, 5, {""}}, {decimal, 4, {""}}, {decimal, 3, {""}}}},
      {"<ol reversed='no'><li>a</li><li>b</li><li>c</li></ol>",
       {{decimal, 3, {""}}, {decimal, 2, {""}}, {decimal, 1, {""}}}},
      {"<ol reversed='' start='1'><li>a</li><li>b</li><li>c</li></ol>", {{decimal, 1, {"1.", "0.", "-1."}}}},
      {"<ol><li>a</li><li value='10'>b</li><li>c</li></ol>", {{decimal, 1, {""}}, {decimal, 10, {"", ""}}}},
      {"<ol start='0'><li>a</li><li>b</li></ol>", {{decimal, 1, {"0.", "1."}}}},
      {"<ol start='+3' type='i'><li>a</li></ol>", {{lower_roman, 3, {""}}}},
      {"<ol start='3x' type='A'><li>a</li></ol>", {{upper_alpha, 1, {""}}}},
      {"<ol start='99999999999999999999'><li>a</li></ol>", {{decimal, 1, {""}}}},
      {"<ol start='9223372036854775807'><li>a</li><li>b</li></ol>",
       {{decimal, 9223372036854775807ull, {""}}, {decimal, 9223372036854775807ull, {""}}}},
      {"<ol type='1'><li>a</li></ol><ol type='disc'><li>a</li></ol><ol type='a'><li>a</li></ol>",
       {{decimal, 1, {""}}, {decimal, 1, {""}}, {lower_alpha, 1, {""}}}},
      {"<ul start='4'><p>not an item</p><li>a</li></ul>", {{bullet, 1, {""}}}},
      {"<ul><p>x</p></ul>", {}},
  };
  // The body is streamed into the failure message so a failing case can be identified.
  for (const auto& c : cases) EXPECT_EQ(list_shapes(c.body), c.shapes) << c.body;
}

// An item's nested list and its second paragraph are both rendered as indented continuations of
// the item.
TEST(HtmlLists, ItemsHoldBlocksAndNestedLists) {
  auto out = convert("<ul><li>one<ul><li>inner</li></ul></li><li><p>p1</p><p>p2</p></li></ul>");
  ASSERT_TRUE(out.blocks);
  EXPECT_EQ(out.markdown(), "- one\n\n  - inner\n\n- p1\n\n  p2\n");
}

TEST(HtmlTables, HeadersCaptionAndSections) {
  struct Case {
    const char* body;
    const char* markdown;
  };
  // In the first case only the all-`th` first row counts as a header; the second row mixes `th`
  // and `td`. The third case shows that sections keep their source order.
  const Case cases[] = {
      {"<table><tr><th>h1</th><th>h2</th></tr><tr><th>r</th><td>1</td></tr><tr><td>x</td><td>2</td></tr></table>",
       "| h1 | h2 |\n| --- | --- |\n| r | 1 |\n| x | 2 |\n"},
      {"<table><caption>Cap <b>tion</b></caption></table>", "Cap **tion**\n"},
      {"<table><tfoot><tr><td>foot</td></tr></tfoot><thead><tr><td>head</td></tr></thead>"
       "<tbody><tr><td>body</td></tr></tbody></table>",
       "| foot |\n| --- |\n| head |\n| body |\n"},
      {"<table><thead><tr><td>a</td></tr></thead><tr><th>b</th></tr><tr><td>c</td></tr></table>",
       "| a |\n| --- |\n| b |\n| c |\n"},
  };
  for (const auto& c : cases) {
    auto out = convert(c.body);
    ASSERT_TRUE(out.blocks) << c.body;
    EXPECT_EQ(out.markdown(), c.markdown) << c.body;
  }
  // The head rows count: the thead row and the all-th row after it.
  auto counted = convert("<table><thead><tr><td>a</td></tr></thead><tr><th>b</th></tr><tr><td>1</td></tr></table>");
  // The table is the last block, after any caption paragraph.
  EXPECT_EQ(counted.blocks->back().get_if<Block::TableBlock>()->table.header_rows, 2u);
}

// Collects (col_span, row_span) pairs from the table grid, keeping only slots that hold a cell
// with a col_span above 0.
TEST(HtmlTables, SpansParseStrictlyAndClamp) {
  auto spans = [](std::string_view body) {
    auto out = convert(body);
    EXPECT_TRUE(out.blocks) << body;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> found;
    const auto& grid = out.blocks->back().get_if<Block::TableBlock>()->table.grid;
    for (const auto& row : grid) {
      for (const auto& slot : row) {
        if (const auto* cell = slot.cell(); cell && cell->col_span > 0) found.emplace_back(cell->col_span, cell->row_span);
      }
    }
    return found;
  };
  using Spans = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  // colspan 0 falls back to 1, and "abc" and " 2" fail strict parsing, so all three cells span 1.
  EXPECT_EQ(spans("<table><tr><td colspan='0'>a</td><td colspan='abc'>b</td><td colspan=' 2'>c</td></tr></table>"),
            (Spans{{1, 1}, {1, 1}, {1, 1}}));
  // A colspan of 2000 is capped at 1000.
  EXPECT_EQ(spans("<table><tr><td colspan='2000'>a</td></tr><tr><td>b</td></tr></table>"), (Spans{{1000, 1}, {1, 1}}));
  // rowspan 0 reaches the end of its own section only.
  EXPECT_EQ(spans("<table><tbody><tr><td rowspan='0'>a</td><td>b</td></tr><tr><td>c</td></tr><tr><td>d</td></tr>"
                  "</tbody><tbody><tr><td>e</td><td>f</td></tr></tbody></table>"),
            (Spans{{1, 3}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}}));
}

TEST(HtmlTables, HostileSpansHitTheExpansionBudget) {
  // One cell asking for 1000 x 65534 slots is refused before anything is materialised.
  auto out = convert("<table><tr><td>a</td><td colspan='1000' rowspan='99999'>x</td></tr></table>");
  ASSERT_FALSE(out.blocks);
  const auto* limit = out.blocks.error().get_if<ResourceLimit>();
  ASSERT_NE(limit, nullptr);
  EXPECT_EQ(limit->limit, Limit::max_expansion);
}

}  // namespace
}  // namespace ondrel::html

#include <gtest/gtest.h>

#include "layout/columns.h"
#include "layout/line_grouping.h"
#include "layout/synthetic_pages.h"

namespace pagewright::layout {
namespace {

using synthetic::item_refs;
using synthetic::text_item;

// Two columns of one run per line, x 72..300 and 312..540, from y 600 down to 300: under a
// hundred runs, so only a clean whitespace gap would have split them before. The runs come row
// by row across the columns, as some writers draw them.
std::vector<TextItem> two_columns() {
  synthetic::PageSpec spec = synthetic::two_column_spec(1);
  spec.top = 600;
  spec.bottom = 300;
  spec.runs_per_line = 1;
  spec.row_major = true;
  return synthetic::column_page(spec);
}

// Centred lines across the gutter, one under the other from `top`.
void add_centred(std::vector<TextItem>& items, std::initializer_list<float> widths, float top, float pitch = 14) {
  float y = top;
  for (float w : widths) {
    items.push_back(text_item("Centred label line", 306 - w / 2, y, w));
    y -= pitch;
  }
}


TEST(StackedColumns, GutterCrossedOnlyByBandsAcrossThePage) {
  struct Case {
    const char* name;
    std::vector<TextItem> items;
    bool split;
  };
  std::vector<TextItem> title_block = two_columns();
  add_centred(title_block, {300, 90, 160, 150, 90, 170, 130}, 720);

  std::vector<TextItem> figure = two_columns();
  // A figure's labels over the columns: rows of boxes, the middle ones on the gutter.
  for (float y : {700.0f, 680.0f, 660.0f, 640.0f}) {
    figure.push_back(text_item("worker", 100, y, 40));
    figure.push_back(text_item("Intermediate files", 270, y, 70));
    figure.push_back(text_item("output", 480, y, 30));
  }
  figure.push_back(text_item("Figure 1: Execution overview", 240, 620, 130));

  std::vector<TextItem> table = two_columns();
  // A table across the page: its middle cells sit on the gutter beside the outer ones.
  for (int row = 0; row < 6; ++row) {
    const float y = 720 - 12.0f * static_cast<float>(row);
    table.push_back(text_item("h-pos, d-pos", 80, y, 120));
    table.push_back(text_item("g-pos, dir(h,d), dir(d,g)", 230, y, 130));
    table.push_back(text_item("s-pos, dir(d,s)", 420, y, 110));
  }

  // One column of whole lines, and one whose lines are cut into pieces a word space apart.
  std::vector<TextItem> whole_lines, pieces;
  for (int line = 0; line < 40; ++line) {
    const float y = 700 - 12.0f * static_cast<float>(line);
    whole_lines.push_back(text_item("A whole line of running text across the page", 72, y, line % 5 == 4 ? 200 : 468));
    const float cut = 250 + static_cast<float>((line * 37) % 110);
    pieces.push_back(text_item("The first part of a line", 72, y, cut - 72));
    pieces.push_back(text_item("and the rest of it", cut + 3, y, 540 - cut - 3));
  }

  // Display formulas with their numbers down the right margin.
  std::vector<TextItem> formulas;
  for (int line = 0; line < 24; ++line) {
    const float y = 700 - 20.0f * static_cast<float>(line);
    formulas.push_back(text_item("\u2225h\u2225 \u2264 \u2225V\u2225 \u2225z\u2225 + c", 120, y, 300));
    formulas.push_back(text_item("(" + std::to_string(line + 1) + ")", 520, y, 20));
  }

  const Case cases[] = {
      {"a title and author block", title_block, true},
      {"a figure's labels", figure, true},
      {"a table across the page", table, true},
      {"one column of whole lines", whole_lines, false},
      {"one column of lines in pieces", pieces, false},
      {"formulas and their numbers", formulas, false},
  };
  for (const Case& c : cases) {
    auto columns = stacked_columns(item_refs(c.items), 1);
    ASSERT_EQ(columns.has_value(), c.split) << c.name;
    if (!columns) continue;
    ASSERT_EQ(columns->size(), 2u) << c.name;
    EXPECT_GE((*columns)[0].x_max, 300.0f) << c.name;
    EXPECT_LE((*columns)[0].x_max, 312.0f) << c.name;
  }
}

// A table across the page, taller than the columns under it: its middle cells fill the gutter
// beside its outer ones in more rows than the columns have lines.
TEST(StackedColumns, ColumnsUnderATallBlock) {
  std::vector<TextItem> table = two_columns();
  for (int row = 0; row < 30; ++row) {
    const float y = 940 - 11.0f * static_cast<float>(row);
    table.push_back(text_item("arg, p-pos, a-pos, a-rmc-pos", 80, y, 150));
    table.push_back(text_item("arg, p-lemma, dir, path-len", 250, y, 130));
    if (row < 8) table.push_back(text_item("arg, a-rel, path-len", 420, y, 110));
  }
  table.push_back(text_item("Table 5: Features by the kind of their arguments, one group to a column.", 72, 612, 468));
  ASSERT_FALSE(stacked_columns(item_refs(table), 1)) << "the page as a whole shows no columns";
  auto region = stacks_under_a_block(item_refs(table), 1);
  ASSERT_TRUE(region);
  EXPECT_LT(region->cut_y, 612.0f);
  EXPECT_GT(region->cut_y, 600.0f);
  ASSERT_EQ(region->columns.size(), 2u);
  EXPECT_GE(region->columns[0].x_max, 300.0f);
  EXPECT_LE(region->columns[0].x_max, 312.0f);

  // Pages with no such block: running text across the page, or two columns that no block tops.
  std::vector<TextItem> whole_lines;
  for (int line = 0; line < 40; ++line) {
    const float y = 700 - 12.0f * static_cast<float>(line);
    whole_lines.push_back(text_item("A whole line of running text across the page", 72, y, line % 5 == 4 ? 200 : 468));
  }
  EXPECT_FALSE(stacks_under_a_block(item_refs(whole_lines), 1));
  EXPECT_FALSE(stacks_under_a_block(item_refs(two_columns()), 1));
}

// Short columns under figures set across the top of the page (the figures drawn as images, so
// only their captions are text): half a dozen justified lines a column, a section title in the
// right one. Their lines alone are too few to show two stacks by number.
TEST(StackedColumns, ShortJustifiedColumns) {
  // A line in two runs a word space apart, as a writer cuts it at a change of face.
  auto add_line = [](std::vector<TextItem>& items, const std::string& text, float x, float y, float width) {
    const size_t cut = text.find(' ', text.size() / 2);
    const float first = width * static_cast<float>(cut) / static_cast<float>(text.size());
    items.push_back(text_item(text.substr(0, cut), x, y, first - 2));
    items.push_back(text_item(text.substr(cut + 1), x + first + 1, y, width - first - 1));
  };
  auto short_columns = [&] {
    std::vector<TextItem> items;
    items.push_back(text_item("TRANSACTIONS ON VIDEO SERVERS, VOL. 7, NO. 5, OCTOBER 1997", 150, 760, 300));
    items.push_back(text_item("Fig. 9. Data placement for four-disk system.", 72, 560, 160));
    items.push_back(text_item("Fig. 11. Least delay over all round lengths.", 72, 260, 190));
    items.push_back(text_item("Fig. 12. Delays of both placements at one second rounds.", 312, 300, 200));
    const char* left[] = {"We use simulations to check the delays of", "the two placements. The three layer case",
                          "has no admission delay and is left out as its", "whole delay is the buffer delay of a round.",
                          "We choose a round of one second and draw", "the lengths of the requests at random."};
    const char* right[] = {"and two hours. In the chart we show the", "delay of both placements over the range",
                           "of the load. As seen, the simulations confirm", "our theoretical results.",
                           "We have proposed two methods of storing", "video using groups of frames of constant"};
    for (int k = 0; k < 6; ++k) {
      const float y = 230 - 12.0f * static_cast<float>(k);
      add_line(items, std::string("L ") + left[k], k == 0 ? 82 : 72, y, k == 0 ? 218 : k == 5 ? 150 : 228);
    }
    for (int k = 0; k < 6; ++k) {
      const float y = 270 - 12.0f * static_cast<float>(k) - (k >= 4 ? 30.0f : 0.0f);
      add_line(items, std::string("R ") + right[k], k == 4 ? 322 : 312, y, k == 3 ? 100 : k == 4 ? 218 : 228);
    }
    items.push_back(text_item("R VII. CONCLUSIONS", 390, 210, 75));
    return items;
  };
  // Names over two columns, each with the same two affiliation lines, set as wide as each other.
  std::vector<TextItem> authors;
  const char* names[] = {"Hua Wangerton", "Farhad Kamangar", "Chris Dingwall", "Heng Huangford", "Feiping Nielsen",
                         "Mara Castellanos"};
  for (int a = 0; a < 6; ++a) {
    const float x = a < 3 ? 110 : 350, y = 700 - 60.0f * static_cast<float>(a % 3);
    authors.push_back(text_item(names[a], x + 30, y, 90));
    authors.push_back(text_item("Computer Science and Engineering", x, y - 12, 150));
    authors.push_back(text_item("University of Texas at Arlington", x, y - 24, 150));
    authors.push_back(text_item(std::string("mail") + std::to_string(a) + "@example.edu", x + 30, y - 36, 90));
  }
  for (int line = 0; line < 12; ++line)
    authors.push_back(text_item("Running text of the abstract across the page", 72, 480 - 12.0f * static_cast<float>(line), 468));

  std::vector<TextItem> two = short_columns();
  auto columns = stacked_columns(item_refs(two), 1);
  ASSERT_TRUE(columns) << "two short justified columns";
  EXPECT_GE((*columns)[0].x_max, 300.0f);
  EXPECT_LE((*columns)[0].x_max, 312.0f);
  EXPECT_TRUE(stacks_beside_gutter(item_refs(two), 1, 306.0f));
  EXPECT_FALSE(stacked_columns(item_refs(authors), 1)) << "an author block is no two columns of text";

  // Read one column after the other: the title stands on a line of its own after the right
  // column's first paragraph.
  std::vector<std::string> order;
  for (const TextLine& line : group_lines(short_columns(), {}, {}, {})) {
    const std::string& text = line.items.front().text;
    if (text.starts_with("L ") || text.starts_with("R ")) order.push_back(text.substr(0, 1));
    for (const TextItem& item : line.items)
      EXPECT_EQ(item.x < 306.0f, line.items.front().x < 306.0f) << "runs of both columns on one line: " << text;
  }
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << "the columns interleave";
}

// Under a title block that fills the gutter, each column is read whole, the left one first.
TEST(StackedColumns, ColumnsUnderATitleBlockReadOneAfterTheOther) {
  std::vector<TextItem> items = two_columns();
  add_centred(items, {300, 90, 160, 150, 90, 170, 130}, 720);
  std::vector<std::string> order;
  for (const TextLine& line : group_lines(std::move(items), {}, {}, {})) {
    const std::string& text = line.items.front().text;
    if (text.starts_with("c")) order.push_back(text.substr(0, 2));
    EXPECT_EQ(line.items.size(), 1u) << "runs of both columns on one line: " << text;
  }
  ASSERT_FALSE(order.empty());
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << "the columns interleave";
}

// A short right column holding the end of a list whose numbers stand apart: the gap between
// the numbers and their entries is as clean as the gutter, and the gutter is the one taken.
TEST(StackedColumns, GapAfterListLabelsIsNoGutter) {
  std::vector<TextItem> items;
  for (int i = 0; i < 50; ++i) items.push_back(text_item("left column prose line", 72, 700 - 12.0f * i, 200));
  float y = 700;
  for (int entry = 1; entry <= 3; ++entry, y -= 4) {
    items.push_back(text_item(std::to_string(entry + 40) + ".", 296, y, 10));
    for (int k = 0; k < 4; ++k, y -= 12) items.push_back(text_item("words of an entry", 322, y, k < 3 ? 200 : 90));
  }
  auto columns = stacked_columns(item_refs(items), 1);
  ASSERT_TRUE(columns);
  EXPECT_GT((*columns)[0].x_max, 272.0f);
  EXPECT_LT((*columns)[0].x_max, 296.0f);
}

}  // namespace
}  // namespace pagewright::layout

/*
 * Tests detect_columns from whole synthetic pages, and validate_valleys and is_list_label
 * directly. The cases cover pages with no usable items, the item count needed for a split, narrow
 * text, far-off stray items, where gutters fall, full-width lines, vertical overlap of the sides,
 * and list labels set apart from their entries. Expected ranges are written out in page units, so
 * a change to binning or boundary placement shows up as a changed number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "layout/columns.h"
#include "layout/synthetic_pages.h"

namespace pagewright::layout {
namespace {

using synthetic::text_item;

// The pointers point into `items`, so that vector must outlive the result and must not grow while
// the result is in use.
std::vector<const TextItem*> refs(const std::vector<TextItem>& items) {
  std::vector<const TextItem*> out;
  for (const TextItem& item : items) out.push_back(&item);
  return out;
}

// `count` items of one width at x, one per line from `top` downwards.
void add_block(std::vector<TextItem>& items, float x, float width, int count, float top, float pitch = 12,
               const std::string& text = "words in a line") {
  for (int i = 0; i < count; ++i) items.push_back(text_item(text, x, top - pitch * static_cast<float>(i), width));
}

TEST(DetectColumns, NoUsableItemGivesNothing) {
  std::vector<TextItem> images{synthetic::image_item(10, 10, 100, 100), synthetic::image_item(300, 10, 100, 100)};
  // Image items alone leave no usable item, so the result is empty.
  EXPECT_TRUE(detect_columns(images, 1, false).empty());

  std::vector<TextItem> not_finite;
  // A NaN x on every block item and an infinite x on the last item leave nothing usable.
  add_block(not_finite, std::numeric_limits<float>::quiet_NaN(), 50, 30, 700);
  not_finite.push_back(text_item("x", std::numeric_limits<float>::infinity(), 100, 10));
  EXPECT_TRUE(detect_columns(not_finite, 1, false).empty());

  std::vector<TextItem> other_page;
  add_block(other_page, 50, 100, 30, 700);
  // Asking for page 2 finds none of these items.
  EXPECT_TRUE(detect_columns(other_page, 2, false).empty());
}

TEST(DetectColumns, NineteenItemsAreOneColumnTwentyAreSplit) {
  std::vector<TextItem> items;
  add_block(items, 72, 228, 10, 700);
  // 10 plus 9 makes nineteen items, which still give a single range over 72..540.
  add_block(items, 312, 228, 9, 700);
  EXPECT_EQ(detect_columns(items, 1, false), (std::vector<ColumnRange>{{72, 540}}));

  items.push_back(text_item("words in a line", 312, 592, 228));
  // Gutter bins 114..119 (2 units each from x = 72): the boundary is their centre.
  EXPECT_EQ(detect_columns(items, 1, false), (std::vector<ColumnRange>{{72, 306}, {306, 540}}));
}

TEST(DetectColumns, NarrowTextIsOneColumn) {
  std::vector<TextItem> items;
  add_block(items, 0, 80, 20, 700);
  add_block(items, 110, 80, 20, 700);
  // Two 80-wide blocks spanning 0..190 stay one column despite the 30-unit gap between them.
  EXPECT_EQ(detect_columns(items, 1, false), (std::vector<ColumnRange>{{0, 190}}));
}

TEST(DetectColumns, UnmeasuredItemsCountHalfAnEmPerCharacter) {
  std::vector<TextItem> items;
  add_block(items, 100, 50, 25, 700);
  // The item has zero width and a size of 10, so four characters at 5 units each reach from 300 to
  // 320, which sets the right bound.
  items.push_back(text_item("abcd", 300, 500, 0, 10));
  EXPECT_EQ(detect_columns(items, 1, false), (std::vector<ColumnRange>{{100, 320}}));
}

TEST(DetectColumns, FewDetachedItemsDoNotWidenTheBounds) {
  std::vector<TextItem> items;
  add_block(items, 50, 500, 300, 700, 2);
  // Three far items against 300 block items are under one in ten, so the bounds stay at 50..550.
  for (int i = 0; i < 3; ++i) items.push_back(text_item("far", 20000, 10 + static_cast<float>(i), 10));
  EXPECT_EQ(detect_columns(items, 1, false), (std::vector<ColumnRange>{{50, 550}}));

  // More than one in ten items far away: the bounds stay as they were.
  for (int i = 3; i < 40; ++i) items.push_back(text_item("far", 20000, 10 + 0.5f * static_cast<float>(i), 10));
  EXPECT_EQ(detect_columns(items, 1, false), (std::vector<ColumnRange>{{50, 20010}}));
}

TEST(DetectColumns, TwoColumnsMeetAtTheGutterCentre) {
  std::vector<TextItem> items;
  add_block(items, 72, 208, 40, 700);
  add_block(items, 310, 208, 40, 700);
  // The blocks span 72..280 and 310..518, and the boundary is the gap's centre, 295.
  EXPECT_EQ(detect_columns(items, 1, false), (std::vector<ColumnRange>{{72, 295}, {295, 518}}));
}

TEST(DetectColumns, FullWidthLinesDoNotFillTheGutter) {
  std::vector<TextItem> items;
  add_block(items, 72, 208, 40, 700);
  add_block(items, 310, 208, 40, 700);
  // Ten lines spanning 72..518 sit above the columns, from 900 down to 792, and cross the gutter
  // without moving it.
  add_block(items, 72, 446, 10, 900);
  EXPECT_EQ(detect_columns(items, 1, false), (std::vector<ColumnRange>{{72, 295}, {295, 518}}));
}

TEST(DetectColumns, SyntheticThreeColumnPage) {
  auto items = synthetic::column_page(synthetic::three_column_spec(1));
  auto columns = detect_columns(items, 1, false);
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_FLOAT_EQ(columns[0].x_min, 54);
  EXPECT_NEAR(columns[0].x_max, 223, 2);
  EXPECT_NEAR(columns[1].x_max, 399, 2);
  EXPECT_FLOAT_EQ(columns[2].x_max, 568);
}

TEST(DetectColumns, SidesWithoutVerticalOverlapAreNotSplit) {
  std::vector<TextItem> items;
  add_block(items, 72, 208, 30, 700, 10);
  // The left block runs from 700 down to 410 and the right from 390 down to 100, so they share no
  // height.
  add_block(items, 310, 208, 30, 390, 10);
  EXPECT_EQ(detect_columns(items, 1, false).size(), 1u);
}

TEST(DetectColumns, FiveAcceptedValleysKeepTheThreeBestScored) {
  std::vector<TextItem> items;
  // The blocks end at 160, 230, 310, 382 and 458. The five gaps are centred at 165, 240, 316, 390
  // and 465, and only the cuts at 240, 316 and 390 are kept.
  for (float x : {100.0f, 170.0f, 250.0f, 322.0f, 398.0f, 472.0f}) add_block(items, x, 60, 12, 700);
  EXPECT_EQ(detect_columns(items, 1, false),
            (std::vector<ColumnRange>{{100, 240}, {240, 316}, {316, 390}, {390, 532}}));
}

TEST(DetectColumns, GapAtTheEdgeOfTheTextIsNoValley) {
  std::vector<TextItem> items;
  add_block(items, 0, 8, 5, 700, 60);
  add_block(items, 28, 190, 25, 700, 12, "a line of text");
  add_block(items, 222, 198, 25, 700, 12, "a line of text");
  // The only wide gap, 8..28, lies beside the left edge of the text. The gap between the blocks at
  // 218..222 is just 4 units.
  EXPECT_EQ(detect_columns(items, 1, false).size(), 1u);
}

TEST(DetectColumns, ValleysOnlySkipsTheXyCut) {
  // Sides overlapping by 160 of 600 units: too little for a valley, enough for the cut.
  std::vector<TextItem> items;
  add_block(items, 72, 208, 16, 700, 20);
  add_block(items, 310, 208, 24, 560, 20);
  EXPECT_EQ(detect_columns(items, 1, false).size(), 2u);
  // Setting valleys_only leaves the valley's rejection standing, so the page stays one column.
  EXPECT_EQ(detect_columns(items, 1, true).size(), 1u);
}

TEST(ValidateValleys, ListMarkerColumnIsRejected) {
  struct Case {
    int markers;
    size_t expected_ranges;
  };
  // Of twelve items in the narrow column, ten bullets reject the cut and nine keep it.
  for (Case c : {Case{10, 1}, Case{9, 2}}) {
    std::vector<TextItem> items;
    for (int i = 0; i < 12; ++i) {
      bool marker = i < c.markers;
      items.push_back(text_item(marker ? " \u2022 " : "text", 50, 700 - 20.0f * static_cast<float>(i), 10));
    }
    add_block(items, 200, 100, 20, 700, 12);
    auto r = refs(items);
    std::vector<ValleyCandidate> candidates{{50, 60}};
    EXPECT_EQ(validate_valleys(candidates, r, 50, 2, 300, 1, true).size(), c.expected_ranges) << c.markers;
  }
}

// A list of `entries` whose labels stand in a column of their own at `label_x`, its entries'
// lines at `text_x`, the first line of each beside its label and the last one short.
struct LabelledList {
  float label_x = 52;
  float text_x = 80;
  float text_width = 300;
  int entries = 12;
  int lines_per_entry = 2;
  float top = 700;
  // The default label is a number followed by a period, such as "3.".
  std::string (*label)(int) = [](int n) { return std::to_string(n) + "."; };
  std::string line = "words of an entry that runs on";
};

// Each entry puts its label level with its first line. Its lines follow at a pitch of 12, and a
// 4-unit space comes before the next entry.
void add_list(std::vector<TextItem>& items, const LabelledList& list) {
  float y = list.top;
  for (int n = 1; n <= list.entries; ++n) {
    items.push_back(text_item(list.label(n), list.label_x, y, 12));
    for (int k = 0; k < list.lines_per_entry; ++k, y -= 12) {
      // When an entry has more than one line, its last line is shortened to 90. Single-line
      // entries stay full width.
      const bool last = k + 1 == list.lines_per_entry && list.lines_per_entry > 1;
      items.push_back(text_item(list.line, list.text_x, y, last ? 90 : list.text_width));
    }
    y -= 4;
  }
}

TEST(ValidateValleys, ListLabelsBesideTheirEntriesAreNoColumn) {
  struct Case {
    const char* name;
    LabelledList list;
    size_t columns;
  };
  const Case cases[] = {
      {"labels open entries that wrap", {}, 1},
      {"bracketed labels", {.label = [](int n) { return "[" + std::to_string(n) + "]"; }}, 1},
      {"entries of three lines", {.entries = 8, .lines_per_entry = 3}, 1},
      // A table's column of row numbers labels every row.
      {"every row labelled", {.lines_per_entry = 1}, 2},
      // Cells of figures that wrap are no lines of text.
      {"wrapped cells of figures", {.line = "12.5 4.0"}, 2},
      {"bare numbers are no labels", {.label = [](int n) { return std::to_string(n); }}, 2},
  };
  for (const Case& c : cases) {
    std::vector<TextItem> items;
    add_list(items, c.list);
    EXPECT_EQ(detect_columns(items, 1, false).size(), c.columns) << c.name;
  }

  // Two columns of the list: the gutter between them stays, the gaps after the labels do not.
  std::vector<TextItem> items;
  add_list(items, {.text_width = 180, .entries = 14});
  // The first list's text spans 80..260 and the second list's labels start at 300, so the kept
  // gutter has to fall between them.
  add_list(items, {.label_x = 300, .text_x = 328, .text_width = 180, .entries = 14});
  const std::vector<ColumnRange> columns = detect_columns(items, 1, false);
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_GT(columns[0].x_max, 260.0f);
  EXPECT_LT(columns[0].x_max, 300.0f);
}

TEST(ListLabel, Forms) {
  for (const char* label : {"9.", " 12. ", "3)", "[12]", "[Aug20]", "(a)", "(iv)", "iv.", "B."})
    EXPECT_TRUE(is_list_label(label)) << label;
  // These cover a bare number, too many digits, a decimal, a parenthesised number, empty or spaced
  // brackets, a long parenthesised word, a word ending in a period, a bullet, a single letter, a
  // dotted section number and an empty string.
  for (const char* text : {"9", "1234.", "12.5", "(12)", "[]", "[a b]", "(abcde)", "Fig.", "\u2022", "a", "2.1.", ""})
    EXPECT_FALSE(is_list_label(text)) << text;
}

}  // namespace
}  // namespace pagewright::layout

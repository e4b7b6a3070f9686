/*
 * Tests find_relative_valleys, columns_have_prose and xy_cut_split on hand-built histograms and
 * synthetic text items. Most cases sit on either side of one threshold, such as a dip depth, an
 * item or line count, a gap width or a vertical overlap, so a change to that threshold fails a
 * named case. The add_block helper spreads items evenly between two heights, and dip_histogram
 * builds the flat-plateau histograms.
 */
#include <gtest/gtest.h>

#include "layout/columns.h"
#include "layout/synthetic_pages.h"

namespace pagewright::layout {
namespace {

using synthetic::text_item;

using synthetic::item_refs;

// Spreads `count` items evenly from `top` down to `bottom`. For example, 12 items from 700 to 500
// get a pitch of 200/11 ≈ 18.2. One item sits at `top`, and a count of zero adds nothing.
void add_block(std::vector<TextItem>& items, float x, float width, int count, float top, float bottom,
               const std::string& text = "words") {
  // The count > 1 guard avoids dividing by zero when there is a single item.
  float pitch = count > 1 ? (top - bottom) / static_cast<float>(count - 1) : 0;
  for (int i = 0; i < count; ++i) items.push_back(text_item(text, x, top - pitch * static_cast<float>(i), width));
}

// Plateaus of `left` and `right` counts around a dip of `dip` over bins [dip_start, dip_end).
std::vector<uint32_t> dip_histogram(size_t n, uint32_t left, uint32_t right, uint32_t dip, size_t dip_start,
                                    size_t dip_end) {
  std::vector<uint32_t> h(n);
  // dip_histogram(110, 25, 30, 12, 50, 55) gives bins 0..49 at 25, bins 50..54 at 12 and bins
  // 55..109 at 30.
  for (size_t i = 0; i < n; ++i) h[i] = i < dip_start ? left : (i < dip_end ? dip : right);
  return h;
}

TEST(RelativeValleys, TableOfDips) {
  struct Case {
    const char* name;
    std::vector<uint32_t> histogram;
    std::vector<ValleyCandidate> expected;
  };
  const Case cases[] = {
      {"deep enough", dip_histogram(110, 25, 30, 12, 50, 55), {{50, 55}}},
      {"depth 0.6 is not below 0.6", dip_histogram(110, 25, 30, 15, 50, 55), {}},
      {"unbalanced peaks", dip_histogram(110, 60, 22, 5, 50, 55), {}},
      {"low peak", dip_histogram(110, 30, 19, 5, 50, 55), {}},
      {"empty stretch", dip_histogram(110, 30, 30, 0, 50, 55), {}},
      {"fifty bins", dip_histogram(50, 25, 30, 5, 23, 28), {}},
      {"nine bins", dip_histogram(9, 25, 30, 5, 4, 5), {}},
      // A flat dip gives one group of candidates; equal depths keep the earliest.
      {"wide dip", dip_histogram(120, 30, 30, 9, 50, 63), {{50, 55}}},
      // Two groups of equal depth: the left window.
      {"two dips", [] {
         auto h = dip_histogram(120, 30, 30, 9, 40, 45);
         for (size_t i = 80; i < 85; ++i) h[i] = 9;
         return h;
       }(),
       {{40, 45}}},
  };
  for (const Case& c : cases) {
    // Bins are 2 units wide, so 110 bins cover 220 units, and the margin is 5% of that, 11 units.
    float extent = static_cast<float>(c.histogram.size()) * 2.0f;
    EXPECT_EQ(find_relative_valleys(c.histogram, 2.0f, extent, 0.05f * extent), c.expected) << c.name;
  }

  // A smoothed value of 0.8 is below 1 however deep the dip is.
  auto h = dip_histogram(110, 30, 30, 0, 48, 53);
  // This puts one nonzero bin into an otherwise empty dip of bins 48..52.
  h[50] = 4;
  EXPECT_TRUE(find_relative_valleys(h, 2.0f, 220.0f, 11.0f).empty());
}

TEST(RelativeValleys, WindowOutsideTheMarginsIsDropped) {
  auto h = dip_histogram(110, 25, 30, 12, 50, 55);
  // The same histogram that passes as "deep enough" with an 11-unit margin yields nothing with a
  // 104-unit margin on 220 units.
  EXPECT_TRUE(find_relative_valleys(h, 2.0f, 220.0f, 104.0f).empty());
}

TEST(ColumnsHaveProse, DensityRules) {
  ColumnRange column{100, 300};
  std::vector<TextItem> prose;
  // Ten items 180 wide at a pitch of 12 fill most of the 200-unit column.
  add_block(prose, 100, 180, 10, 700, 592);
  auto r = item_refs(prose);
  EXPECT_TRUE(columns_have_prose(std::vector<ColumnRange>{column}, r));
  // A column 119 wide is refused, while the same items in the 200-wide column pass.
  EXPECT_FALSE(columns_have_prose(std::vector<ColumnRange>{{100, 219}}, r)) << "narrower than 120";
  // With no columns at all the result is true, since every column of an empty set holds prose.
  EXPECT_TRUE(columns_have_prose({}, r));

  std::vector<TextItem> seven;
  // Seven items at a pitch of 12, from 700 down to 628.
  add_block(seven, 100, 180, 7, 700, 628);
  auto r7 = item_refs(seven);
  EXPECT_FALSE(columns_have_prose(std::vector<ColumnRange>{column}, r7)) << "seven items";

  std::vector<TextItem> eight_on_seven = seven;
  // The extra item shares the y of the first line, so the items stay on seven lines even though
  // there are now eight.
  eight_on_seven.push_back(text_item("more", 200, 700, 90));
  auto r8 = item_refs(eight_on_seven);
  EXPECT_FALSE(columns_have_prose(std::vector<ColumnRange>{column}, r8)) << "seven lines";

  std::vector<TextItem> cells;
  for (int line = 0; line < 10; ++line) {
    // Each of the ten lines gets four 48-wide cells 50 apart, as in a table of figures.
    for (int k = 0; k < 4; ++k) cells.push_back(text_item("12", 100 + 50.0f * k, 700 - 12.0f * line, 48));
  }
  auto rc = item_refs(cells);
  EXPECT_FALSE(columns_have_prose(std::vector<ColumnRange>{column}, rc)) << "four items a line";
}

TEST(ColumnsHaveProse, LineJoinsWithinThreeOfItsFirstItem) {
  ColumnRange column{100, 300};
  for (float offset : {2.9f, 3.0f}) {
    std::vector<TextItem> items;
    for (int i = 0; i < 7; ++i) {
      float y = 700 - 20.0f * static_cast<float>(i);
      items.push_back(text_item("words", 100, y, 180));
      items.push_back(text_item("words", 100, y - offset, 180));
    }
    auto r = item_refs(items);
    // Sharing lines leaves seven lines, too few; apart they make fourteen.
    EXPECT_EQ(columns_have_prose(std::vector<ColumnRange>{column}, r), offset >= 3.0f) << offset;
  }
}

TEST(XyCut, CutsAtTheWidestGap) {
  struct Case {
    const char* name;
    float gap;
    bool cut;
  };
  for (Case c : {Case{"14.9 apart", 14.9f, false}, Case{"15 apart", 15.0f, true}}) {
    std::vector<TextItem> items;
    add_block(items, 100, 150, 12, 700, 500);
    // The left block spans 100..250, and the right one starts `gap` units after it.
    add_block(items, 250 + c.gap, 150, 12, 700, 500);
    auto r = item_refs(items);
    // max_x is the right block's right edge, 250 + gap + 150.
    auto result = xy_cut_split(r, 100, 400 + c.gap, 1);
    EXPECT_EQ(result.has_value(), c.cut) << c.name;
    if (result) {
      // The cut lies in the gap's middle, for example 257.5 for a gap of 15.
      float split = 250 + c.gap * 0.5f;
      EXPECT_EQ(*result, (std::vector<ColumnRange>{{100, split}, {split, 400 + c.gap}}));
    }
  }
}

TEST(XyCut, Rejections) {
  std::vector<TextItem> two_blocks;
  add_block(two_blocks, 100, 40, 12, 700, 500);
  add_block(two_blocks, 200, 40, 12, 700, 500);
  auto r = item_refs(two_blocks);
  // The items span 100..240, and an extent of 199.9 is refused while 200 passes.
  EXPECT_FALSE(xy_cut_split(r, 100, 299.9f, 1)) << "extent below 200";
  EXPECT_TRUE(xy_cut_split(r, 100, 300, 1));

  // The widest gap's middle 25 units from the left on 300 units: nothing, although a narrower
  // gap in the middle would pass.
  std::vector<TextItem> edge;
  add_block(edge, 0, 5, 12, 700, 500);
  add_block(edge, 45, 100, 12, 700, 500);
  add_block(edge, 165, 135, 12, 700, 500);
  auto re = item_refs(edge);
  EXPECT_FALSE(xy_cut_split(re, 0, 300, 1));

  // An item reaching over the gap moves the reach.
  std::vector<TextItem> reaching;
  add_block(reaching, 100, 100, 12, 700, 500);
  add_block(reaching, 250, 100, 12, 700, 500);
  // The long item spans 90..230 and narrows the gap between the blocks (200..250) to 230..250,
  // whose middle is 240.
  reaching.insert(reaching.begin(), text_item("long", 90, 600, 140));
  auto rr = item_refs(reaching);
  auto cut = xy_cut_split(rr, 90, 350, 1);
  ASSERT_TRUE(cut);
  EXPECT_FLOAT_EQ((*cut)[0].x_max, 240.0f);

  struct Sides {
    int left, right;
  };
  // A lopsided split of 30 items against 2, and a small one of 9 against 9, are both refused.
  for (Sides s : {Sides{30, 2}, Sides{9, 9}}) {
    std::vector<TextItem> items;
    add_block(items, 100, 100, s.left, 700, 500);
    add_block(items, 300, 100, s.right, 700, 500);
    auto ri = item_refs(items);
    EXPECT_FALSE(xy_cut_split(ri, 100, 400, 1)) << s.left << "/" << s.right;
  }
}

TEST(XyCut, SidesMustOverlapVertically) {
  struct Case {
    float right_top;
    float right_bottom;
    bool cut;
  };
  // The left block covers 700..500. The right block from 560 overlaps it by only 60 units and is
  // refused, while the one from 700 overlaps all 200 and is cut.
  for (Case c : {Case{560, 100, false}, Case{700, 100, true}}) {
    std::vector<TextItem> items;
    add_block(items, 100, 100, 12, 700, 500);
    add_block(items, 300, 100, 12, c.right_top, c.right_bottom);
    auto r = item_refs(items);
    EXPECT_EQ(xy_cut_split(r, 100, 400, 1).has_value(), c.cut) << c.right_top;
  }
  std::vector<TextItem> one_baseline;
  // With top equal to bottom the pitch is 0, so all 24 items share the baseline 500 and the sides
  // have no vertical extent.
  add_block(one_baseline, 100, 100, 12, 500, 500);
  add_block(one_baseline, 300, 100, 12, 500, 500);
  auto r = item_refs(one_baseline);
  EXPECT_FALSE(xy_cut_split(r, 100, 400, 1));
}

}  // namespace
}  // namespace pagewright::layout

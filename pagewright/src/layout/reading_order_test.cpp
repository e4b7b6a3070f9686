/*
 * Unit tests for the reading-order helpers. They check when detect_image_flow reports a band, for
 * text beside a stack of wide images and for caption rows under a large square image. They check
 * the order in which build_region_nodes emits regions, left-to-right and right-to-left, and which
 * texts looks_like_prose accepts. Pages are built from synthetic text items and corner boxes, with
 * y growing upward: the item at y 600 is read above the one at y 50.
 */
#include <gtest/gtest.h>

#include "layout/reading_order.h"
#include "layout/synthetic_pages.h"

namespace pagewright::layout {
namespace {

using synthetic::text_item;

// Adds `count` runs of the same text and width at one x, from `top` downward, each `pitch` lower
// than the last.
void add_lines(std::vector<TextItem>& items, float x, float width, int count, float top, float pitch,
               const std::string& text) {
  for (int i = 0; i < count; ++i) items.push_back(text_item(text, x, top - pitch * static_cast<float>(i), width));
}

// Text on the left beside a stack of wide images on the right, a small image on the left.
struct PairedPage {
  std::vector<TextItem> items;
  // The first three boxes are stacked at x 320 to 560 with 10-point gaps between them; the fourth
  // is a small box on the left, lower on the page.
  std::vector<CornerBox> images{{320, 500, 560, 600}, {320, 390, 560, 490}, {320, 280, 560, 380}, {60, 150, 200, 250}};
};

// Left-column lines start at y 590, under the top image, and right-column lines start at 250,
// under the stack. With 12 and 6 lines the right column holds half as many lines as the left.
PairedPage paired_page(int left_lines, int right_lines) {
  PairedPage page;
  page.items.push_back(text_item("A title across the page", 50, 700, 510));
  add_lines(page.items, 50, 240, left_lines, 590, 12, "left column prose");
  add_lines(page.items, 320, 240, right_lines, 250, 12, "right column prose");
  return page;
}

TEST(DetectImageFlow, NothingWithoutItemsOrImages) {
  PairedPage page = paired_page(12, 6);
  // An empty item list or an empty image list each give no band.
  EXPECT_FALSE(detect_image_flow(std::span<const TextItem>(), page.images, true, 305));
  EXPECT_FALSE(detect_image_flow(std::span<const TextItem>(page.items), std::span<const CornerBox>(), true, 305));
}

TEST(DetectImageFlow, PairedImagesBesideTextGiveABand) {
  PairedPage page = paired_page(12, 6);
  auto band = detect_image_flow(std::span<const TextItem>(page.items), page.images, true, 305);
  ASSERT_TRUE(band);
  // The expected band reaches from 187, three under the lowest right line at 190 (250 - 5 * 12),
  // up to 603, three over the top image's upper edge at 600.
  EXPECT_EQ(*band, (ImageFlowBand{305, 187, 603}));
  EXPECT_FALSE(detect_image_flow(std::span<const TextItem>(page.items), page.images, false, 305))
      << "needs two detected columns";
  // The title spans x 50 to 560, so a split at 380 lies 75 right of its centre at 305, where the
  // passing split sits.
  EXPECT_FALSE(detect_image_flow(std::span<const TextItem>(page.items), page.images, true, 380))
      << "split outside the middle fifth";
}

TEST(DetectImageFlow, PairedFlowNeedsClearlyDifferentLineCounts) {
  PairedPage page = paired_page(12, 7);  // 7 of 12 is 0.58
  EXPECT_FALSE(detect_image_flow(std::span<const TextItem>(page.items), page.images, true, 305));
}

TEST(DetectImageFlow, PairedFlowNeedsStackedWideImages) {
  PairedPage page = paired_page(12, 6);
  page.images[1] = {320, 100, 560, 200};  // far below the others: no stacked pair
  page.images[2] = {330, 900, 560, 1000};
  EXPECT_FALSE(detect_image_flow(std::span<const TextItem>(page.items), page.images, true, 305));
}

// One large square image over two-column caption rows.
std::vector<TextItem> caption_rows(std::vector<float> row_ys) {
  std::vector<TextItem> items;
  for (float y : row_ys) {
    items.push_back(text_item("the quick brown fox jumps", 50, y, 240));
    items.push_back(text_item("over the lazy dog again", 320, y, 240));
  }
  return items;
}

TEST(DetectImageFlow, FullWidthImageOverTwoColumnRows) {
  std::vector<CornerBox> image{{50, 250, 560, 760}};
  struct Case {
    const char* name;
    std::vector<float> rows;
    std::optional<ImageFlowBand> expected;
  };
  // The image's lower edge is at 250. With rows from 170 down to 122, the expected band runs from
  // 119 to 173, three beyond the outer rows. The two cases named 59 and 60 put the band's top at
  // 191 and 190, that far under 250, and only the second passes. The tall cases widen the band to
  // 126 and 141.
  const Case cases[] = {
      {"band 77 below", {170, 158, 146, 134, 122}, ImageFlowBand{305, 119, 173}},
      {"band 59 below", {188, 176, 164, 152, 140}, std::nullopt},
      {"band 60 below", {187, 175, 163, 151, 139}, ImageFlowBand{305, 136, 190}},
      {"three rows", {170, 158, 146}, std::nullopt},
      {"band 126 tall", {170, 130, 90, 50}, ImageFlowBand{305, 47, 173}},
      {"band 141 tall", {170, 125, 80, 35}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto items = caption_rows(c.rows);
    EXPECT_EQ(detect_image_flow(std::span<const TextItem>(items), image, false, 0), c.expected) << c.name;
  }
  auto items = caption_rows({170, 158, 146, 134, 122});
  std::vector<CornerBox> flat{{50, 250, 560, 400}};
  // A 510 by 150 image fails, where the 510 by 510 image above passes.
  EXPECT_FALSE(detect_image_flow(std::span<const TextItem>(items), flat, false, 0)) << "not roughly square";
}

TEST(DetectImageFlow, RowsWithoutProseOnBothSidesGiveNoSplit) {
  std::vector<TextItem> items;
  for (float y : {170.0f, 158.0f, 146.0f, 134.0f, 122.0f}) {
    items.push_back(text_item("the quick brown fox jumps", 50, y, 240));
    // The right side of each row holds only a number, so the right column has no prose.
    items.push_back(text_item("12.5", 320, y, 40));
  }
  std::vector<CornerBox> image{{50, 250, 560, 760}};
  EXPECT_FALSE(detect_image_flow(std::span<const TextItem>(items), image, false, 0));
}

TEST(BuildRegionNodes, NodesInReadingOrder) {
  ImageFlowBand band{300, 100, 500};
  std::vector<TextItem> items{text_item("below", 50, 50, 100), text_item("right", 350, 300, 100),
                              text_item("left", 50, 300, 100), text_item("above", 50, 600, 100)};
  auto nodes = build_region_nodes(items, band);
  ASSERT_EQ(nodes.size(), 4u);
  std::vector<std::string> order;
  for (const RegionNode& node : nodes) order.push_back(node.items.front().text);
  // Above the band comes first, then the band's two columns left before right, then what lies
  // below it.
  EXPECT_EQ(order, (std::vector<std::string>{"above", "left", "right", "below"}));
  EXPECT_EQ(nodes[0].kind, RegionKind::FullWidth);
  EXPECT_EQ(nodes[1].kind, RegionKind::Column);

  // Nothing above the band and Hebrew columns: the right column first, no empty node.
  std::vector<TextItem> hebrew{text_item("\u05E9\u05DC\u05D5\u05DD", 50, 300, 100),
                               text_item("\u05E2\u05D5\u05DC\u05DD", 350, 300, 100)};
  // The Hebrew text puts the right column first, and no full-width node is made for the empty
  // space above the band.
  auto rtl = build_region_nodes(hebrew, band);
  ASSERT_EQ(rtl.size(), 2u);
  EXPECT_EQ(rtl[0].items.front().x, 350);
  EXPECT_EQ(region_kind_name(rtl[0].kind), "Column");
}

TEST(LooksLikeProse, LettersAndWords) {
  auto check = [](std::vector<TextItem> items) {
    std::vector<const TextItem*> refs;
    for (const TextItem& item : items) refs.push_back(&item);
    return looks_like_prose(refs);
  };
  EXPECT_TRUE(check({text_item("the quick", 0, 0, 10), text_item(" brown ", 0, 0, 10)}));
  // A single long word fails, as does a line of numbers. Han characters without spaces pass.
  EXPECT_FALSE(check({text_item("abcdefghijklmnop", 0, 0, 10)}));
  EXPECT_TRUE(check({text_item("\u4E2D\u6587\u4E2D\u6587\u4E2D\u6587\u4E2D\u6587\u4E2D\u6587", 0, 0, 10)}));
  EXPECT_FALSE(check({text_item("1 2 3 4 5 6 7 8 9 10 11", 0, 0, 10)}));
}

}  // namespace
}  // namespace pagewright::layout

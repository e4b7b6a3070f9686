/*
 * Checks the selection filters on small hand-built inputs. Table cases test segments and
 * rectangles against an x range. Text items are then kept or dropped by column, page and box
 * tests. The rest covers page sets with their parallel flag bytes, text samples and the order of
 * page-map entries. Each check counts what survives or reads back its text.
 */
#include "extractor/selections.h"

#include <gtest/gtest.h>

namespace pagewright::extractor {
namespace {

// Builds a text item with only text, page and position set; every other field keeps its default.
TextItem item(std::string text, uint32_t page, float x = 0, float y = 0) {
  TextItem it;
  it.text = std::move(text);
  it.page = page;
  it.x = x;
  it.y = y;
  return it;
}

TEST(Selections, SegmentsCrossingAnOpenRange) {
  struct Case {
    PdfLine line;
    float left, right;
    bool kept;
  } cases[] = {
      {{100, 5, 200, 5, 1}, 200, 300, false},   // only touches at 200
      {{100, 5, 200, 5, 1}, 199.9f, 300, true},
      {{250, 0, 250, 90, 1}, 200, 300, true},   // vertical, strictly inside
      {{300, 0, 300, 90, 1}, 200, 300, false},  // vertical on the edge
      {{100, 5, 200, 5, 2}, 0, 300, false},     // other page
      {{std::numeric_limits<float>::quiet_NaN(), 5, 250, 5, 1}, 200, 300, true},  // NaN end ignored
  };
  for (const auto& c : cases) {
    std::vector<PdfLine> lines{c.line};
    EXPECT_EQ(lines_crossing_x_range(lines, 1, c.left, c.right).size(), c.kept ? 1u : 0u)
        << c.line.x1 << ".." << c.line.x2 << " in " << c.left << ".." << c.right;
  }
}

TEST(Selections, RectanglesMainlyInsideOrNarrow) {
  struct Case {
    PdfRect rect;
    float left, right;
    bool kept;
  } cases[] = {
      {{250, 0, -50, 10, 1}, 210, 400, true},    // normalised 200..250: 80 % inside
      {{0, 0, 300, 10, 1}, 200, 350, false},      // 100 of 300 inside, not narrow against 150
      {{180, 0, 50, 10, 1}, 200, 350, true},      // 30 of 50 inside but narrower than 105
      {{100, 0, 50, 10, 1}, 200, 350, false},     // no overlap
  };
  for (const auto& c : cases) {
    std::vector<PdfRect> rects{c.rect};
    // The fifth argument is the range's own width, so the case comments judge narrowness against
    // 150 for the 200..350 range.
    EXPECT_EQ(rects_overlapping_x_range(rects, 1, c.left, c.right, c.right - c.left).size(), c.kept ? 1u : 0u)
        << c.rect.x << "+" << c.rect.width;
  }
}

TEST(Selections, ColumnAndPageItemsClearOfBoxes) {
  std::vector<TextItem> items{item("edge", 1, 98.5f), item("right", 1, 202), item("boxed", 1, 150),
                              item("other page", 2, 150)};
  std::vector<Box> boxes{{140, 0, 160, 10}};
  // An item counts as near when its x lies between a box's first and third entries, inclusive. The
  // page is ignored, so the box also covers the page 2 item at 150.
  NearBoxTest near = [](const TextItem& it, std::span<const Box> bs) {
    for (const Box& b : bs) {
      if (it.x >= b[0] && it.x <= b[2]) return true;
    }
    return false;
  };
  auto column = column_items_clear_of_boxes(std::span(items).first(3), 100, 2.0f, 200, boxes, near);
  ASSERT_EQ(column.size(), 1u);
  EXPECT_EQ(column[0].text, "edge");  // 98.5 >= 98; 202 is not below 202
  // Without column bounds only the box test filters. Edge and right survive, while boxed and other
  // page both sit at 150 under the box.
  auto whole = column_items_clear_of_boxes(items, kNoColumnLeft, 2.0f, kNoColumnRight, boxes, near);
  EXPECT_EQ(whole.size(), 2u);
  auto page = page_items_clear_of_boxes(items, 2, boxes, near);
  EXPECT_TRUE(page.empty());
  // With no boxes, the single page 2 item stays.
  EXPECT_EQ(page_items_clear_of_boxes(items, 2, {}, near).size(), 1u);
}

TEST(Selections, PageSetsAndSamples) {
  std::vector<TextItem> items{item("a", 1), item("b", 2), item("c", 3)};
  EXPECT_EQ(keep_pages(items, std::nullopt).size(), 3u);
  // An empty set keeps nothing, unlike nullopt, which keeps every page.
  EXPECT_TRUE(keep_pages(items, std::set<uint32_t>{}).empty());
  EXPECT_EQ(keep_pages(items, std::set<uint32_t>{2})[0].text, "b");
  EXPECT_EQ(drop_pages(items, {}).size(), 3u);
  EXPECT_EQ(drop_pages(items, {1, 3}).size(), 1u);
  // Rectangles and segments are cut by page the same way.
  std::vector<PdfRect> rects(3);
  for (uint32_t i = 0; i < 3; ++i) rects[i].page = i + 1;
  auto kept_rects = keep_pages(rects, std::set<uint32_t>{1, 3});
  ASSERT_EQ(kept_rects.size(), 2u);
  EXPECT_EQ(kept_rects[1].page, 3u);
  EXPECT_EQ(drop_pages(rects, {2})[1].page, 3u);

  auto [kept, flags] = items_of_pages_with_flags(items, std::vector<uint8_t>{10, 20}, std::set<uint32_t>{2, 3});
  ASSERT_EQ(kept.size(), 1u);  // the third item has no byte
  EXPECT_EQ(kept[0].text, "b");
  EXPECT_EQ(flags, std::vector<uint8_t>{20});

  std::vector<TextItem> many;
  // Items 0..199 read x and items 200..499 read y. Odd indices go to page 1 and even ones to page
  // 2.
  for (int i = 0; i < 500; ++i) many.push_back(item(i < 200 ? "x" : "y", i % 2 ? 1 : 2));
  EXPECT_EQ(text_sample(many, std::nullopt, 200), std::string(200, 'x'));
  // Page 1 holds the odd indices: 1..199 give 100 x, then 201..399 fill the remaining 100 places
  // with y.
  EXPECT_EQ(text_sample(many, std::set<uint32_t>{1}, 200), std::string(100, 'x') + std::string(100, 'y'));
  // Items the sample does not count are passed over without taking a place.
  auto only_y = [](const TextItem& i) { return i.text == "y"; };
  EXPECT_EQ(text_sample(many, std::nullopt, 200, only_y), std::string(200, 'y'));

  std::map<uint32_t, std::string> reasons{{3, "c"}, {1, "a"}};
  auto entries = page_map_entries(std::move(reasons));
  EXPECT_EQ(entries, (std::vector<std::pair<uint32_t, std::string>>{{1, "a"}, {3, "c"}}));
}

}  // namespace
}  // namespace pagewright::extractor

// Hint boxes of dense ruled grids, from segments and rectangles alone.
#include <gtest/gtest.h>

#include "tables/line_hints.h"
#include "testsupport/table_pages.h"

namespace pagewright::tables {
namespace {

using testpages::hline;
using testpages::rect;
using testpages::vline;

// `columns` vertical rules 10 apart from x0, 100 high from y0, and three horizontal rules
// across them (at the bottom, the middle and the top).
std::vector<PdfLine> dense_grid(float x0, float y0, int columns) {
  std::vector<PdfLine> out;
  for (int i = 0; i < columns; ++i) out.push_back(vline(x0 + 10 * static_cast<float>(i), y0, y0 + 100));
  const float x1 = x0 + 10 * static_cast<float>(columns - 1);
  for (float y : {y0, y0 + 50, y0 + 100}) out.push_back(hline(y, x0, x1));
  return out;
}

TEST(LineTableHints, DenseGridGivesOneBoxWithAMargin) {
  EXPECT_EQ(line_table_hints(dense_grid(100, 500, 27), {}, 1), (std::vector<HintBox>{{80, 480, 380, 620}}));
  EXPECT_TRUE(line_table_hints(dense_grid(100, 500, 26), {}, 1).empty());
  EXPECT_TRUE(line_table_hints(dense_grid(100, 500, 27), {}, 2).empty());
  // Two horizontal rules are too few.
  auto two = dense_grid(100, 500, 27);
  two.pop_back();
  EXPECT_TRUE(line_table_hints(two, {}, 1).empty());
}

TEST(LineTableHints, WhatCountsAsAColumnRule) {
  struct Case {
    const char* name;
    PdfLine last;  // the 27th vertical rule
    bool hint;
  };
  const Case cases[] = {
      {"39.9 units long", vline(360, 500, 539.9f), false},
      {"drifting 3.4 %", PdfLine{360, 500, 363.4f, 600, 1}, true},
      {"drifting 3.6 %", PdfLine{360, 500, 363.6f, 600, 1}, false},
      {"2.9 from its neighbour", vline(352.9f, 500, 600), false},
      {"3.1 from its neighbour", vline(353.1f, 500, 600), true},
  };
  for (const auto& c : cases) {
    std::vector<PdfLine> lines;
    for (int i = 0; i < 26; ++i) lines.push_back(vline(100 + 10 * static_cast<float>(i), 500, 600));
    for (float y : {500.0f, 550.0f, 600.0f}) lines.push_back(hline(y, 100, 364));
    lines.push_back(c.last);
    EXPECT_EQ(line_table_hints(lines, {}, 1).size(), c.hint ? 1u : 0u) << c.name;
  }
}

TEST(LineTableHints, HorizontalRulesMustSpanTheColumns) {
  struct Case {
    float shortfall;
    bool hint;
  };
  for (const Case c : {Case{6, true}, Case{6.1f, false}}) {
    std::vector<PdfLine> lines;
    for (int i = 0; i < 27; ++i) lines.push_back(vline(100 + 10 * static_cast<float>(i), 500, 600));
    for (float y : {500.0f, 550.0f, 600.0f}) lines.push_back(hline(y, 100 + c.shortfall, 360 - c.shortfall));
    EXPECT_EQ(line_table_hints(lines, {}, 1).size(), c.hint ? 1u : 0u) << c.shortfall;
  }
}

TEST(LineTableHints, ADrawnFrameBecomesTheBox) {
  auto lines = dense_grid(100, 500, 27);
  std::vector<PdfRect> rects = {rect(95, 495, 270, 110), rect(90, 490, 280, 120), rect(95, 495, 270, 110, 2)};
  // The smallest frame that passes wins.
  EXPECT_EQ(line_table_hints(lines, rects, 1), (std::vector<HintBox>{{75, 475, 385, 625}}));
  // Drawn from its upper-right corner it is the same frame.
  EXPECT_EQ(line_table_hints(lines, std::vector<PdfRect>{rect(365, 605, -270, -110)}, 1),
            (std::vector<HintBox>{{75, 475, 385, 625}}));
  // Too wide against the grid, or not around it.
  EXPECT_EQ(line_table_hints(lines, std::vector<PdfRect>{rect(95, 495, 530, 110), rect(110, 495, 270, 110)}, 1),
            (std::vector<HintBox>{{80, 480, 380, 620}}));
  // A rectangle from the page's corner is its background.
  auto corner = dense_grid(10, 10, 27);
  EXPECT_EQ(line_table_hints(corner, std::vector<PdfRect>{rect(4.9f, 4.9f, 272, 112)}, 1),
            (std::vector<HintBox>{{-10, -10, 290, 130}}));
  EXPECT_EQ(line_table_hints(corner, std::vector<PdfRect>{rect(5, 4.9f, 272, 112)}, 1),
            (std::vector<HintBox>{{-15, -15.1f, 297, 136.9f}}));
}

TEST(LineTableHints, OverlappingCandidatesKeepTheSmaller) {
  // Thirty columns; three rules span 27 of them, three others all 30.
  std::vector<PdfLine> lines;
  for (int i = 0; i < 30; ++i) lines.push_back(vline(100 + 10 * static_cast<float>(i), 500, 600));
  for (float y : {500.0f, 550.0f, 600.0f}) lines.push_back(hline(y, 100, 360));
  for (float y : {505.0f, 545.0f, 595.0f}) lines.push_back(hline(y, 100, 390));
  EXPECT_EQ(line_table_hints(lines, {}, 1), (std::vector<HintBox>{{80, 480, 380, 620}}));
  // Two grids side by side both stay, left first.
  auto both = dense_grid(500, 100, 27);
  auto left = dense_grid(100, 300, 27);
  both.insert(both.end(), left.begin(), left.end());
  EXPECT_EQ(line_table_hints(both, {}, 1), (std::vector<HintBox>{{80, 280, 380, 420}, {480, 80, 780, 220}}));
}

TEST(LineTableHints, FramesAndDuplicates) {
  const HintBox b{100, 100, 200, 200};
  const HintBox beside{210, 100, 300, 200};
  const HintBox far{500, 100, 600, 200};
  auto frame = frame_rect_for_hint(rect(95, 95, 210, 110), b, std::vector<HintBox>{b, beside});
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->box, (HintBox{95, 95, 305, 205}));
  EXPECT_EQ(frame->area, 210.0f * 110.0f);
  EXPECT_FALSE(frame_rect_for_hint(rect(95, 95, 510, 110), b, std::vector<HintBox>{b, far}));
  EXPECT_FALSE(frame_rect_for_hint(rect(300, 300, 10, 10), b, std::vector<HintBox>{b}));
  std::vector<HintBox> crowd = {
      b, {100, 210, 200, 300}, {100, 310, 200, 400}, {100, 410, 200, 500}, {100, 510, 200, 600}};
  EXPECT_FALSE(frame_rect_for_hint(rect(95, 95, 110, 510), b, crowd));
  EXPECT_EQ(hint_boxes_inside(crowd, 95, 205, 95, 306).size(), 2u);

  std::vector<HintBox> boxes = {{0, 0, 100, 100}, {3, 3, 103, 103}, {20, 0, 100, 100}};
  dedup_near_boxes(boxes);
  EXPECT_EQ(boxes, (std::vector<HintBox>{{0, 0, 100, 100}, {20, 0, 100, 100}}));
  // Near-equal boxes kept apart by a third one both stay.
  std::vector<HintBox> apart = {{0, 0, 100, 100}, {2, 300, 50, 400}, {4, 2, 104, 102}};
  dedup_near_boxes(apart);
  EXPECT_EQ(apart.size(), 3u);
  EXPECT_EQ(consecutive_gaps(std::vector<float>{1, 4, 10}), (std::vector<float>{3, 6}));
}

}  // namespace
}  // namespace pagewright::tables

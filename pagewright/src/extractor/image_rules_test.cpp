/*
 * Checks both rule finders against thin upright bars and against shapes that must not pass. Each
 * row runs under SCOPED_TRACE, and a rule that is found must match the expected rectangle to 1e-3
 * on every side.
 */
#include "extractor/image_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace pagewright::extractor {
namespace {

TEST(ImageRules, OnlyThinUprightBarsAreRules) {
  struct Case {
    const char* what;
    Matrix ctm;
    std::optional<PdfRect> rule;
  };
  const float turn = std::sqrt(0.5f);
  // Under the first matrix the unit square spans x 71.99 to 573.95 and y 719.03 down to 718.55.
  // The flipped height thus becomes a rule at y 718.55, 0.48 high, and 501.96 is more than four
  // times 0.48. The dot fails on length, because 1.5 is less than 4 × 1.5.
  const Case cases[] = {
      {"a row rule", {501.96f, 0, 0, -0.48f, 71.99f, 719.03f}, PdfRect{71.99f, 718.55f, 501.96f, 0.48f, 3}},
      {"a column rule one row high", {0.48f, 0, 0, -13.56f, 71.75f, 718.55f}, PdfRect{71.75f, 704.99f, 0.48f, 13.56f, 3}},
      {"a photograph", {200, 0, 0, 150, 72, 400}, std::nullopt},
      {"a bar too thick for a rule", {100, 0, 0, 5, 72, 400}, std::nullopt},
      {"a dot", {1.5f, 0, 0, 1.5f, 72, 400}, std::nullopt},
      {"a bar turned by 45 degrees", {100 * turn, 100 * turn, -turn, turn, 72, 400}, std::nullopt},
      {"nothing painted", {0, 0, 0, 0, 72, 400}, std::nullopt},
      {"no number", {NAN, 0, 0, 0.5f, 72, 400}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto rule = image_bar_rule(c.ctm, 3);
    // A wrong yes or no ends the case before any side is read, since an empty optional has no
    // sides.
    ASSERT_EQ(rule.has_value(), c.rule.has_value());
    if (!rule) continue;
    EXPECT_NEAR(rule->x, c.rule->x, 1e-3);
    EXPECT_NEAR(rule->y, c.rule->y, 1e-3);
    EXPECT_NEAR(rule->width, c.rule->width, 1e-3);
    EXPECT_NEAR(rule->height, c.rule->height, 1e-3);
    EXPECT_EQ(rule->page, 3u);
  }
}

TEST(ImageRules, OutlinesOfThinUprightBarsAreRules) {
  struct Case {
    const char* what;
    std::vector<PathPoint> points;
    Matrix ctm;
    std::optional<PdfRect> rule;
  };
  const Matrix identity{};
  // Under the third case's matrix, x from 0 to 200 scales to 10 to 130 and y from 0 to 1 flips to
  // 500 down to 499.4, which gives a rule 120 by 0.6. The zigzag's four corners join by crossing
  // edges, so they outline no rectangle.
  const Case cases[] = {
      {"a row rule, closed", {{10, 20}, {110, 20}, {110, 20.5f}, {10, 20.5f}, {10, 20}}, identity,
       PdfRect{10, 20, 100, 0.5f, 2}},
      {"a column rule drawn the other way round", {{50, 60}, {50, 10}, {50.4f, 10}, {50.4f, 60}}, identity,
       PdfRect{50, 10, 0.4f, 50, 2}},
      {"a row rule under a scaling, flipped matrix", {{0, 0}, {200, 0}, {200, 1}, {0, 1}}, {0.6f, 0, 0, -0.6f, 10, 500},
       PdfRect{10, 499.4f, 120, 0.6f, 2}},
      {"a box", {{10, 20}, {110, 20}, {110, 40}, {10, 40}}, identity, std::nullopt},
      {"a slanted quadrilateral", {{10, 20}, {110, 21}, {110, 21.5f}, {10, 20.5f}}, identity, std::nullopt},
      {"three corners", {{10, 20}, {110, 20}, {110, 20.5f}}, identity, std::nullopt},
      {"a zigzag", {{10, 20}, {110, 20}, {10, 20.5f}, {110, 20.5f}}, identity, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto rule = outline_bar_rule(c.points, c.ctm, 2);
    ASSERT_EQ(rule.has_value(), c.rule.has_value());
    if (!rule) continue;
    EXPECT_NEAR(rule->x, c.rule->x, 1e-3);
    EXPECT_NEAR(rule->y, c.rule->y, 1e-3);
    EXPECT_NEAR(rule->width, c.rule->width, 1e-3);
    EXPECT_NEAR(rule->height, c.rule->height, 1e-3);
  }
}

}  // namespace
}  // namespace pagewright::extractor

/*
 * Tests unit-square bounds under mirrored and rotated matrices, near-duplicate rectangle removal,
 * and the numeric saturating cast and total order.
 */
#include "types/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "types/numeric.h"

namespace pagewright {
namespace {

TEST(UnitSquareBounds, MirroredAndRotatedMatricesGivePositiveExtents) {
  // The x corners are 10, 8, 10, 8 and the y corners 20, 20, 17, 17, so the box starts at (8, 17)
  // with size 2 by 3.
  Box mirrored = unit_square_bounds(Matrix{-2, 0, 0, -3, 10, 20});
  EXPECT_FLOAT_EQ(mirrored.x, 8);
  EXPECT_FLOAT_EQ(mirrored.y, 17);
  EXPECT_FLOAT_EQ(mirrored.width, 2);
  EXPECT_FLOAT_EQ(mirrored.height, 3);

  // A quarter turn plus a shift: the x corners are 100, 100, 99, 99 and the y corners 0, 1, 0, 1.
  Box rotated = unit_square_bounds(Matrix{0, 1, -1, 0, 100, 0});
  EXPECT_FLOAT_EQ(rotated.x, 99);
  EXPECT_FLOAT_EQ(rotated.y, 0);
  EXPECT_FLOAT_EQ(rotated.width, 1);
  EXPECT_FLOAT_EQ(rotated.height, 1);
}

TEST(DedupNearRects, DropsOnlyNearDuplicatesOfTheKeptRect) {
  // On page 1 the keys 21, 20, 20 sort the rectangles as 10.0, 10.3, 10.6. The page-2 rectangle
  // matches page 1's kept one on every field except page, so it stays.
  std::vector<PdfRect> rects = {{10.6f, 0, 5, 5, 1}, {10.0f, 0, 5, 5, 1}, {10.3f, 0, 5, 5, 1},
                                {10.0f, 0, 5, 5, 2}};
  dedup_near_rects(rects);
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_FLOAT_EQ(rects[0].x, 10.0f);
  EXPECT_FLOAT_EQ(rects[1].x, 10.6f);
  EXPECT_EQ(rects[2].page, 2u);
}

TEST(Numeric, SaturatingCastAndTotalOrder) {
  // NaN becomes 0, out-of-range values clamp to the target's limits, and fractions truncate toward
  // zero. total_less puts -0 before +0, NaN above every number, and negative NaN below every
  // number.
  EXPECT_EQ(saturating_cast<int32_t>(std::nan("")), 0);
  EXPECT_EQ(saturating_cast<int32_t>(1e20), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(saturating_cast<uint16_t>(-5.0), 0);
  EXPECT_EQ(saturating_cast<int32_t>(-2.7), -2);
  EXPECT_TRUE(total_less(-0.0f, 0.0f));
  EXPECT_TRUE(total_less(1e30f, std::numeric_limits<float>::quiet_NaN()));
  EXPECT_TRUE(total_less(-std::numeric_limits<float>::quiet_NaN(), -1e30f));
}

}  // namespace
}  // namespace pagewright

/*
 * Checks that saturate_cast converts floating values to integers by clamping to the target range,
 * truncating toward zero and mapping NaN to zero, and that sorting with float_total_less puts
 * negative zero before positive zero and every NaN after all numbers.
 */
#include "shared/core/saturate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace ondrel {
namespace {

TEST(SaturateCast, ClampsAndMapsNanToZero) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(saturate_cast<std::int32_t>(std::nan("")), 0);
  EXPECT_EQ(saturate_cast<std::int32_t>(1e300), INT32_MAX);
  EXPECT_EQ(saturate_cast<std::int32_t>(-1e300), INT32_MIN);
  EXPECT_EQ(saturate_cast<std::uint8_t>(-3.5), 0);
  EXPECT_EQ(saturate_cast<std::uint8_t>(255.9), 255);
  EXPECT_EQ(saturate_cast<std::int64_t>(inf), INT64_MAX);
  // This literal is the double nearest 2^63, one past INT64_MAX, so it must clamp rather than
  // overflow.
  EXPECT_EQ(saturate_cast<std::int64_t>(9.2233720368547758e18), INT64_MAX);
  EXPECT_EQ(saturate_cast<std::uint64_t>(1.8446744073709552e19), UINT64_MAX);
  // Truncation goes toward zero, so -2.9 gives -2, not -3.
  EXPECT_EQ(saturate_cast<std::int32_t>(-2.9), -2);
  EXPECT_EQ(saturate_cast<std::uint32_t>(4294967295.0f), UINT32_MAX);
}

TEST(FloatTotalOrder, SortsNanLastWithoutBreakingTheSort) {
  std::vector<double> v = {3.0, std::nan(""), -1.0, 0.0, -0.0, std::nan(""), 2.0};
  std::sort(v.begin(), v.end(), float_total_less<double>);
  EXPECT_EQ(v[0], -1.0);
  EXPECT_TRUE(std::signbit(v[1]));
  EXPECT_FALSE(std::signbit(v[2]));
  EXPECT_EQ(v[3], 2.0);
  EXPECT_EQ(v[4], 3.0);
  EXPECT_TRUE(std::isnan(v[5]) && std::isnan(v[6]));
}

}  // namespace
}  // namespace ondrel

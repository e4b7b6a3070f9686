/*
 * Compares the shortest and the General-format text for values at both edges of the plain range,
 * for signed zero and for non-finite values. It also checks that only text that is wholly a number
 * parses.
 */
#include "shared/core/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ondrel {
namespace {

TEST(NumberText, ShortestDigitsPlainOrInExponentForm) {
  // 1e20 is the largest power of ten in plain notation and 1e21 the first in exponent form.
  // 123456789012345678 shows the General rounding to 15 significant digits, giving
  // 123456789012346000.
  const struct {
    double value;
    const char* shortest;
    const char* general;
  } cases[] = {
      {4.4000000000000004, "4.4", "4.4"},
      {8.200000000000001, "8.200000000000001", "8.2"},
      {0.1 + 0.2, "0.30000000000000004", "0.3"},
      {3e-104, "3E-104", "3E-104"},
      {-2.5e-300, "-2.5E-300", "-2.5E-300"},
      {1e21, "1E+21", "1E+21"},
      {1.5e300, "1.5E+300", "1.5E+300"},
      {1e20, "100000000000000000000", "100000000000000000000"},
      {123456789012345678.0, "123456789012345680", "123456789012346000"},
      {0.000001, "0.000001", "0.000001"},
      {1e-7, "1E-07", "1E-07"},
      {0.0, "0", "0"},
      {-0.0, "-0", "-0"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN", "NaN"},
      {-std::numeric_limits<double>::infinity(), "-inf", "-inf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(number_text(c.value), c.shortest) << c.shortest;
    EXPECT_EQ(general_number_text(c.value), c.general) << c.general;
  }
  // Just below the plain range, rounding to 15 digits carries it in.
  const double below = std::nextafter(0.000001, 0.0);
  // The value just under 1e-6 needs exponent form by itself, but rounds up to 1e-6 for General.
  EXPECT_TRUE(number_text(below).ends_with("E-07")) << number_text(below);
  EXPECT_EQ(general_number_text(below), "0.000001");
}

TEST(NumberText, ParsesOnlyWholeNumbers) {
  EXPECT_EQ(parse_number_text("4.4000000000000004"), 4.4);
  EXPECT_EQ(parse_number_text("-1e5"), -100000.0);
  for (const char* text : {"", "x", "1 ", " 1", "1,5", "12%"}) EXPECT_FALSE(parse_number_text(text)) << text;
}

}  // namespace
}  // namespace ondrel

/*
 * Checks versionGreater against a table of pairs, and checks that ParseVersion reads only the
 * three numbers at the start of a text.
 */
#include "update/version.h"

#include <gtest/gtest.h>

namespace quillary::update {
namespace {

// "1.2.10" beats "1.2.9" because the numbers compare as integers, 10 > 9, not as text; the
// 20-digit case overflows and so is false.
TEST(VersionTest, Greater) {
  struct Case {
    const char* a;
    const char* b;
    bool greater;
  } cases[] = {
      {"1.2.10", "1.2.9", true},   {"v1.2.10", "1.2.9", true}, {"1.2.10", "v1.2.9", true},
      {"1.3.0", "1.2.99", true},   {"1.2.3-beta", "1.2.3", false}, {"1.2.3", "1.2.3-beta", false},
      {"1.2.3", "1.2.4", false},   {"latest", "0.0.1", false}, {"2.0.0", "dev", false},
      {"1.2", "1.0.0", false},     {"", "1.0.0", false},       {"v0.16.7", "v0.16.6", true},
      {"99999999999999999999.0.0", "1.0.0", false},
  };
  // The streamed text names the failing pair in the message.
  for (const auto& c : cases) EXPECT_EQ(versionGreater(c.a, c.b), c.greater) << c.a << " > " << c.b;
}

TEST(VersionTest, ParseTakesThreeNumbersAtTheStart) {
  // The leading 'v' is dropped and "-rc1" after the third number is ignored.
  EXPECT_EQ(ParseVersion("v1.22.333-rc1"), (std::array<long long, 3>{1, 22, 333}));
  EXPECT_FALSE(ParseVersion("x1.2.3").has_value());
  EXPECT_FALSE(ParseVersion("1..2").has_value());
}

}  // namespace
}  // namespace quillary::update

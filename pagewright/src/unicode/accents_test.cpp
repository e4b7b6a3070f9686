#include "unicode/accents.h"

#include <gtest/gtest.h>

namespace pagewright::unicode {
namespace {

TEST(Accents, MarksJoinTheirLetters) {
  struct Case {
    char32_t base, spacing;
    const char* text;
  } cases[] = {
      {U'e', 0x00B4, "\u00E9"},         {U'a', 0x00A8, "\u00E4"},  {U'n', U'~', "\u00F1"},
      {U'S', 0x02C7, "\u0160"},         {0x0131, 0x02C6, "\u00EE"},  // dotless i takes the circumflex as i
      {U'c', 0x00B8, "\u00E7"},         {U'x', 0x02C6, "x\u0302"},   // no composed character: base and mark
      // TeX's vector arrow and the circle of its copyright sign, drawn as glyphs of their own.
      {U'v', 0x20D7, "v\u20D7"},        {U'c', 0x20DD, "c\u20DD"},
  };
  for (const Case& c : cases) EXPECT_EQ(with_accent(c.base, combining_accent(c.spacing)), c.text) << c.text;
  EXPECT_EQ(combining_accent(U'a'), 0u);
  EXPECT_EQ(combining_accent(U'\''), 0u);
}

}  // namespace
}  // namespace pagewright::unicode

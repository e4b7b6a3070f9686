#include "runtime/utf8.h"

#include <gtest/gtest.h>

namespace quillary::runtime {
namespace {

TEST(TruncateRunes, CountsCharactersNotBytes) {
  struct Case {
    std::string text;
    size_t n;
    std::string want;
  } cases[] = {
      {"abcdef", 3, "abc…"},
      {"abc", 3, "abc"},            // exactly n: no ellipsis
      {"", 0, ""},
      {"abc", 0, "…"},
      {"深度学习方法", 4, "深度学习…"},  // three bytes a character
      {"a\xff" "bc", 2, "a\xff…"},  // a stray byte is one character and kept as it was
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_runes(c.text, c.n), c.want) << c.text << " " << c.n;
}

}  // namespace
}  // namespace quillary::runtime

/*
 * Tests clean_text and collapse_whitespace against input and output tables, then
 * strip_digit_separators and the utf8 repair, validity and trimming helpers, each case giving the
 * exact bytes expected.
 */
#include "shared/core/text.h"
#include "shared/core/utf8.h"

#include <gtest/gtest.h>

namespace ondrel {
namespace {

TEST(CleanText, Table) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"one\r\ntwo", "one two"},
      {"one\r\rtwo", "one  two"},
      {"one\ntwo", "one two"},
      {"a\tb", "a\tb"},
      {"co\xC2\xADop", "coop"},
      {"\xEF\xBB\xBFstart", "start"},
      {"zero\xE2\x80\x8Bwidth", "zerowidth"},
      {"nb\xC2\xA0sp", "nb sp"},
      {std::string("a\0b\x01\x7F", 5), "ab"},
      {"c1\xC2\x85\xC2\x9F!", "c1!"},
      {"\xC2\xA1\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC2\xA1\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"  keep  spaces ", "  keep  spaces "},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_text(c.in), c.out) << c.in;
}

TEST(CollapseWhitespace, Table) {
  EXPECT_EQ(collapse_whitespace("  word\t\nsecond"), " word second");
  EXPECT_EQ(collapse_whitespace("a\xC2\xA0" "b"), "a b");
  EXPECT_EQ(collapse_whitespace(" \t "), " ");
  EXPECT_EQ(collapse_whitespace("x\xE3\x80\x80y "), "x y ");
  EXPECT_EQ(collapse_whitespace("\xE2\x80\x8B"), "\xE2\x80\x8B");  // zero-width space is not white space
}

TEST(StripDigitSeparators, RemovesOnlySeparators) {
  EXPECT_EQ(strip_digit_separators("1 2,3_4\xC2\xA0" "5"), "12345");
  EXPECT_EQ(strip_digit_separators("-1.5"), "-1.5");
}

TEST(Utf8, RepairReplacesEachMaximalSubpart) {
  EXPECT_EQ(utf8::repair("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // A truncated sequence is one maximal subpart, so it yields a single replacement.
  EXPECT_EQ(utf8::repair("\xE2\x82"), "\xEF\xBF\xBD");
  // The lead byte ED caps the next byte at 0x9F, so A0 fails, and the two remaining continuation
  // bytes each fail alone: three replacements.
  EXPECT_EQ(utf8::repair("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_TRUE(utf8::is_valid("plain ascii and \xC3\xA9"));
  // Sixteen ASCII bytes come first, so the eight-byte fast path runs twice before the byte loop
  // finds the ill-formed pair.
  EXPECT_FALSE(utf8::is_valid("0123456789abcdef\xC0\xAF"));
  EXPECT_EQ(utf8::trim_white_space("\xC2\xA0 a b\t\xE3\x80\x80"), "a b");
}

}  // namespace
}  // namespace ondrel

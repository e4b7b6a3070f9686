#include "extractor/content_decode.h"

#include <gtest/gtest.h>

#include "extractor/text.h"
#include "unicode/chars.h"

namespace pagewright::extractor {
namespace {

char32_t unicode_first(const std::string& s) { return unicode::first_char(s); }

using std::string_literals::operator""s;

TEST(ContentOperatorCount, Table) {
  struct Case {
    std::string content;
    uint64_t count;
  } cases[] = {
      {"BT /F1 12 Tf (Hello) Tj ET", 4},
      {"(q Q q Q) Tj", 1},
      {"true false null", 0},
      {"BI /W 1 /H 1 ID \x01qQ\x02 EI Q", 2},
      {"% q Q q\nQ", 1},
      {"(a\\)b) Tj", 1},
      {"<</A [1 2]>> BDC 0 d0", 2},  // d0 reads as the word d and the number 0
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(count_content_operators(c.content, 100), c.count) << c.content;
}

// Operators packed as tightly as bytes allow, on both sides of each limit: the shortcut on
// length must agree with the count.
TEST(ContentOperatorCount, ExceedsAtTheLimit) {
  struct Case {
    std::string content;
    uint64_t max;
    bool exceeds;
  } cases[] = {
      {"q Q q", 3, false}, {"q Q q", 2, true},   {"q Q q ", 2, true}, {"qQ", 1, false},
      {"q 1Q", 1, true},   {"q Q(a)", 1, true},  {"", 0, false},      {"q", 0, true},
      {"1 2 3 4 5 6 q", 1, false},
  };
  for (const auto& c : cases) EXPECT_EQ(exceeds_content_operators(c.content, c.max), c.exceeds) << c.content;
}

TEST(DecodeContentOps, LimitAndOutcomes) {
  const std::string s = "BT /F1 12 Tf (Hello) Tj ET";
  EXPECT_EQ(decode_content_ops(s, 3).outcome, ContentOps::Outcome::TooManyOperations);
  auto ok = decode_content_ops(s, 4);
  ASSERT_EQ(ok.outcome, ContentOps::Outcome::Decoded);
  ASSERT_EQ(ok.ops.size(), 4u);
  EXPECT_EQ(ok.faults, 0u);
  EXPECT_EQ(ok.ops[1].op, "Tf");
  EXPECT_EQ(*ok.ops[1].operands[0].name(), "F1");
  EXPECT_EQ(*ok.ops[2].operands[0].string_bytes(), "Hello");
}

// The strings each shown operation shows, in order.
std::vector<std::string> shown(const ContentOps& r) {
  std::vector<std::string> out;
  for (const Operation& op : r.ops) {
    if (op.op == "Tj" && op.operands.size() == 1 && op.operands[0].string_bytes()) out.push_back(op.operands[0].bytes);
  }
  return out;
}

// A place that cannot be read costs the operation it is in: what comes before and after stands.
TEST(DecodeContentOps, DamagedContentKeepsTheOperationsAroundEachFault) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<size_t> damaged_ends;
    std::vector<std::string> shown;
  } cases[] = {
      {"an operator inside an array", "(a) Tj [(b) Tj (c) Tj", {}, {"a", "c"}},
      {"a string that never closes", "(a) Tj (b Tj (c) Tj", {}, {"a", "c"}},
      // Readers take everything up to the end for the string's digits: nothing closes it.
      {"a hex string that never closes", "(a) Tj <41 (b) Tj (c) Tj", {}, {"a", "b", "c"}},
      // A damaged byte in a hex string costs its own digit, as readers read it.
      {"a stray byte in a hex string", "<61z62> Tj (c) Tj", {}, {"ab", "c"}},
      {"a dictionary key that is no name", "/P <</MCID 0 5 6>> BDC (a) Tj EMC", {}, {"a"}},
      {"nesting past the limit", std::string(40, '[') + std::string(40, ']') + " TJ (a) Tj", {}, {"a"}},
      // The first stream's filter failed after "(b": the operation it cut ends there.
      {"an operation a damaged stream end cuts", "(a) Tj (b\n(c) Tj", {9}, {"a", "c"}},
      {"a damaged stream end after whole operations", "(a) Tj\n(c) Tj", {6}, {"a", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = decode_content_ops(c.content, 100, c.damaged_ends);
    ASSERT_EQ(r.outcome, ContentOps::Outcome::Decoded);
    EXPECT_EQ(shown(r), c.shown);
  }
  EXPECT_GT(decode_content_ops("(a) Tj (b Tj (c) Tj", 100).faults, 0u);
}

// Going on after a fault reads what the count before it did not see; the limit holds for it too.
TEST(DecodeContentOps, ReadingOnAfterAFaultStaysWithinTheLimit) {
  EXPECT_EQ(decode_content_ops("(q Q q Q", 3).outcome, ContentOps::Outcome::TooManyOperations);
  EXPECT_EQ(decode_content_ops("(q Q q Q", 4).ops.size(), 4u);
}

// Each delimiter that never closes would send the reader to the end of the bytes again: the
// rereading is bounded, so a run of them costs linear time.
TEST(DecodeContentOps, UnclosedDelimitersAreReadInLinearTime) {
  for (char open : {'(', '[', '<'}) {
    const std::string content = "(a) Tj " + std::string(100'000, open);
    auto r = decode_content_ops(content, 1'000'000);
    EXPECT_EQ(shown(r), std::vector<std::string>{"a"}) << open;
  }
}

TEST(DecodeContentOps, OperandSyntax) {
  auto r = decode_content_ops("<48656C6C6F 2> -.5 3. +7 /A#20B (\\101\\n\\\\x) <</MCID 3 /ActualText (fi)>> BDC", 10);
  ASSERT_EQ(r.outcome, ContentOps::Outcome::Decoded);
  const auto& a = r.ops.at(0).operands;
  ASSERT_EQ(a.size(), 7u);
  EXPECT_EQ(a[0].bytes, "Hello "s);
  EXPECT_FLOAT_EQ(*a[1].number(), -0.5f);
  EXPECT_FLOAT_EQ(*a[2].number(), 3.0f);
  EXPECT_EQ(a[3].integer, 7);
  EXPECT_EQ(*a[4].name(), "A B");
  EXPECT_EQ(a[5].bytes, "A\n\\x");
  EXPECT_EQ(a[6].find("MCID")->integer, 3);
  EXPECT_EQ(a[6].find("ActualText")->bytes, "fi");
}

TEST(StripContentComments, KeepsPercentInStrings) {
  EXPECT_EQ(strip_content_comments("q % note\nQ"), "q  \nQ");
  EXPECT_EQ(strip_content_comments("(100%) Tj <25> Tj %end"), "(100%) Tj <25> Tj  ");
  EXPECT_EQ(strip_content_comments("(a\\) %b) Tj"), "(a\\) %b) Tj");
  EXPECT_EQ(strip_content_comments("no comment"), "no comment");
}

// Offsets into the content (where a damaged stream ends) move with the text they stand in.
TEST(StripContentComments, MovesOffsetsWithTheText) {
  std::vector<size_t> offsets{2, 8, 12, 14};
  EXPECT_EQ(strip_content_comments("q % note\nQ Q%x", &offsets), "q  \nQ Q ");
  // 2 is the comment's start, 8 the line break after it, 12 the second comment's start, 14 the end.
  EXPECT_EQ(offsets, (std::vector<size_t>{2, 3, 7, 8}));
}

TEST(TextFilters, ControlCharsAndSpaces) {
  EXPECT_EQ(strip_control_chars("A\x00\tB\x1B\n\r\f"s), "A\tB\n\r");
  EXPECT_EQ(strip_control_chars("\x7F\xC2\x85"), "\x7F\xC2\x85");
  EXPECT_EQ(remove_spaces("S P A"), "SPA");
  EXPECT_EQ(remove_spaces("   "), "");
  EXPECT_EQ(remove_spaces("a\u00A0b"), "a\u00A0b");
}

TEST(NormalizeRunText, LigaturesInvisiblesAndSpaces) {
  EXPECT_EQ(normalize_run_text("o\uFB03ce"), "office");
  EXPECT_EQ(normalize_run_text("\uFB05"), "st");
  EXPECT_EQ(normalize_run_text("a\u200Bb"), "ab");
  EXPECT_EQ(normalize_run_text("co\u00ADoperate"), "cooperate");
  EXPECT_EQ(normalize_run_text("a\u2003b"), "a b");
  EXPECT_EQ(normalize_run_text("a\vb\0c"s), "abc");
  EXPECT_EQ(normalize_run_text("a\u00A0b"), "a\u00A0b");
  // Noncharacters are dropped wherever they came from; U+FDD0 is no presentation form that
  // would turn the text around.
  EXPECT_EQ(normalize_run_text("a\uFFFFb\uFFFE"), "ab");
  EXPECT_EQ(normalize_run_text("sum\uFDD0 x\U0010FFFF\U0001FFFE"), "sum x");
  EXPECT_EQ(normalize_actual_text("\uFDEFok"), "ok");
}

TEST(NormalizeRunText, VisualArabicPresentationForms) {
  // "سلام" stored as presentation forms in visual (reversed) order.
  std::string visual = "\uFEE2\uFEFC\uFEB3";  // final meem, lam-alef, initial seen
  std::string logical = normalize_run_text(visual);
  EXPECT_EQ(logical.find("\uFEE2"), std::string::npos);  // composed to ordinary letters
  EXPECT_EQ(unicode_first(logical), U'\u0633');
  std::string mixed = normalize_run_text("\uFEE1 2024 \uFEB3");
  EXPECT_NE(mixed.find("2024"), std::string::npos);
}

TEST(NormalizeRunText, RightToLeftRunsInReadingOrder) {
  struct Case {
    const char* drawn;  // as the glyphs are drawn, left to right
    const char* read;
  } cases[] = {
      {"\u05E8\u05E6\u05D5\u05EA \u05D9\u05DE\u05D5\u05E7\u05DE", "\u05DE\u05E7\u05D5\u05DE\u05D9 \u05EA\u05D5\u05E6\u05E8"},
      // Numbers and Latin words inside keep their own order.
      {"2023 \u05EA\u05E0\u05E9\u05D1 47 \u05D1", "\u05D1 47 \u05D1\u05E9\u05E0\u05EA 2023"},
      {"\u0645\u0627\u0639 Jeremy \u0644\u0627\u0642", "\u0642\u0627\u0644 Jeremy \u0639\u0627\u0645"},
      // A Hebrew word inside a Latin line is reversed in place.
      {"see \u05DD\u05D5\u05DC\u05E9 and more words", "see \u05E9\u05DC\u05D5\u05DD and more words"},
      {"caf\u00E9 na\u00EFve", "caf\u00E9 na\u00EFve"},
  };
  for (const Case& c : cases) EXPECT_EQ(normalize_run_text(c.drawn), c.read) << c.read;
  // ActualText is already in reading order.
  EXPECT_EQ(normalize_actual_text("\u0633\u0644\u0627\u0645"), "\u0633\u0644\u0627\u0645");
}

TEST(DecodeTextString, Utf16AndLatin1) {
  EXPECT_EQ(decode_text_string("\xFE\xFF\x00\x41\x00\x42"s), "AB");
  EXPECT_EQ(decode_text_string("\xFE\xFF\xD8\x00\x00\x41"s), "\uFFFDA");
  EXPECT_EQ(decode_text_string("\xFE\xFF\x00\x41\x00"s), "A");
  EXPECT_EQ(decode_text_string("\xC9\x74\xE9"), "\u00C9t\u00E9");
  EXPECT_EQ(decode_text_string("\xFF\xFE\x41\x00"s), "\u00FF\u00FE" "A\u0000"s);
}

}  // namespace
}  // namespace pagewright::extractor

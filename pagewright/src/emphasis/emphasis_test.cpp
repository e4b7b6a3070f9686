/*
 * Checks the emphasis layout and the literal escaping against the exact Markdown expected. Case
 * tables go through lay_out, and the pieces are joined back into one string: delimiter runs as
 * written, text and space pieces as their byte ranges of the joined chars. append_literal is
 * checked with white space on both outer edges, and the two number-edge predicates are checked
 * directly. Each expectation streams the case name or the input text, so a failing row can be
 * found in the output.
 */
#include "emphasis/emphasis.h"

#include <gtest/gtest.h>

#include <vector>

namespace pagewright::emphasis {
namespace {

// Braced Styles fill bold, italic and strike in that order; strike is never set in these cases.
constexpr Styles plain{};
constexpr Styles bold{true, false, false};
constexpr Styles italic{false, true, false};
constexpr Styles bold_italic{true, true, false};

// around defaults to white space on both sides with no number going on, so only cases that set it
// test other edges.
struct Case {
  const char* name;
  std::vector<StyledText> texts;
  std::string expected;
  Surroundings around{};
};

// Each case's layout, with its texts as they are.
void expect_written(const std::vector<Case>& cases) {
  // Pieces are joined without any escaping, so the expected strings show the laid-out text exactly
  // as the cases give it.
  for (const Case& c : cases) {
    const Layout layout = lay_out(c.texts, c.around);
    std::string out;
    for (const Piece& piece : layout.pieces)
      out += piece.kind == Piece::Kind::delimiters ? piece.delimiters : layout.text_of(piece);
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

// Every delimiter run written opens or closes where it stands; what cannot be written so goes
// out without its style.
TEST(Emphasis, DelimitersPairWhereTheyStand) {
  // Letters on both sides: italic over "(aside)" is expected with its delimiters inside the
  // parentheses, "(*aside*)".
  const Surroundings letters{EdgeClass::other, EdgeClass::other};
  expect_written({
      {"one text", {{"word", italic}}, "*word*"},
      {"edge space outside", {{" word ", bold}}, " **word** "},
      {"period gaining bold", {{"italic style", italic}, {".", bold_italic}}, "*italic style.*"},
      {"period losing bold", {{"bold italic", bold_italic}, {".", italic}}, "***bold italic**.*"},
      {"bold inside italic", {{"a", italic}, {"b", bold_italic}, {"c", italic}}, "*a**b**c*"},
      {"italic reopened", {{"x", bold_italic}, {"y", bold}, {"z", bold_italic}}, "***x*y*****z***"},
      {"parentheses between letters", {{"(aside)", italic}}, "(*aside*)", letters},
      {"bold punctuation between italic letters", {{"c", italic}, {"/(", bold}, {"c", italic}}, "*c*/(*c*"},
      {"italic symbol before a letter", {{"\u2295", italic}, {"dist", plain}}, "\u2295dist"},
      {"blank text", {{"  ", bold}}, "  "},
  });
}

// A number (digits with its sign, decimal point and thousands separator) is written in one
// style, never cut by a delimiter.
TEST(Emphasis, NumbersAreNeverCut) {
  // A style on a separator, digit or sign inside a number is expected to be dropped, e.g. an
  // italic "," between "12" and "500" gives "12,500" with no delimiter at all.
  expect_written({
      {"decimal point of an italic face", {{"0", plain}, {".", italic}, {"35065", plain}}, "0.35065"},
      {"comma of an italic face", {{"(1", plain}, {",", italic}, {"2)", plain}}, "(1,2)"},
      {"thousands separator", {{"12", plain}, {",", italic}, {"500", plain}}, "12,500"},
      {"digit styled inside a number", {{"3", plain}, {"5", italic}, {".2", plain}}, "35.2"},
      {"number in italics", {{"12.5", italic}}, "*12.5*"},
      {"signed number in italics", {{"-0.75", italic}}, "*-0.75*"},
      {"italic sign", {{"(", plain}, {"\u2212", italic}, {"1)", plain}}, "(\u22121)"},
      {"formula before a number", {{"p", italic}, {"0=0", plain}, {".", italic}, {"37699", plain}}, "*p*0=0.37699"},
      {"number going on from before", {{"5", italic}}, "5", {EdgeClass::punctuation, EdgeClass::space, true, false}},
      {"number going on after", {{"in 2.", italic}}, "*in* 2.", {EdgeClass::space, EdgeClass::other, false, true}},
      {"sentence ending in a number", {{"rose to 2.46 in 1999,", italic}}, "*rose to 2.46 in 1999,*"},
  });
}

// The text's own stars, underscores and backticks show as written; those that could not act
// are left alone.
TEST(Emphasis, LiteralTextShowsAsWritten) {
  // This local Case hides the outer one within this test only.
  struct Case {
    const char* text;
    const char* written;
  } cases[] = {
      {"/* note */", "/\\* note \\*/"},
      {"Cochrane Q* test", "Cochrane Q\\* test"},
      {"100*(1+k)**2", "100\\*(1+k)\\*\\*2"},
      {"a * b ** c", "a * b ** c"},
      {"SEA_NUT_134", "SEA_NUT_134"},
      {"_init_", "\\_init\\_"},
      {"a `quote'", "a \\`quote'"},
      {"\u2295*x", "\u2295\\*x"},
  };
  for (const Case& c : cases) {
    std::string out;
    // With space on both outer edges, only the stars' own neighbours decide; "a * b ** c" stays as
    // written because each run has white space on both sides.
    append_literal(c.text, EdgeClass::space, EdgeClass::space, out);
    EXPECT_EQ(out, c.written) << c.text;
  }
}

// An empty text is open at neither edge, and a trailing "." counts only after digits ("x = 3." but
// not "x.").
TEST(Emphasis, NumbersOpenAtAnEdge) {
  EXPECT_TRUE(number_open_at_end("x = 3"));
  EXPECT_TRUE(number_open_at_end("x = 3."));
  EXPECT_FALSE(number_open_at_end("x."));
  EXPECT_FALSE(number_open_at_end(""));
  EXPECT_TRUE(number_open_at_start("5 points"));
  EXPECT_TRUE(number_open_at_start(",500"));
  EXPECT_FALSE(number_open_at_start(", then"));
  EXPECT_FALSE(number_open_at_start(""));
}

}  // namespace
}  // namespace pagewright::emphasis

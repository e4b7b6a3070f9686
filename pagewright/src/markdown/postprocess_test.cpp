/*
 * Runs inputs through postprocess_markdown under several option sets and compares the whole
 * result, trailing newline included. The groups cover the passes that always run, the switched
 * passes, page-number removal (plus direct checks of is_page_number_line), and inputs long enough
 * that a pass that rescans its text would not finish in reasonable time.
 */
#include "markdown/postprocess.h"

#include <gtest/gtest.h>

namespace pagewright::markdown {
namespace {

// One input and its exact expected output; every expected output ends in the single newline that
// postprocess_markdown appends after trimming.
struct Case {
  const char* in;
  const char* out;
};

// Streams the quoted input with each failure, so a mismatch names the case that broke; all cases
// in one call share the same options.
void check(const MarkdownOptions& options, std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(postprocess_markdown(c.in, options), c.out) << '"' << c.in << '"';
}

// Default options. Examples: "a\n\n\n\n\nb" keeps only the first two breaks, giving "a\n\nb". "[
// link ]" loses only the space before "]". "x .5" keeps its space because the dot is followed by a
// digit, not by a space, a bar or the end. An indented line keeps its leading white space while
// inner runs shrink to one space.
TEST(Postprocess, AlwaysOnPasses) {
  check(MarkdownOptions{}, {
                               {"", "\n"},
                               {" \n\t ", "\n"},
                               {"text", "text\n"},
                               {"\n\n  first\nsecond  \n\n", "first\nsecond\n"},
                               {"a\n\n\n\n\nb", "a\n\nb\n"},
                               {"a\n   \nb", "a\n   \nb\n"},
                               {"| a  |   b |",
                                "| a | b |"
                                "\n"},
                               {"x\n    code  line   end", "x\n    code line end\n"},
                               {"tab\tstays", "tab\tstays\n"},
                               {"[ link ]", "[ link]\n"},
                               {"word , next", "word, next\n"},
                               {"| 3 .|", "| 3.|\n"},
                               {"x .5 and a ,b", "x .5 and a ,b\n"},
                               {"ends with .", "ends with.\n"},
                               // Glyphs with no known character are left out.
                               {"logo \uF8FF\uE000 and \U000F0001name\u00E9", "logo and name\u00E9\n"},
                           });
}

TEST(Postprocess, SwitchedPasses) {
  MarkdownOptions core;  // the conversion core's switches
  check(core, {
                  {"Intro.......5", "Intro.......5\n"},
                  // Matches do not overlap: the letter a match ends with cannot start the next one.
                  {"a - b - c", "a-b - c\n"},
                  {"state - of - the - art", "state-of-the-art\n"},
                  {"well - known and \u00E9t\u00E9 - \u00E0 but a \u2013 b and a  - b",
                   "well-known and \u00E9t\u00E9-\u00E0 but a \u2013 b and a - b\n"},
                  {"See https://example.org/a.", "See [https://example.org/a](https://example.org/a).\n"},
                  {"[text](https://example.org/x)", "[text](https://example.org/x)\n"},
                  {"[https://example.org](https://example.org)", "[https://example.org](https://example.org)\n"},
                  {"[ unbalanced https://example.org", "[ unbalanced https://example.org\n"},
                  {"<https://example.org>", "<[https://example.org](https://example.org)>\n"},
                  {"http://a and https://ab;", "http://a and [https://ab](https://ab);\n"},
                  // A table's cell bar ends the address: inside the link it would cut the link apart.
                  {"|t005 https://doi.org/t005|||", "|t005 [https://doi.org/t005](https://doi.org/t005)|||\n"},
                  // A code block shows its text as it stands.
                  {"```\ncurl https://x.org/a\n```\nsee https://x.org/b",
                   "```\ncurl https://x.org/a\n```\nsee [https://x.org/b](https://x.org/b)\n"},
              });
  // A run of four or more dots becomes " ... ", and the space squeezing then removes the doubled
  // spaces: "a ..... b" becomes "a  ...  b", then "a ... b". Three dots are left as they are.
  MarkdownOptions collapse;
  collapse.collapse_dot_leaders = true;
  check(collapse, {{"Intro........5", "Intro ... 5\n"}, {"a ..... b", "a ... b\n"}, {"a...b", "a...b\n"}});
  // With the three switches off, the spaced hyphen, the URL and the bare "12" all pass through
  // unchanged.
  MarkdownOptions off;
  off.fix_hyphenation = off.linkify_urls = off.remove_page_numbers = false;
  check(off, {{"well - known https://x.org\n\n12\n\nz", "well - known https://x.org\n\n12\n\nz\n"}});
}

// "text\n\n12\n\nmore": the "12" has blank lines on both sides, and neither neighbour reads as
// figure labels, so it goes; the blank lines left behind then collapse to one. "Visitors 10" ends
// in a lone number, so it reads as a figure's labels and the "30" below it stays. The "3" before
// "followed by text" stays because the next line is neither blank nor a separator.
TEST(Postprocess, PageNumberLines) {
  check(MarkdownOptions{}, {
                               {"text\n\n12\n\nmore", "text\n\nmore\n"},
                               {"text\n12\nmore", "text\n12\nmore\n"},
                               {"text\n7\n---\nmore", "text\n---\nmore\n"},
                               {"text\n7\n\n---", "text\n\n---\n"},
                               {"text\n\n- 3 -", "text\n"},
                               {"3\nfollowed by text", "3\nfollowed by text\n"},
                               {"Page 4 of 9\n\nbody", "body\n"},
                               {"intro\n\npage12\n\nbody", "intro\n\nbody\n"},
                               // An axis's tick values, one to a line among the figure's labels.
                               {"250 Upper gauge\n\n200\n\n150\n\n0 2 4 6 Month\n\nFigure 2: Heights.",
                                "250 Upper gauge\n\n200\n\n150\n\n0 2 4 6 Month\n\nFigure 2: Heights.\n"},
                               {"Visitors 10\n\n30\n\nFigure 1: Visits.", "Visitors 10\n\n30\n\nFigure 1: Visits.\n"},
                               {"ends in 2023.\n\n12\n\nThe next page has 3 lines", "ends in 2023.\n\nThe next page has 3 lines\n"},
                           });
  // "page12" passes because the text after the four-letter "page" prefix is trimmed before the
  // digits are read. In "Page 5 Introduction" the digits end at a space.
  for (const char* yes : {"Page 12", "page12", "PAGE 3 of 10", "Page 5 Introduction", "12", "- 7 -"})
    EXPECT_TRUE(is_page_number_line(yes)) << yes;
  // "Pages 5" fails because "s" follows the prefix where a digit should be. "page 5a" fails
  // because a letter follows the digits.
  for (const char* no : {"Pages 5", "page 5a", "pages", "12345", "Chapter 3"})
    EXPECT_FALSE(is_page_number_line(no)) << no;
}

// Long runs of dots and URL-like text stay linear: no pass backtracks over them.
TEST(Postprocess, LinearOnLongRuns) {
  MarkdownOptions options;
  options.collapse_dot_leaders = true;
  // Two million dots collapse to one " ... ", which the final trim leaves as "...".
  std::string dots(2'000'000, '.');
  std::string urls;
  for (int i = 0; i < 100'000; ++i) urls += "http://a";
  std::string spaced;
  for (int i = 0; i < 200'000; ++i) spaced += "a - ";
  EXPECT_EQ(postprocess_markdown(dots, options), "...\n");
  EXPECT_FALSE(postprocess_markdown(urls, options).empty());
  EXPECT_FALSE(postprocess_markdown(spaced, options).empty());
  // These three inputs are only checked to finish with non-empty output.
  EXPECT_FALSE(postprocess_markdown("[" + std::string(1'000'000, '['), options).empty());
}

}  // namespace
}  // namespace pagewright::markdown

/*
 * Table-driven tests pin down the Markdown escaping and its helpers. Each escape case gives a
 * text, a context and a few option flags, then checks the exact output, so a change in where
 * backslashes go shows up at once. Other tests check the flags that describe what follows a text
 * and the cheap identity check against the real escaping. The rest cover delimiter-run
 * classification and closer marking, link-destination encoding, code fences, pipes, alternative
 * text, control characters, and the heading and anchor slugs with their uniqueness registry.
 */
#include "render/markdown/escape.h"

#include <gtest/gtest.h>

#include "render/markdown/slug.h"

namespace ondrel::render::markdown {
namespace {

// One row of the escape table: only at_line_start and in_link_text vary, and every other
// EscapeOptions field keeps its default.
struct EscapeCase {
  std::string_view text;
  MarkdownContext context;
  bool at_line_start;
  bool in_link_text;
  std::string_view expected;
};

// Short names so that the rows of the tables stay on one line each.
constexpr auto block = MarkdownContext::block;
constexpr auto heading = MarkdownContext::heading;
constexpr auto cell = MarkdownContext::table_cell;

// Cases worth tracing: in "a*b*c" only the first star is escaped, because once it can no longer
// open, the second star has nothing to pair with. "2*3 = 6" and "a * b" stay as they are because
// no usable closer follows. An ampersand is encoded only where it starts something shaped like an
// entity reference ("&T;", "&#169;"), and a lone "&" stays. A '#' after a newline is escaped in
// block context even when at_line_start is false, but a heading leaves it alone.
TEST(EscapeMarkdown, EscapesOnlyWhereSyntaxCouldTakeEffect) {
  const EscapeCase cases[] = {
      {"# Title", block, true, false, "\\# Title"},
      {"#hashtag", block, true, false, "#hashtag"},
      {"1. First", block, true, false, "1\\. First"},
      {"2024) note", block, true, false, "2024\\) note"},
      {"- item", block, true, false, "\\- item"},
      {"---", block, true, false, "\\---"},
      {"___", block, true, false, "\\_\\__"},
      {"_ _ _", block, true, false, "\\_ _ _"},
      {"___", block, false, false, "\\_\\__"},
      {"a\n_ _ _", block, false, false, "a\n\\_ _ _"},
      {"_ _ _", cell, true, false, "_ _ _"},
      {"+ x", block, true, false, "\\+ x"},
      {"+1", block, true, false, "+1"},
      {"> quote", block, true, false, "\\> quote"},
      {"==", block, true, false, "\\=="},
      {"  - x", block, true, false, "  \\- x"},
      {"# Title", heading, true, false, "# Title"},
      {"1. First", cell, true, false, "1. First"},
      {"a\n# b", heading, true, false, "a\n# b"},
      {"a\n# b", block, true, false, "a\n\\# b"},
      {"a\n# b", block, false, false, "a\n\\# b"},
      {"# Title", block, false, false, "# Title"},
      {"a*b*c", block, false, false, "a\\*b*c"},
      {"2*3 = 6", block, false, false, "2*3 = 6"},
      {"a * b", block, false, false, "a * b"},
      {"snake_case_name", block, false, false, "snake_case_name"},
      {"_x_", block, false, false, "\\_x_"},
      {"~~~", block, false, false, "\\~\\~~"},
      {"```", block, false, false, "\\`\\``"},
      {"Price $5", block, false, false, "Price $5"},
      {"$x$", block, false, false, "\\$x$"},
      {"[note]", block, false, false, "\\[note]"},
      {"note]", block, false, false, "note]"},
      {"note]", block, false, true, "note\\]"},
      {"AT&T;", block, false, false, "AT&amp;T;"},
      {"&#169;", block, false, false, "&amp;#169;"},
      {"Tom & Jerry", block, false, false, "Tom & Jerry"},
      {"a&b", block, false, false, "a&b"},
      {"a&", block, false, false, "a&"},
      {"<div>", block, false, false, "\\<div>"},
      {"a < b", block, false, false, "a < b"},
      {"a\\b", block, false, false, "a\\\\b"},
      {"a|b", block, false, false, "a|b"},
      {"a|b", cell, false, false, "a\\|b"},
      {"", block, true, false, ""},
      {"C#", block, true, false, "C#"},
      {"x[", block, false, false, "x["},
  };
  // Each row starts from default options, so followed_by_syntax, followed_by_text and closer_after
  // are all off here; the input text is printed with any failure.
  for (const auto& c : cases) {
    EscapeOptions options;
    options.at_line_start = c.at_line_start;
    options.in_link_text = c.in_link_text;
    EXPECT_EQ(escape_markdown(c.text, c.context, options), c.expected) << c.text;
  }
}

// Flags about what follows the text change the result. "[x" is left alone until closer_after
// reports a ']' later in the sequence. "wow!" gets its '!' escaped when syntax follows directly,
// and "*a" gets its star escaped.
TEST(EscapeMarkdown, FlagsDescribeWhatFollowsTheText) {
  EscapeOptions none;
  EXPECT_EQ(escape_markdown("[x", block, none), "[x");
  EscapeOptions closer;
  closer.closer_after[static_cast<std::size_t>(DelimiterKind::close_bracket)] = true;
  EXPECT_EQ(escape_markdown("[x", block, closer), "\\[x");

  EscapeOptions syntax;
  syntax.followed_by_syntax = true;
  EXPECT_EQ(escape_markdown("wow!", block, syntax), "wow\\!");
  EXPECT_EQ(escape_markdown("*a", block, syntax), "\\*a");
  EXPECT_EQ(escape_markdown("a_", block, none), "a_");
  EscapeOptions text;
  text.followed_by_text = true;
  text.closer_after[static_cast<std::size_t>(DelimiterKind::underscore)] = true;
  // The trailing '_' counts as followed by a non-space character, and an underscore closer comes
  // later, so it could open emphasis and is escaped; with no flags ("a_") it stays.
  EXPECT_EQ(escape_markdown("a _", block, text), "a \\_");

  EscapeOptions emphasis;
  emphasis.inside_emphasis = true;
  // Inside emphasis every delimiter character is escaped, whatever its flanking.
  EXPECT_EQ(escape_markdown("a*b_c~d`e", block, emphasis), "a\\*b\\_c\\~d\\`e");
}

// Whenever escapes_to_itself answers true, the row also checks that escape_markdown returns the
// input unchanged. A false answer only means the cheap check declines, so no output is compared
// for those rows.
TEST(EscapeMarkdown, TextsThatEscapeToThemselves) {
  struct Case {
    std::string_view text;
    MarkdownContext context;
    bool at_line_start;
    bool itself;
  };
  const Case cases[] = {
      {"125,003.25", cell, true, true},    {"plain words \xC3\xA9", block, false, true},
      {"", heading, false, true},          {"plain words", block, true, false},  // a line start is in play
      {"2009-07-07", cell, true, false},  {"a|b", cell, false, false},
      {"two\nlines", cell, false, false}, {"x_y", heading, false, false},
  };
  for (const auto& c : cases) {
    EscapeOptions options;
    options.at_line_start = c.at_line_start;
    EXPECT_EQ(escapes_to_itself(c.text, c.context, options), c.itself) << c.text;
    if (c.itself) EXPECT_EQ(escape_markdown(c.text, c.context, options), c.text) << c.text;
  }
}

// Expected size: each of the 200000 '[' gains a backslash because the one ']' closes after all of
// them, and the final ']' stays bare outside link text, giving 400001.
TEST(EscapeMarkdown, LongTextIsHandledInOnePass) {
  // A text full of openers whose closer lies at the very end: each character is decided from
  // the closer index, not by rescanning the rest.
  std::string text(200000, '[');
  text += ']';
  std::string escaped = escape_markdown(text, block, {});
  EXPECT_EQ(escaped.size(), 2 * 200000 + 1);
}

// "a*b": a star between letters can close. "a *b": a space before it rules closing out. "(*b":
// punctuation before and a letter after rule it out too. "a_b": an intraword underscore cannot
// close. "a$5": a dollar followed by a digit cannot close. 'x' is no delimiter at all.
TEST(DelimiterRuns, ClassifiesClosers) {
  std::u32string text = U"a*b";
  EXPECT_TRUE(classify_delimiter_run(text, 1, 2).can_close);
  std::u32string spaced = U"a *b";
  EXPECT_FALSE(classify_delimiter_run(spaced, 2, 3).can_close);
  std::u32string punct = U"(*b";
  EXPECT_FALSE(classify_delimiter_run(punct, 1, 2).can_close);
  std::u32string intraword = U"a_b";
  EXPECT_FALSE(classify_delimiter_run(intraword, 1, 2).can_close);
  std::u32string dollar = U"a$5";
  EXPECT_FALSE(classify_delimiter_run(dollar, 1, 2).can_close);
  EXPECT_FALSE(classify_delimiter_run(U"x", 0, 1).has_kind);

  CloserFlags flags{};
  // Indices follow DelimiterKind order: 0 star, 1 underscore, 3 backtick, 4 close_bracket. The
  // text closes a star, a bracket and a backtick, but no underscore.
  mark_closer_kinds(flags, "a*b ]`");
  EXPECT_TRUE(flags[0]);
  EXPECT_FALSE(flags[1]);
  EXPECT_TRUE(flags[3]);
  EXPECT_TRUE(flags[4]);
}

// Spaces and parentheses are kept by wrapping the destination in angle brackets. '|', tab, '<',
// '>' and the two bytes of a C1 control are percent-encoded, while an existing '%' passes through
// and an empty destination stays empty.
TEST(LinkDestination, EncodesWhatWouldBreakTheLink) {
  EXPECT_EQ(encode_link_destination("docs/my file.pdf"), "<docs/my file.pdf>");
  EXPECT_EQ(encode_link_destination("f(x)"), "<f(x)>");
  EXPECT_EQ(encode_link_destination("a|b"), "a%7Cb");
  EXPECT_EQ(encode_link_destination("\t"), "%09");
  EXPECT_EQ(encode_link_destination("a<b>"), "a%3Cb%3E");
  EXPECT_EQ(encode_link_destination("x\xC2\x85y"), "x%C2%85y");
  EXPECT_EQ(encode_link_destination("50%"), "50%");
  EXPECT_EQ(encode_link_destination(""), "");
}

TEST(CodeHelpers, FencesAndPipes) {
  // The fence is one backtick longer than the longest run in the text, but never shorter than
  // minimum: "x````y" with minimum 3 gives five.
  EXPECT_EQ(code_fence("a`b", 1), "``");
  EXPECT_EQ(code_fence("plain", 3), "```");
  EXPECT_EQ(code_fence("x````y", 3), "`````");
  EXPECT_EQ(escape_code_span_pipes("a|b"), "a\\|b");
  // In "a\|b" the backslash is doubled and the pipe gets one of its own, giving "a\\\|b".
  EXPECT_EQ(escape_code_span_pipes("a\\|b"), "a\\\\\\|b");
  // The newline in the alternative text becomes a space and the ']' is escaped.
  EXPECT_EQ(escape_alt_text("a\nb]", block), "a b\\]");
  // Tab, DEL and the two-byte C1 character each become exactly one space.
  EXPECT_EQ(replace_control_chars("a\tb\x7F" "c\xC2\x9F"), "a b c ");
}

// Each space becomes its own hyphen, so "a - b" keeps three and "a  b" two, while '&' and '.' are
// dropped and letters are lowercased.
TEST(Slugs, HeadingSlugs) {
  EXPECT_EQ(heading_slug("Hello World"), "hello-world");
  EXPECT_EQ(heading_slug("Q&A Notes"), "qa-notes");
  EXPECT_EQ(heading_slug("A.B"), "ab");
  EXPECT_EQ(heading_slug("a - b"), "a---b");
  EXPECT_EQ(heading_slug("a  b"), "a--b");
  EXPECT_EQ(heading_slug("\xC3\x9C" "ber uns"), "\xC3\xBC" "ber-uns");
  EXPECT_EQ(heading_slug("\xE4\xB8\xAD\xE6\x96\x87"), "\xE4\xB8\xAD\xE6\x96\x87");
  EXPECT_EQ(heading_slug("snake_case \xE2\x80\xBF"), "snake_case-\xE2\x80\xBF");
}

// Runs of separators collapse to one hyphen, trailing punctuation goes, and an all-separator input
// falls back to "anchor". A registry skips suffixes already taken: once "intro-1" is registered,
// the second "intro" becomes "intro-2".
TEST(Slugs, AnchorSlugsAndUniqueness) {
  EXPECT_EQ(anchor_slug("Ref_1"), "ref_1");
  EXPECT_EQ(anchor_slug("--"), "anchor");
  EXPECT_EQ(anchor_slug("a..b--c!"), "a-b-c");

  AnchorRegistry three;
  EXPECT_EQ(make_unique_anchor(three, "intro"), "intro");
  EXPECT_EQ(make_unique_anchor(three, "intro"), "intro-1");
  EXPECT_EQ(make_unique_anchor(three, "intro"), "intro-2");

  AnchorRegistry taken;
  EXPECT_EQ(make_unique_anchor(taken, "intro-1"), "intro-1");
  EXPECT_EQ(make_unique_anchor(taken, "intro"), "intro");
  EXPECT_EQ(make_unique_anchor(taken, "intro"), "intro-2");
}

}  // namespace
}  // namespace ondrel::render::markdown

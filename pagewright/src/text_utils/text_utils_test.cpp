/*
 * Checks the space decision between runs, page-number texts, UTF-16 decoding, line_text in its
 * plain and styled forms, the pseudo-code listing tests and has_code_syntax, mostly through case
 * tables. run builds a text item at a given x and width, of size 10 and font "F1" unless told
 * otherwise; it does not set y, so tests raise a run by setting y.
 */
#include "text_utils/text_utils.h"

#include <gtest/gtest.h>

namespace pagewright::text_utils {
namespace {

TextItem run(std::string text, float x, float width, float size = 10, std::string font = "F1") {
  TextItem item;
  item.text = std::move(text);
  item.x = x;
  item.width = width;
  item.font_size = size;
  item.height = size;
  item.font = std::move(font);
  item.kind = ItemKind::text();
  item.page = 1;
  return item;
}

// Here the seam characters decide, not the gap: a comma opening the right run takes no space even
// 80 away, and a colon before a letter or digit takes one with the runs touching.
TEST(NeedsSpaceBetween, SeamCharactersDecideBeforeTheGap) {
  EXPECT_FALSE(needs_space_between(run("word", 0, 20), run(", next", 100, 20), 0.1f));
  EXPECT_TRUE(needs_space_between(run("Note:", 0, 25), run("Text", 25, 20), 0.1f));
  EXPECT_TRUE(needs_space_between(run("12:", 0, 15), run("30", 15, 10), 0.1f));
  EXPECT_FALSE(needs_space_between(run("3", 0, 5), run(".14", 50, 10), 0.1f));
}

// Size 10 throughout; each left run is 10 wide except "a" at 5.2, and the right run starts gap
// past its end. "s" then "and" at 1.3 is not below 0.13 × 10, so it is spaced; "(" is not lower
// case and gets the 0.12 limit, which 0.5 is under.
TEST(NeedsSpaceBetween, MeasuredGapsAgainstTheFontSize) {
  struct Case {
    const char* left;
    const char* right;
    float gap;
    float factor;
    bool space;
  } cases[] = {
      {"1,", "000", 1.0f, 0.1f, false},   // numeric seam, 0.1 x size
      {"1,", "000", 3.5f, 0.1f, true},    // numeric seam, 0.35 x size
      {"ab", "cd", 1.2f, 0.1f, false},    // lower-case seam below 0.13
      {"ab", "cd", 1.4f, 0.1f, true},
      {"ab", "Cd", 1.1f, 0.1f, false},    // otherwise below 0.12
      {"ab", "Cd", 1.3f, 0.1f, true},
      // A formula letter and the word after it, on a tight line.
      {"s", "and", 1.3f, 0.1f, true},
      {"s", "(x)", 0.5f, 0.1f, false},
      {"a", "b", 6.0f, 1.2f, false},      // spaced page: below 1.25 x width of "a" (5)
      {"a", "b", 6.5f, 1.2f, true},
  };
  for (const auto& c : cases) {
    float left_width = std::string(c.left) == "a" ? 5.2f : 10.0f;
    EXPECT_EQ(needs_space_between(run(c.left, 0, left_width), run(c.right, left_width + c.gap, 10), c.factor), c.space)
        << c.left << "|" << c.right << " gap " << c.gap;
  }
}

// Both pairs touch (gap 0) in a C2_ font, so only the left run's word count decides.
TEST(NeedsSpaceBetween, TouchingRunsOfC2FontsJoinOnlyAfterThreeWords) {
  EXPECT_FALSE(needs_space_between(run("one two three", 0, 60, 10, "C2_0"), run("four", 60, 20, 10, "C2_0"), 0.1f));
  EXPECT_TRUE(needs_space_between(run("one two", 0, 60, 10, "C2_0"), run("Four", 60, 20, 10, "C2_0"), 0.1f));
}

// With width 0, "Hello" is estimated to end at 122.5, a gap of 3.5. That joins lower-case "world",
// but a lower-case to upper-case seam never joins.
TEST(NeedsSpaceBetween, EstimatedWidthWhenTheLeftRunIsUnmeasured) {
  EXPECT_FALSE(needs_space_between(run("Hello", 100, 0), run("world", 126, 0), 0.1f));
  EXPECT_TRUE(needs_space_between(run("Hello", 100, 0), run("World", 126, 0), 0.1f));
}

// "12345" fails on its five digits, "--" has nothing between its dashes, and "pages 3" leaves "s"
// as the word after "page".
TEST(IsPageNumberText, Table) {
  for (const char* yes : {"12", " 7 ", "- 12 -", "-3-", "Page 3 of 10", "PAGE", "page 3 of 10 continued", "3 of 10",
                          "page7", "page of 7"}) {
    EXPECT_TRUE(is_page_number_text(yes)) << yes;
  }
  for (const char* no : {"", "12345", "1.2", "pages 3", "3 of ten", "of 10", "--"}) {
    EXPECT_FALSE(is_page_number_text(no)) << no;
  }
}

// The odd trailing byte 0xD8 is dropped; the pair 0xD835 0xDC00 becomes U+1D400 (four UTF-8
// bytes), and the lone 0xD800 becomes U+FFFD.
TEST(Utf16, UnitsAndLossyDecoding) {
  EXPECT_EQ(be_u16_units(std::string("\x00\x41\xD8", 3)), (std::vector<uint16_t>{0x0041}));
  EXPECT_EQ(utf16_to_string_lossy({0xD835, 0xDC00, 0x41, 0xD800}), "\xF0\x9D\x90\x80" "A\xEF\xBF\xBD");
}

// "operate" starts 0.5 after "co-" ends, and the "2" is raised 3 at size 6 just after "x"; both
// seams are expected to join.
TEST(LineText, PlainFormJoinsHyphensAndScriptShifts) {
  TextLine line;
  line.items = {run("co-", 0, 15), run("operate", 15.5f, 30), run("x", 60, 5)};
  TextItem raised = run("2", 66, 3, 6);
  raised.y = 3;
  line.items.push_back(raised);
  EXPECT_EQ(line_text(line), "co-operate x2");
  EXPECT_EQ(line_text(TextLine{}), "");
}

// An exponent against its base is part of the word; one set a little apart, or a mark after a
// run that ends in a space, is a word of its own, in both forms of the text.
TEST(LineText, ExponentsApartFromTheirBaseAreWordsOfTheirOwn) {
  struct Case {
    TextItem base;
    float script_x;
    const char* text;
  } cases[] = {
      {run("w", 0, 6.6f), 6.8f, "wi+1"},
      {run("T", 0, 6.4f), 7.9f, "T i+1"},
      {run("Lapi ", 0, 20), 20.1f, "Lapi i+1"},
  };
  // The script lies 0.2 after "w" and joins it, lies 1.5 after "T" and stands apart, and follows
  // "Lapi " after its space. Each case is checked plain and with bold and italic markup on.
  for (const Case& c : cases) {
    TextItem script = run("i+1", c.script_x, 9, 7);
    script.y = 4;
    TextLine line;
    line.items = {c.base, script};
    EXPECT_EQ(line_text(line), c.text);
    EXPECT_EQ(line_text(line, true, true, false), c.text);
  }
}

// The gap is 0.2 after "well" and 19 before the cell value "-1.7"; the dash sits 3 from both
// numbers in the spaced case and touches them in the joined one.
TEST(LineText, HyphenJoinsOnlyRunsItTouches) {
  struct Case {
    std::vector<TextItem> items;
    const char* text;
  } cases[] = {
      {{run("well", 0, 20), run("-known", 20.2f, 30)}, "well-known"},
      // A minus sign in the next table cell.
      {{run("1.3", 0, 13), run("-1.7", 32, 16)}, "1.3 -1.7"},
      {{run("1990", 0, 20), run("-", 23, 3), run("2000", 29, 20)}, "1990 - 2000"},
      {{run("1990", 0, 20), run("-", 20.5f, 3), run("2000", 23.5f, 20)}, "1990-2000"},
  };
  for (const Case& c : cases) {
    TextLine line;
    line.items = c.items;
    EXPECT_EQ(line_text(line), c.text);
  }
}

// The two bold runs, 10 apart, share one pair of stars with the space inside. The run that is
// bold, underlined and struck is expected with the strike tags alone.
TEST(LineText, StyledFormSharesMarkupAcrossRuns) {
  TextLine line;
  TextItem a = run("Bold", 0, 20), b = run("words", 30, 25), c = run("plain", 70, 25);
  a.bold = b.bold = true;
  line.items = {a, b, c};
  EXPECT_EQ(line_text(line, true, false, false), "**Bold words** plain");

  TextItem both = run("gone", 0, 20);
  both.underline = both.strikethrough = both.bold = true;
  TextItem under = run("kept", 30, 20);
  under.underline = true;
  TextLine decorated;
  decorated.items = {both, under};
  EXPECT_EQ(line_text(decorated, true, true, true), "<s>gone</s> <u>kept</u>");
}

// A formula set in a math italic face between upright digits, brackets and operators is one
// span of italics; a number whose point comes from the italic face is not cut; the page's own
// stars and backticks show as written.
TEST(LineText, ItalicFormulasAreOneSpanAndNumbersStayWhole) {
  auto italic = [](TextItem item) {
    item.italic = true;
    return item;
  };
  // In "call" the span runs from the first italic run to the last, taking the upright "(" inside
  // and leaving ")" outside; in "words apart" each italic letter is 5 from the "+" and keeps its
  // own span.
  struct Case {
    const char* name;
    std::vector<TextItem> items;
    const char* text;
  } cases[] = {
      {"call", {italic(run("f", 0, 5)), run("(", 5, 3), italic(run("x", 8, 5)), run(")", 13, 3)}, "*f(x*)"},
      {"subscript and comma",
       {italic(run("xm\u2212", 0, 15)), run("1", 15, 5), italic(run(",", 20, 3)), run("\u039b", 28, 6)},
       "*xm\u22121,* \u039b"},
      {"decimal point of the italic face", {run("0", 0, 5), italic(run(".", 5, 3)), run("35065", 8, 25)}, "0.35065"},
      {"formula before a number",
       {italic(run("p", 0, 5)), run("0=0", 5, 15), italic(run(".", 20, 3)), run("37699", 23, 25)},
       "*p0*=0.37699"},
      {"words apart keep their spans", {italic(run("a", 0, 5)), run("+", 10, 5), italic(run("b", 20, 5))}, "*a* + *b*"},
      {"upright letters end the formula",
       {italic(run("x", 0, 5)), run("max", 5, 15), italic(run("y", 20, 5))},
       "*x*max*y*"},
      {"the page's stars and backticks", {run("/* note */", 0, 50), run("`x'", 60, 15)}, "/\\* note \\*/ \\`x'"},
  };
  for (const Case& c : cases) {
    TextLine line;
    line.items = c.items;
    EXPECT_EQ(line_text(line, true, true, true), c.text) << c.name;
  }
}

TEST(LineText, BlankStyledRunStillCountsAsThePreviousRun) {
  TextLine line;
  TextItem big = run("Big", 0, 20);
  TextItem blank = run("   ", 21, 5, 6);
  blank.y = 3;
  TextItem next = run("x", 27, 5, 10);
  line.items = {big, blank, next};
  // "x" compares with the raised blank run: a script shift, so no space.
  EXPECT_EQ(line_text(line, true, false, false), "Bigx");
}

// listing_step rejects "12:30" for the non-space after the colon, "1234:" for its four digits,
// "Step 1:" for not opening with a digit and "12 x" for lacking a colon. The statement of "12: x ←
// 0" begins at byte 4.
TEST(ListingSyntax, StepsAndStatements) {
  auto step = listing_step("12: x ← 0");
  ASSERT_TRUE(step);
  EXPECT_EQ(step->number, 12u);
  EXPECT_EQ(std::string_view("12: x ← 0").substr(step->statement), "x ← 0");
  for (const char* no : {"12:30 in the morning", "1234: x", "Step 1: read", "12 x"}) EXPECT_FALSE(listing_step(no)) << no;

  // The prose cases fail for these reasons: the "For instance" line has " to " but no "="; "then"
  // follows a comma; "end" is followed by a word that is no block; "returned" is not "return"; and
  // the slashes in the address have no space before them.
  struct Case {
    const char* text;
    PseudoCode kind;
  } cases[] = {
      {"Input: G, k", PseudoCode::Head},
      {"Require: S₁, k", PseudoCode::Head},
      {"while i < k do", PseudoCode::Opener},
      {"for all v ∈ S do", PseudoCode::Opener},
      {"if d(s, v) < dtd then", PseudoCode::Opener},
      {"for n = 1 to N", PseudoCode::Opener},
      {"else", PseudoCode::Opener},
      {"end while", PseudoCode::Closer},
      {"endfor", PseudoCode::Closer},
      {"end", PseudoCode::Closer},
      {"return S", PseudoCode::Statement},
      {"i ← i + 1", PseudoCode::Statement},
      {"// of sentences and trees", PseudoCode::Statement},
      {"τ = {S, T} ⊲ the training set", PseudoCode::Statement},
      // Prose that opens like a statement.
      {"For instance, the flow rises to the bank", PseudoCode::None},
      {"for the most part two or three", PseudoCode::None},
      {"if the flow is high, then", PseudoCode::None},
      {"end of the record", PseudoCode::None},
      {"returned to the bank", PseudoCode::None},
      {"see https://example.org/data", PseudoCode::None},
  };
  for (const Case& c : cases) EXPECT_EQ(pseudo_code_kind(c.text), c.kind) << c.text;
}

// Figures such as "1,204" and "3(2)", a citation "[12]", units in brackets and the empty text are
// expected to read as prose.
TEST(HasCodeSyntax, CodeAgainstProseAndFigures) {
  struct Case {
    const char* text;
    bool code;
  } cases[] = {{">>> len(sentences)", true},
               {"psi_1", true},
               {"<-readData(\"corpus\")", true},
               {"layer = Layer(entities=[Person],", true},
               {"; next token id", true},
               {"if (x) { return; }", true},
               {"x == y", true},
               {"sentences[:10]", true},
               {"Costs include labour, materials and the hire of equipment.", false},
               {"Rain (in)", false},
               {"1,204", false},
               {"Completion rate (%)", false},
               {"Smith et al. [12]", false},
               {"3(2)", false},
               {"", false}};
  for (const Case& c : cases) EXPECT_EQ(has_code_syntax(c.text), c.code) << c.text;
}

}  // namespace
}  // namespace pagewright::text_utils

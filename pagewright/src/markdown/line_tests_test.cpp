/*
 * Unit tests for the one-line text classifiers of line_tests.h and two contents checks of
 * analysis.h. Most tests are tables of texts, each paired with the verdict its predicate must
 * give, and check runs a predicate over such a table. Cases often come in near pairs that differ
 * in one detail ("Table 3" against "Tables", "Step 1:" against "Step 1234:"), so a changed rule
 * shows up as a named failing text. Parse results are compared whole, which works because
 * SectionNumber defaults its operator==.
 */
#include "markdown/line_tests.h"

#include <gtest/gtest.h>

#include "markdown/analysis.h"

namespace pagewright::markdown {
namespace {

// One table row: the text handed to the predicate and the verdict it must return.
struct TextCase {
  const char* text;
  bool expected;
};

// Takes a plain function pointer, so only a predicate with a single string_view parameter and no
// overloads fits. The failing text is printed in quotes so leading or trailing spaces show.
void check(bool (*test)(std::string_view), std::initializer_list<TextCase> cases) {
  for (const TextCase& c : cases) EXPECT_EQ(test(c.text), c.expected) << '"' << c.text << '"';
}

// A list may open only with a first marker ("1.", "a)", "A.", "I.", "(i)") or a bullet; "2.",
// "12)", "(b)" and "y." are later markers, and "2.5 × 10" is a number.
TEST(LineClasses, MarkersAListOpensWith) {
  check(opens_a_list, {{"1. a", true},
                       {"a) a", true},
                       {"A. Title", true},
                       {"(i) a", true},
                       {"I. Scope", true},
                       {"- item", true},
                       {"\u2022 item", true},
                       {"2. a", false},
                       {"2.5 \u00D7 10", false},
                       {"y. This means", false},
                       {"(b) a", false},
                       {"12) a", false}});
}

// Unlike opens_a_list, any ordered marker passes here, later ones ("12)") and dotted numbers
// ("1.2.3") too, and so do "e.g. this" and ".5 mm". A bullet needs a space after it. "12345." and
// "(iv)" are rejected, though "(i)" and "(x)" pass.
TEST(LineClasses, ListItems) {
  check(is_list_item, {{"1. a", true},
                       {"12) a", true},
                       {"1.2.3 Title", true},
                       {"a) a", true},
                       {"A. Title", true},
                       {"(i) a", true},
                       {"e.g. this", true},
                       {".5 mm", true},
                       {"(x)", true},
                       {"- item", true},
                       {"* item", true},
                       {"\u2022 item", true},
                       {"  \u25E6 item", true},
                       {"-item", false},
                       {"\u2022item", false},
                       {"12345. a", false},
                       {"(iv) a", false},
                       {"No. 5", false},
                       {"release 2", false},
                       {"$1.50", false},
                       {"x", false},
                       {"", false}});
  // A lone "-" with nothing after it is no bullet item, nor is a glyph run into its word.
  check(is_bullet_item,
        {{"\u25CF item", true}, {"- item", true}, {"1. item", false}, {"\u2022item", false}, {"-", false}});
}

// The bullet glyph becomes "- " whether or not a space followed it. Bold or underline markup
// around the whole item stays around the rest of the text, while markup around the glyph alone
// goes. Ordered items, "- " items and the empty string come back unchanged.
TEST(LineClasses, FormatListItem) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"\u2022 Item", "- Item"},
      {"\u2022Item", "- Item"},
      {"  \u25CB Item", "- Item"},
      {"**\u2022 Bold item**", "- **Bold item**"},
      {"<u>\u2022 Underlined</u>", "- <u>Underlined</u>"},
      // Only the glyph was bold: no stray markers are left behind.
      {"**\u2022** plain item", "- plain item"},
      {"1. First", "1. First"},
      {"- already", "- already"},
      {"", ""},
  };
  // The input text is streamed on failure so the row can be found.
  for (const Case& c : cases) EXPECT_EQ(format_list_item(c.in), c.out) << c.in;
}

// A caption word needs something after it: a number, "#", "(continued)", or a colon for "Source"
// and "Note". "Figure: map" fails. Plurals and "Table of contents" fail as well. A reference that
// runs on into a sentence ("Fig. 2 shows the delays") is no caption, but one followed by a colon
// or panel labels is.
TEST(LineClasses, CaptionsAndMonospaceFonts) {
  check(is_caption, {{"Source: survey data", true},
                     {"SOURCE: survey data", true},
                     {"Note: values in %", true},
                     {"Gr\u00E1fico 2", true},
                     {"Foto de campo", true},
                     {"Table 3", true},
                     {"TABLE (continued)", true},
                     {"Fig 2", true},
                     {"Figure #4", true},
                     {"  Figure 1: Observed flows", true},
                     {"Sources of error", false},
                     {"Notes", false},
                     {"Figures 1 and 2", false},
                     {"Tables", false},
                     {"Table of contents", false},
                     {"Figure: map", false},
                     {"Algorithm 4 FIDD", true},
                     // A sentence that opens with a reference to a float.
                     {"Table 3 compares system regarding their perfor-", false},
                     {"Fig. 2 shows the delays", false},
                     {"Table 3: Performance comparison", true},
                     {"Fig. 3 a Overview b detail", true},
                     {"Algorithms of this kind", false}});
  // Names carrying a subset prefix ("ABCDEF+", "RAEYLV+") are still recognised; a short opaque
  // name such as "F12" is not.
  check(is_monospace_font, {{"Courier-Bold", true},
                            {"SFMono-Regular", true},
                            {"LiberationMono", true},
                            {"ABCDEF+CMTT10", true},
                            {"RAEYLV+NimbusMonL-Regu", true},
                            {"Helvetica", false},
                            {"F12", false}});
}

// A formula or a row of labels on a line of its own, and a step's label over its text, are no
// titles; titles that hold a symbol or a number are.
TEST(LineClasses, FormulasAndItemLabels) {
  // A relation or operator sign among at most one long word reads as symbols. A title that holds a
  // sign beside several words ("Results for λ = 0.5"), and "C++" or "I/O" inside a title, do not.
  check(reads_as_symbols, {{"Ferritin index = sTfR / log ferritin", true},
                           {"\u0394Hb = Hb\u2082 \u2212 Hb\u2081", true},
                           {"L(\u03B8) = \u2212\u2211 log p", true},
                           {"f f f", true},
                           {"BMI = mass / height\u00B2", true},
                           {"4.2 Bounds for k \u2265 3", false},
                           {"Results for \u03BB = 0.5", false},
                           {"C++ Implementation", false},
                           {"I/O and Storage", false},
                           {"Data extraction", false},
                           {"A Study of Shingle", false}});
  // A label needs a word, a short number or letter, and the colon closing the text. Text after the
  // colon, a missing number, a one-letter word ("A 1:") or a four-digit number all fail.
  check(is_item_label, {{"Step 1:", true},
                        {"Case B:", true},
                        {"Phase IV:", true},
                        {"Step 1: Prepare the samples", false},
                        {"Experiment 1", false},
                        {"Methods:", false},
                        {"A 1:", false},
                        {"Step 1234:", false}});
}

// A lower-case start marks prose and a capital does not. After a parenthesised equation number, a
// formula is prose but "(4) Results" is not, and "(1) 1 Introduction" is prose while "(3) 12
// Results" is not. Algorithm line numbers ("15: end if") are prose. A trailing colon is prose only
// after "is". Blank and empty texts are never prose.
TEST(ProseLine, Rules) {
  check(is_prose_line, {{"where", true},
                        {"and hence", true},
                        {"Where", false},
                        {"(1) x = y + z", true},
                        {"(2) E \u2265 0", true},
                        {"(1) 1 Introduction", true},
                        {"(3) 12 Results", false},
                        {"(3) Smith, J.", true},
                        {"(4) Results", false},
                        {"x = y", false},
                        {"the solution of (3) is:", true},
                        {"given by (3):", false},
                        {"Methods:", false},
                        {"Summary;", false},
                        {"Results.", false},
                        {"Why?", false},
                        {"See [4]", false},
                        {"Introduction to the Theory of Sets", false},
                        {"Analysis of results", false},
                        {"2.1 overview of results", false},
                        {"IV. overview of results", false},
                        {"12 overview of results", false},
                        {"15: end if", true},
                        {"10: end while", true},
                        {"2: Related Work", false},
                        {"the probability p satisfies", true},
                        {"the value equals.", false},
                        {"the value 'equals'", true},
                        {"the value (equals)", false},
                        {"", false},
                        {"   ", false}});
}

// The first word must close with ".", ")" or ":", so "1.2 Methods" gives nothing. Letters and
// parenthesised numbers give nothing. 0 is accepted and 1000 is not. A Roman numeral must be upper
// case, of the letters I, V, X, L and C only ("MMX" fails), and of at most eight letters:
// "XXXVIIII" reads 10+10+10+5+1+1+1+1 = 39, while nine letters fail.
TEST(SectionNumbers, Parse) {
  struct Case {
    const char* text;
    std::optional<SectionNumber> expected;
  } cases[] = {
      {"1. Intro", SectionNumber{{1}, false}},
      {"1.2.3. Deep", SectionNumber{{1, 2, 3}, false}},
      {"12) Item", SectionNumber{{12}, false}},
      {"3: Part", SectionNumber{{3}, false}},
      {"1.) Odd", SectionNumber{{1}, false}},
      {"0. Zero", SectionNumber{{0}, false}},
      {"IV. Four", SectionNumber{{4}, true}},
      {"XIV) Fourteen", SectionNumber{{14}, true}},
      {"1.2 Methods", std::nullopt},
      {". Dot", std::nullopt},
      {"A. Letter", std::nullopt},
      {"(1) Paren", std::nullopt},
      {"1000. Big", std::nullopt},
      {"iv. lower", std::nullopt},
      {"MMX. Year", std::nullopt},
      {"XXXVIIIII. Nine letters", std::nullopt},
      {"XXXVIIII. Eight letters", SectionNumber{{39}, true}},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_section_number(c.text), c.expected) << c.text;
  // Numerals are not held to their canonical form: "VX" is 10 − 5 = 5, and "IIV" is 1 + (5 − 1) =
  // 5.
  EXPECT_EQ(parse_roman_numeral("IIII"), 4u);
  EXPECT_EQ(parse_roman_numeral("VX"), 5u);
  EXPECT_EQ(parse_roman_numeral("IIV"), 5u);
  // The shorter must be a prefix of the longer at any depth, of the same kind. Siblings, equal
  // depths and a Roman against a decimal are unrelated.
  EXPECT_TRUE(numbers_related({{3}, false}, {{3, 2}, false}));
  EXPECT_TRUE(numbers_related({{3}, false}, {{3, 2, 1}, false}));
  EXPECT_FALSE(numbers_related({{3, 1}, false}, {{3, 2}, false}));
  EXPECT_FALSE(numbers_related({{2}, true}, {{2, 1}, false}));
  EXPECT_FALSE(numbers_related({{1}, false}, {{2}, false}));
  // The first word is never looked at ("1.2. Results" fails). Brackets and commas around a number
  // are allowed and "1..2" counts, but a bare trailing dot, no dot at all, or letters inside the
  // word do not.
  check(has_dotted_number_word, {{"1. Results 2.5", true},
                                 {"1.2. Results", false},
                                 {"x (2.5),", true},
                                 {"x 1..2", true},
                                 {"x 2.", false},
                                 {"x 12", false},
                                 {"x ...", false},
                                 {"x a2.b5", false}});
  // At least two dotted parts followed by a word. A part with many digits ("2021.05", "1.2.3456"),
  // a number as the next word, or nothing after the number all fail.
  check(is_numbered_section, {{"2.1 Scope", true},
                              {"3.2.1 Results", true},
                              {"1.2. Methods", true},
                              {"  2.1 Scope", true},
                              {"1. Introduction", false},
                              {"2021.05 report", false},
                              {"1.2", false},
                              {"1.2.3456 x", false},
                              {"1.2 3 items", false},
                              {"", false}});
}

// Case and trailing colons do not matter, but any further words make it no contents heading. A
// leader needs three or more unbroken dots; spaced dots, two dots and a five-digit page number
// fail.
TEST(Analysis, ContentsTests) {
  check(is_contents_heading, {{"Contents:", true},
                              {"TABLE OF CONTENTS", true},
                              {"Contents ::", true},
                              {"contents", true},
                              {"Table of Contents and Figures", false},
                              {"Contents of the box", false}});
  check(ends_with_leader_page_number, {{"Introduction ........ 12", true},
                                       {"Scope...7", true},
                                       {"Scope .. 7", false},
                                       {"Scope . . . . 7", false},
                                       {"Results ..... 12345", false},
                                       {"2024", false}});
}

}  // namespace
}  // namespace pagewright::markdown

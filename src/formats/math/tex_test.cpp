/*
 * Checks the TeX emitter used for formulas: TexBuilder appends commands, text, script arguments
 * and math symbols, and the free helpers map operator names, delimiters, mathvariant names and
 * lengths to TeX. Each case builds a fresh TexBuilder and compares text() with the exact expected
 * string, so spacing and bracing are pinned down byte for byte.
 */
#include "formats/math/tex.h"

#include <gtest/gtest.h>

namespace ondrel::formats::math {
namespace {

// A control word followed by a letter gets a space, because \alpha then x would otherwise read as
// \alphax. A following digit ends the word by itself, so no space is added. A command that ends in
// a brace group leaves no open control word.
TEST(TexBuilder, SeparatesControlWordsFromLetters) {
  TexBuilder a;
  a.push_command("\\alpha");
  a.push_text("x");
  EXPECT_EQ(a.text(), "\\alpha x");
  TexBuilder b;
  b.push_command("\\alpha");
  b.push_text("2");
  EXPECT_EQ(b.text(), "\\alpha2");
  TexBuilder c;
  c.push_command("\\beta");
  c.push_text("ab");
  c.push_char('c');
  EXPECT_EQ(c.text(), "\\beta abc");
  TexBuilder d;
  d.push_command("\\operatorname{foo}");
  EXPECT_FALSE(d.after_control_word());
}

// A script argument stays bare only when the group is one letter or one control word. Two digits,
// a sum, a command followed by a prime, and the empty group all get braces.
TEST(TexBuilder, ScriptArgumentsAreBareOnlyWhenSingle) {
  const std::pair<std::string, std::string> cases[] = {
      {"x", "x"}, {"\\alpha", "\\alpha"}, {"10", "{10}"}, {"x+1", "{x+1}"}, {"\\alpha'", "{\\alpha'}"}, {"", "{}"}};
  for (const auto& [inner, expected] : cases) {
    TexBuilder group;
    group.push_command(inner);
    TexBuilder out;
    out.push_script_arg(group);
    EXPECT_EQ(out.text(), expected) << inner;
  }
}

// Consecutive letters of one style share one wrapper, as the two double-struck letters giving one
// \mathbb group show. A plain x between bold letters splits the bold into two wrappers. Text mode
// escapes the percent sign and the braces inside \text.
TEST(TexBuilder, SymbolsMathTextAndTextMode) {
  const std::pair<std::string, std::string> math_cases[] = {
      {"#", "\\#"},         {"\\", "\\backslash"},   {"^", "\\char`^"},       {"~", "\\sim"},
      {"\xC2\xA0", "\\ "},  {"\t", " "},             {"\x07", ""},            {"\xE2\x80\x8B", ""},
      {"\xE2\x88\x92", "-"}, {"α", "\\alpha"},        {"𝑥", "x"},              {"𝔸𝔹", "\\mathbb{AB}"},
      {"𝛂𝛃", "\\mathbf{\\alpha\\beta}"}, {"𝐀x𝐁", "\\mathbf{A}x\\mathbf{B}"}, {"ℝ", "\\mathbb{R}"},
  };
  for (const auto& [input, expected] : math_cases) {
    TexBuilder out;
    out.push_math_text(input);
    EXPECT_EQ(out.text(), expected) << input;
  }
  TexBuilder text;
  text.push_text_mode("50% of {a}");
  EXPECT_EQ(text.text(), "\\text{50\\% of \\{a\\}}");
}

// A name with its own command keeps it. Other names are trimmed and wrapped in \operatorname. A
// name containing a digit, or an empty name, gives none. collapse_spaces trims the ends and merges
// runs of spaces and newlines, but a run of tabs is left as it is.
TEST(TexHelpers, OperatorsDelimitersAndSpaces) {
  EXPECT_EQ(operator_command("sin"), "\\sin");
  EXPECT_EQ(operator_command(" Sin "), "\\operatorname{Sin}");
  EXPECT_EQ(operator_command("x2"), std::nullopt);
  EXPECT_EQ(operator_command(""), std::nullopt);
  EXPECT_EQ(delimiter_command('<'), ".");
  EXPECT_EQ(delimiter_command('{'), "\\{");
  EXPECT_EQ(collapse_spaces("  a   b \n "), "a b");
  EXPECT_EQ(collapse_spaces("a\t\tb"), "a\t\tb");
  EXPECT_TRUE(ends_in_control_word("x\\sqrt"));
  EXPECT_FALSE(ends_in_control_word("\\frac{a}{b}"));
}

}  // namespace
}  // namespace ondrel::formats::math

namespace ondrel::formats::math {
namespace {

// Style names must match exactly in lower case, so "Bold" gives none, and italic and normal give
// none too. is_zero_length accepts a single 0 with surrounding spaces or a px unit. It rejects a
// decimal zero, other units, a doubled zero and empty text.
TEST(TexHelpers, MathvariantStylesAndZeroLengths) {
  EXPECT_EQ(mathvariant_style("bold"), MathStyle::Bold);
  EXPECT_EQ(mathvariant_style("bold-italic"), MathStyle::BoldSymbol);
  EXPECT_EQ(mathvariant_style("bold-script"), MathStyle::Calligraphic);
  EXPECT_EQ(mathvariant_style("sans-serif-bold-italic"), MathStyle::SansSerif);
  EXPECT_EQ(mathvariant_style("monospace"), MathStyle::Monospace);
  EXPECT_EQ(mathvariant_style("italic"), std::nullopt);
  EXPECT_EQ(mathvariant_style("normal"), std::nullopt);
  EXPECT_EQ(mathvariant_style("Bold"), std::nullopt);
  EXPECT_TRUE(is_zero_length(" 0 "));
  EXPECT_TRUE(is_zero_length("0px"));
  for (const char* not_zero : {"0.0", "0em", "00", ""}) EXPECT_FALSE(is_zero_length(not_zero)) << not_zero;
}

}  // namespace
}  // namespace ondrel::formats::math

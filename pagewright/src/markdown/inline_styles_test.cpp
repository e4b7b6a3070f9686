// Emphasis and underlines as the page shows them, on documents of our own: a formula set in
// math italic is written as spans a CommonMark reader pairs, and a number is never cut by them;
// only words the page underlines are written underlined.
#include <gtest/gtest.h>

#include <regex>

#include "markdown/fixture_markdown_testing.h"
#include "pipeline/pagewright.h"

namespace pagewright::markdown {
namespace {

std::string markdown_of(const std::string& name) {
  auto result = process_pdf_bytes(fixtures::read_testdata(name), PdfOptions{});
  if (!result || !result->markdown) return {};
  return *result->markdown;
}

// TeX sets the decimal point and the comma of a formula in its italic face, its letters in
// italics and its digits, brackets and operators upright.
TEST(InlineStyles, ItalicFormulasAreSpansAndNumbersStayWhole) {
  const std::string md = markdown_of("formula_emphasis.pdf");
  ASSERT_FALSE(md.empty());
  for (const char* written : {
           "The estimate is *p₀* = 0.37699 after the first step and 0.35065 after the second",
           "the pairs (1,2) and (3,4)",
           "*f* (*x₁,..., xm−1,* Λ, *xm+1,..., xn*)",
           "*δ(n*) = 1/*nω*(1)",
           "Confidence is *c/(c* + *e* + 1)",
           "out of 12,500 in all",
           "*The score rose to 2.46 in 1999,* as *Table 3* shows for *12.5* and *-0.75* points.",
       }) {
    EXPECT_NE(md.find(written), std::string::npos) << written << "\n" << md;
  }
  // No delimiter stands inside a number.
  EXPECT_FALSE(std::regex_search(md, std::regex(R"(\d[*_]+[.,]|[.,][*_]+\d)"))) << md;
}

// The bars of fractions and the rules under a table's numbers are no underlines; the words
// underlined in the text beside them are.
TEST(InlineStyles, OnlyUnderlinedWordsAreUnderlined) {
  const std::string md = markdown_of("rules_and_underlines.pdf");
  ASSERT_FALSE(md.empty());
  EXPECT_NE(md.find("Read the <u>warning</u> below"), std::string::npos) << md;
  EXPECT_NE(md.find("is <u>one</u> method"), std::string::npos) << md;
  EXPECT_EQ(fixtures::occurrences(md, "<u>"), 2u) << md;
  EXPECT_NE(md.find("Baseline 2.46 2.50"), std::string::npos) << md;
}

}  // namespace
}  // namespace pagewright::markdown

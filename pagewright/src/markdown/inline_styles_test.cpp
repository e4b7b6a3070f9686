// Emphasis and underlines as the page shows them, on documents of our own: a formula set in
// math italic is written as spans a CommonMark reader pairs, and a number is never cut by them.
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

}  // namespace
}  // namespace pagewright::markdown

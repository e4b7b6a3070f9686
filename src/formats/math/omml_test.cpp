/*
 * Tests the OMML-to-LaTeX converter by wrapping small fragments in an m:oMath root, parsing them
 * with the package XML parser and comparing the LaTeX produced by omml_element_to_latex. One
 * table-driven test covers individual constructs and their property variants. Two further tests
 * check that a display paragraph yields one string per non-empty formula and that nesting past the
 * depth limit is cut rather than followed.
 */
#include "formats/math/omml.h"

#include <gtest/gtest.h>

#include "shared/core/bytes.h"

namespace ondrel::formats::math {
namespace {

// Both the math and the wordprocessing prefixes are declared so that fragments mixing w: elements
// into the formula, like the hidden-run case, still parse.
const std::string m_decl =
    R"(xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math" xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";

// The text is pasted into the XML unescaped, so callers must pass XML-escaped text themselves, as
// the eqArr cases do with x&amp;=1.
std::string r(const std::string& text) { return "<m:r><m:t>" + text + "</m:t></m:r>"; }
std::string e(const std::string& inner) { return "<m:e>" + inner + "</m:e>"; }

// A parse failure is recorded through EXPECT_TRUE and yields an empty string, so the table loop
// keeps going and the mismatch is still reported together with its fragment.
std::string convert(const std::string& inner) {
  auto parsed = package::parse_xml(as_bytes("<m:oMath " + m_decl + ">" + inner + "</m:oMath>"));
  EXPECT_TRUE(parsed);
  if (!parsed) return "";
  return omml_element_to_latex(*parsed->document_element());
}

TEST(Omml, ConstructsBecomeLatex) {
  // Pairs of (fragment inside m:oMath, expected LaTeX). Several rows pin down edge rules: a bare
  // "sin" run stays plain text because only an m:fName becomes an operator. m:nor with val 0 does
  // not switch to \text. A double-struck script wins over bold. An empty sepChr still gives a
  // comma. w:r text and w:del content are dropped.
  const std::pair<std::string, std::string> cases[] = {
      {r("x"), "x"},
      {"<m:func><m:fName>" + r("sin") + "</m:fName>" + e(r("x")) + "</m:func>", "\\sin{x}"},
      {r("sin"), "sin"},
      {"<m:r><m:rPr><m:nor/></m:rPr><m:t>if x</m:t></m:r>", "\\text{if x}"},
      {"<m:r><m:rPr><m:nor m:val=\"0\"/></m:rPr><m:t>x</m:t></m:r>", "x"},
      {"<m:r><m:rPr><m:sty m:val=\"b\"/></m:rPr><m:t>x</m:t></m:r>", "\\mathbf{x}"},
      {"<m:r><m:rPr><m:scr m:val=\"double-struck\"/><m:sty m:val=\"b\"/></m:rPr><m:t>R</m:t></m:r>", "\\mathbb{R}"},
      {r("α") + r("#"), "\\alpha\\#"},
      {"<m:f><m:num>" + r("a") + "</m:num><m:den>" + r("b") + "</m:den></m:f>", "\\frac{a}{b}"},
      {"<m:f><m:fPr><m:type m:val=\"lin\"/></m:fPr><m:num>" + r("a") + "</m:num><m:den>" + r("b") + "</m:den></m:f>", "{a}/{b}"},
      {"<m:f><m:fPr><m:type m:val=\"noBar\"/></m:fPr><m:num>" + r("a") + "</m:num><m:den>" + r("b") + "</m:den></m:f>",
       "{a\\atop b}"},
      {"<m:rad><m:deg/>" + e(r("x")) + "</m:rad>", "\\sqrt{x}"},
      {"<m:rad><m:deg>" + r("3") + "</m:deg>" + e(r("x")) + "</m:rad>", "\\sqrt[3]{x}"},
      {"<m:rad><m:radPr><m:degHide/></m:radPr><m:deg>" + r("3") + "</m:deg>" + e(r("x")) + "</m:rad>", "\\sqrt{x}"},
      {"<m:acc>" + e(r("x")) + "</m:acc>", "\\hat{x}"},
      {"<m:acc><m:accPr><m:chr m:val=\"\xE2\x83\x97\"/></m:accPr>" + e(r("x")) + "</m:acc>", "\\vec{x}"},
      {"<m:bar><m:barPr><m:pos m:val=\"top\"/></m:barPr>" + e(r("x")) + "</m:bar>", "\\overline{x}"},
      {"<m:nary><m:naryPr><m:chr m:val=\"∑\"/></m:naryPr><m:sub>" + r("i=1") + "</m:sub><m:sup>" + r("n") +
           "</m:sup>" + e("<m:sSub>" + e(r("x")) + "<m:sub>" + r("i") + "</m:sub></m:sSub>") + "</m:nary>",
       "\\sum_{i=1}^{n}{x_{i}}"},
      {"<m:nary><m:naryPr><m:limLoc m:val=\"undOvr\"/></m:naryPr><m:sub>" + r("a") + "</m:sub><m:sup>" + r("b") +
           "</m:sup>" + e(r("f")) + "</m:nary>",
       "\\int\\limits_{a}^{b}{f}"},
      {"<m:sSup>" + e(r("x+1")) + "<m:sup>" + r("2") + "</m:sup></m:sSup>", "{x+1}^{2}"},
      {"<m:d>" + e(r("a")) + e(r("b")) + "</m:d>", "\\left(a\\middle|b\\right)"},
      {"<m:d><m:dPr><m:begChr>[</m:begChr><m:endChr m:val=\"]\"/></m:dPr>" + e(r("x")) + "</m:d>", "\\left[x\\right]"},
      {"<m:d><m:dPr><m:sepChr m:val=\"\"/></m:dPr>" + e(r("a")) + e(r("b")) + "</m:d>", "\\left(a,b\\right)"},
      {"<m:m><m:mr>" + e(r("a")) + e(r("b")) + "</m:mr><m:mr>" + e(r("c")) + e(r("d")) + "</m:mr></m:m>",
       "\\begin{matrix} a & b \\\\ c & d \\end{matrix}"},
      {"<m:func><m:fName><m:limLow>" + e(r("lim")) + "<m:lim>" + r("n→∞") + "</m:lim></m:limLow></m:fName>" + e(r("a")) +
           "</m:func>",
       "\\lim_{n\\to\\infty}{a}"},
      {"<m:groupChr>" + e(r("x")) + "</m:groupChr>", "\\underbrace{x}"},
      {"<m:groupChr><m:groupChrPr><m:chr m:val=\"=\"/><m:pos m:val=\"top\"/></m:groupChrPr>" + e(r("x")) + "</m:groupChr>",
       "\\overset{=}{x}"},
      {"<m:eqArr>" + e(r("x&amp;=1")) + e(r("y&amp;=2")) + "</m:eqArr>",
       "\\begin{aligned} x & =1 \\\\ y & =2 \\end{aligned}"},
      {"<m:eqArr>" + e(r("x")) + "</m:eqArr>", "\\begin{gathered} x \\end{gathered}"},
      {"<w:r><w:t>hidden</w:t></w:r><w:del>" + r("gone") + "</w:del>" + r("y"), "y"},
  };
  // The fragment is streamed into the failure message so a failing row can be identified.
  for (const auto& [inner, expected] : cases) {
    EXPECT_EQ(convert(inner), expected) << inner;
  }
}

// The empty middle m:oMath gives no entry, so three blocks produce only the two strings "a" and
// "b".
TEST(Omml, DisplayParagraphsGiveOneStringPerFormula) {
  auto parsed = package::parse_xml(as_bytes("<m:oMathPara " + m_decl + "><m:oMath>" + r("a") + "</m:oMath><m:oMath/><m:oMath>" +
                                            r("b") + "</m:oMath></m:oMathPara>"));
  ASSERT_TRUE(parsed);
  EXPECT_EQ(omml_to_latex(*parsed->document_element()), (std::vector<std::string>{"a", "b"}));
}

// 120 nested boxes exceed max_math_depth (64), so the innermost x must vanish while the outer
// levels still write something, which makes the result non-empty yet free of x.
TEST(Omml, DeepNestingIsCut) {
  std::string deep = r("x");
  for (int i = 0; i < 120; ++i) deep = "<m:box>" + e(deep) + "</m:box>";
  std::string latex = convert(deep);
  EXPECT_EQ(latex.find('x'), std::string::npos);
  EXPECT_FALSE(latex.empty());
}

}  // namespace
}  // namespace ondrel::formats::math

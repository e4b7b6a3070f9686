/*
 * Table-driven checks that Presentation MathML converts to the expected LaTeX. The cases cover
 * tokens, spacing, fractions, scripts, under/over forms, multiscripts, tables, fences, enclosures,
 * semantics annotations and namespace handling. Most cases wrap their MathML in a namespaced math
 * element and compare the whole output of mathml_text_to_latex, so each expectation already
 * reflects space collapsing and trimming. The last test builds an over-deep tree in memory to
 * check that conversion stops instead of recursing without bound.
 */
#include "formats/math/mathml.h"

#include <gtest/gtest.h>

#include "shared/core/bytes.h"

namespace ondrel::formats::math {
namespace {

// Converts the children of a namespaced <math> element holding `inner`.
std::string convert(const std::string& inner) {
  // The fragment is spliced in verbatim, so cases can use single-quoted attributes and XML
  // entities such as &lt; and &amp;.
  return mathml_text_to_latex(R"(<math xmlns="http://www.w3.org/1998/Math/MathML">)" + inner + "</math>");
}

// One expectation: a MathML fragment to place inside math, and the exact LaTeX string it must
// yield.
struct Case {
  std::string mathml;
  std::string latex;
};

void expect_cases(const std::vector<Case>& cases) {
  // Every case in a test shares this one EXPECT, so streaming the input into the failure message
  // is what identifies the failing case.
  for (const auto& c : cases) EXPECT_EQ(convert(c.mathml), c.latex) << c.mathml;
}

// mi picks a font command from mathvariant or from its content; for example sin becomes \sin but
// speed becomes \operatorname{speed}. Whitespace-only tokens vanish, and mtext and ms escape LaTeX
// specials inside \text.
TEST(MathMl, TokensIdentifiersOperatorsNumbersAndText) {
  expect_cases({
      {"<mi>x</mi>", "x"},
      {"<mi mathvariant='bold'>x</mi>", "\\mathbf{x}"},
      {"<mi mathvariant='normal'>x</mi>", "\\mathrm{x}"},
      {"<mi mathvariant='italic'>x</mi>", "x"},
      {"<mi>sin</mi>", "\\sin"},
      {"<mi>speed</mi>", "\\operatorname{speed}"},
      {"<mi>αβ</mi>", "\\mathrm{\\alpha\\beta}"},
      {"<mi>x1</mi>", "x1"},
      {"<mi>ℝ</mi>", "\\mathbb{R}"},
      {"<mi>\xF0\x9D\x90\xB1</mi>", "\\mathbf{x}"},
      {"<mi>  </mi>", ""},
      {"<mi>sin</mi><mi>x</mi>", "\\sin x"},
      {"<mo>∑</mo>", "\\sum"},
      {"<mo>lim</mo>", "\\lim"},
      {"<mo>&amp;</mo>", "\\&"},
      {"<mo>#</mo>", "\\#"},
      {"<mo>&lt;=</mo>", "<="},
      {"<mn> 12 </mn>", "12"},
      {"<mn>1</mn><mo>+</mo><mn>2</mn>", "1+2"},
      {"<mtext>a_b</mtext>", "\\text{a\\_b}"},
      {"<mtext>   </mtext>", ""},
      {"<mtext>\n if x \n</mtext>", "\\text{ if x }"},
      {"<ms>x</ms>", "\\text{\"x\"}"},
      {"<ms lquote='&lt;' rquote='&gt;'>x</ms>", "\\text{<x>}"},
      {"<mstyle><mrow><mi>x</mi></mrow></mstyle>", "x"},
  });
}

// Widths give three outcomes. An absent or zero width, including 0.0em, adds nothing; a positive
// width gives a control space; a negative width gives \!.
TEST(MathMl, SpacesByWidth) {
  expect_cases({
      {"<mi>a</mi><mspace/><mi>b</mi>", "ab"},
      {"<mi>a</mi><mspace width='0'/><mi>b</mi>", "ab"},
      {"<mi>a</mi><mspace width='1em'/><mi>b</mi>", "a\\ b"},
      {"<mi>a</mi><mspace width='thickmathspace'/><mi>b</mi>", "a\\ b"},
      {"<mi>a</mi><mspace width='-0.5em'/><mi>b</mi>", "a\\!b"},
      {"<mi>a</mi><mspace width='negativethinmathspace'/><mi>b</mi>", "a\\!b"},
      {"<mi>a</mi><mspace width='0.0em'/><mi>b</mi>", "ab"},
  });
}

// Degenerate inputs are covered. An mfrac with one child yields just that child, an mroot with no
// index or no children still emits \sqrt, and an empty msup yields nothing. linethickness 0 or 0px
// gives \atop, but 0em keeps \frac.
TEST(MathMl, FractionsRootsAndScripts) {
  expect_cases({
      {"<mfrac><mi>a</mi><mi>b</mi></mfrac>", "\\frac{a}{b}"},
      {"<mfrac linethickness='0'><mi>a</mi><mi>b</mi></mfrac>", "{a\\atop b}"},
      {"<mfrac linethickness='0px'><mi>a</mi><mi>b</mi></mfrac>", "{a\\atop b}"},
      {"<mfrac linethickness='0em'><mi>a</mi><mi>b</mi></mfrac>", "\\frac{a}{b}"},
      {"<mfrac bevelled='true'><mi>a</mi><mi>b</mi></mfrac>", "{a}/{b}"},
      {"<mfrac><mi>a</mi></mfrac>", "a"},
      {"<msqrt><mi>x</mi><mo>+</mo><mn>1</mn></msqrt>", "\\sqrt{x+1}"},
      {"<mroot><mi>x</mi><mn>3</mn></mroot>", "\\sqrt[3]{x}"},
      {"<mroot><mi>x</mi></mroot>", "\\sqrt{x}"},
      {"<mroot/>", "\\sqrt{}"},
      {"<msup><mi>x</mi><mn>2</mn></msup>", "x^{2}"},
      {"<msup><mrow><mi>x</mi><mo>+</mo><mn>1</mn></mrow><mn>2</mn></msup>", "{x+1}^{2}"},
      {"<msub><mo>∑</mo><mi>i</mi></msub>", "\\sum_{i}"},
      {"<msub><mi>α</mi><mi>i</mi></msub>", "\\alpha_{i}"},
      {"<msubsup><mi>x</mi><mi>a</mi><mi>b</mi></msubsup>", "x_{a}^{b}"},
      {"<msubsup><mi>x</mi><mi>a</mi></msubsup>", "x_{a}"},
      {"<msup/>", ""},
      {"<mphantom><mi>x</mi></mphantom>", "\\phantom{x}"},
  });
}

// An operator over or under a base becomes an accent command when one matches, unless
// accent='false', which falls back to \overset with an escaped character. Large operators such as
// \sum and \lim take plain scripts instead.
TEST(MathMl, UnderOverAccentsAndLimits) {
  expect_cases({
      {"<mover><mi>x</mi><mo>^</mo></mover>", "\\hat{x}"},
      {"<mover accent='false'><mi>x</mi><mo>^</mo></mover>", "\\overset{\\char`^}{x}"},
      {"<munder><mi>x</mi><mo>^</mo></munder>", "\\hat{x}"},
      {"<munder><mi>x</mi><mo>_</mo></munder>", "\\underline{x}"},
      {"<mover><mi>x</mi><mo>_</mo></mover>", "\\overline{x}"},
      {"<mover><mi>x</mi><mo>\xE2\x8F\x9F</mo></mover>", "\\overbrace{x}"},
      {"<munder><mi>x</mi><mo>\xE2\x8F\x9E</mo></munder>", "\\underbrace{x}"},
      {"<mover><mi>x</mi><mrow><mi>a</mi><mi>b</mi></mrow></mover>", "\\overset{ab}{x}"},
      {"<munderover><mo>∑</mo><mi>i</mi><mi>n</mi></munderover>", "\\sum_{i}^{n}"},
      {"<munder><mo>lim</mo><mrow><mi>x</mi><mo>→</mo><mn>0</mn></mrow></munder>", "\\lim_{x\\to0}"},
      {"<munderover><mi>x</mi><mo>_</mo><mo>^</mo></munderover>", "\\underline{\\hat{x}}"},
      {"<mover><mi>x</mi></mover>", "x"},
  });
}

// menclose uses only the first listed notation, so circle then box gives a bare group while box
// then circle gives \boxed. mfenced uses one separator per gap and repeats the last one. A close
// character with no delimiter command becomes \right.
TEST(MathMl, MultiscriptsTablesFencesEnclosures) {
  expect_cases({
      {"<mmultiscripts><mi>X</mi><mi>a</mi><mi>b</mi><mprescripts/><mi>c</mi><mi>d</mi></mmultiscripts>",
       "{}_{c}^{d}{X}_{a}^{b}"},
      {"<mmultiscripts><mi>X</mi><none/><mi>b</mi></mmultiscripts>", "{X}^{b}"},
      {"<mmultiscripts><mi>X</mi><mi>a</mi></mmultiscripts>", "{X}_{a}"},
      {"<mtable><mtr><mtd><mi>a</mi></mtd><mtd><mi>b</mi></mtd></mtr><mtr><mtd><mi>c</mi></mtd><mtd><mi>d</mi></mtd></mtr></mtable>",
       "\\begin{matrix} a & b \\\\ c & d \\end{matrix}"},
      {"<mtable/>", "\\begin{matrix} \\end{matrix}"},
      {"<mtable><mlabeledtr><mtd><mtext>1</mtext></mtd><mtd><mi>x</mi></mtd></mlabeledtr></mtable>",
       "\\begin{matrix} \\text{1} & x \\end{matrix}"},
      {"<mfenced><mi>a</mi><mi>b</mi><mi>c</mi></mfenced>", "\\left(a,b,c\\right)"},
      {"<mfenced open='' close='|'><mi>a</mi></mfenced>", "\\left.a\\right|"},
      {"<mfenced open='{' close='}'><mi>a</mi></mfenced>", "\\left\\{a\\right\\}"},
      {"<mfenced separators=' ; , '><mi>a</mi><mi>b</mi><mi>c</mi><mi>d</mi></mfenced>", "\\left(a;b,c,d\\right)"},
      {"<mfenced open='⟨' close='&lt;'><mi>a</mi></mfenced>", "\\left\\langle a\\right."},
      {"<menclose notation='circle box'><mi>x</mi></menclose>", "{x}"},
      {"<menclose notation='box circle'><mi>x</mi></menclose>", "\\boxed{x}"},
      {"<menclose notation='updiagonalstrike'><mi>x</mi></menclose>", "\\cancel{x}"},
      {"<menclose><mi>x</mi></menclose>", "{x}"},
  });
}

// A TeX annotation wins only when its trimmed encoding is recognised and its text is not blank.
// Otherwise the presentation child is used, and annotations themselves never produce output.
TEST(MathMl, SemanticsPrefersATexAnnotation) {
  expect_cases({
      {"<semantics><mi>y</mi><annotation encoding=' TeX '>\\frac12</annotation></semantics>", "\\frac12"},
      {"<semantics><mi>y</mi><annotation encoding='text/plain'>why</annotation></semantics>", "y"},
      {"<semantics><mi>y</mi><annotation encoding='application/x-tex'>  </annotation></semantics>", "y"},
      {"<semantics><annotation encoding='text/plain'>y</annotation><annotation-xml/></semantics>", ""},
      {"<semantics><annotation>q</annotation><mi>y</mi></semantics>", "y"},
  });
}

// Unprefixed, prefixed and embedded math elements all convert. Text with no math element, or text
// that fails to parse, yields an empty string.
TEST(MathMl, NamespaceAndPrefixDoNotMatter) {
  EXPECT_EQ(mathml_text_to_latex("<math><mfrac><mi>a</mi><mi>b</mi></mfrac></math>"), "\\frac{a}{b}");
  EXPECT_EQ(mathml_text_to_latex(
                R"(<m:math xmlns:m="http://www.w3.org/1998/Math/MathML"><m:msup><m:mi>x</m:mi><m:mn>2</m:mn></m:msup></m:math>)"),
            "x^{2}");
  // A math element inside another document is found.
  EXPECT_EQ(mathml_text_to_latex("<p>see <math><mi>x</mi></math></p>"), "x");
  EXPECT_EQ(mathml_text_to_latex("<p>no formula</p>"), "");
  EXPECT_EQ(mathml_text_to_latex("not xml at all <"), "");
}

// The tree has 5000 nested mrow levels, and the expected output is empty: the whole formula is
// dropped rather than overflowing the stack.
TEST(MathMl, DeepNestingIsCutNotOverflowed) {
  // Built in memory: deeper than the XML reader would allow.
  package::XmlTreeBuilder builder;
  builder.start_element("math", nullptr);
  for (int i = 0; i < 5000; ++i) builder.start_element("mrow", nullptr);
  // The only content sits below every mrow, so any output would require walking the full chain.
  builder.start_element("mi", nullptr);
  builder.append_text("x");
  package::XmlDocument doc = builder.finish();
  EXPECT_EQ(mathml_object_to_latex(*doc.document_element()), "");
}

}  // namespace
}  // namespace ondrel::formats::math

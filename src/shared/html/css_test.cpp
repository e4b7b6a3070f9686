/*
 * Tests the CSS subset: how sheets become rules, how declaration values map to flags, and how the
 * cascade orders specificity, !important and style attributes. rules_of parses a sheet into a
 * fresh rule list, and bold_on builds the properties expected for a bold rule. The indexed
 * CssCascade is checked against cascade_properties over the same rules, in two rounds so that
 * cached answers are compared as well. Its matching budget is then pushed past a small limit.
 */
#include "shared/html/css.h"

#include <gtest/gtest.h>

namespace ondrel::html {
namespace {

std::vector<CssRule> rules_of(std::string_view css) {
  std::vector<CssRule> rules;
  parse_css_rules(css, rules);
  return rules;
}

CssProperties bold_on() {
  CssProperties p;
  p.bold = TriState::on;
  return p;
}

TEST(CssRules, SelectorListGivesOneRulePerSimpleSelector) {
  auto rules = rules_of("p.note, em { font-weight: bold }");
  ASSERT_EQ(rules.size(), 2u);
  // "p.note" gets 11, a bare "em" gets 1, and a lone class ".x" gets 10.
  EXPECT_EQ(rules[0], (CssRule{"p", "note", 11, bold_on()}));
  EXPECT_EQ(rules[1], (CssRule{"em", std::nullopt, 1, bold_on()}));
  EXPECT_EQ(rules_of(".x{font-style:italic}")[0].specificity, 10u);
}

TEST(CssRules, UnsupportedSelectorsAndBodiesGiveNothing) {
  // In order: descendant, pseudo-class and attribute selectors, a body with no honoured property,
  // a piece with no '{', and a selector list that is empty on both sides of the comma.
  const char* cases[] = {
      "div p { font-weight: bold }", "a:hover { font-weight: bold }", "a[href] { font-weight: bold }",
      "p { color: red; margin: 0 }", "p font-weight: bold", ", { font-weight: bold }",
  };
  for (const char* css : cases) EXPECT_TRUE(rules_of(css).empty()) << css;
}

TEST(CssRules, ElementNamesAreLoweredClassesKeepCase) {
  auto rules = rules_of("H1 { display: none } p.Note { font-style: italic }");
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].element, "h1");
  EXPECT_EQ(rules[1].class_name, "Note");
  // The class list "x Note" contains "Note" exactly. "note" differs in case, and "H1" is not
  // lowercased at lookup, so neither matches.
  EXPECT_EQ(cascade_properties("p", "x Note", std::nullopt, rules).italic, TriState::on);
  EXPECT_EQ(cascade_properties("p", "note", std::nullopt, rules).italic, TriState::unset);
  EXPECT_EQ(cascade_properties("H1", std::nullopt, std::nullopt, rules).hidden, TriState::unset);
}

TEST(CssRules, ImportantSplitsIntoItsOwnRuleAndWins) {
  // The important bold and the later normal declaration fall into different halves. The normal
  // rule (bold off, 1) comes first and the important one (bold on, 1000001) second.
  auto rules = rules_of("p { font-weight: bold !important; font-weight: normal }");
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].specificity, 1u);
  EXPECT_EQ(rules[0].properties.bold, TriState::off);
  EXPECT_EQ(rules[1].specificity, 1000001u);
  // The style attribute's normal weight (100000) loses to the sheet's important rule (1000001).
  EXPECT_EQ(cascade_properties("p", std::nullopt, "font-weight: normal", rules).bold, TriState::on);
  // A style attribute's own !important beats the sheet's.
  EXPECT_EQ(cascade_properties("p", std::nullopt, "font-weight: normal ! IMPORTANT", rules).bold, TriState::off);
}

TEST(CssRules, CommentsAreDroppedAndAnUnclosedOneEndsTheSheet) {
  auto rules = rules_of("/* a } b { */ em { font-style: italic } /* open { display: none } i {");
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].element, "em");
  // The comment ends at the first "*/" behind its own "/*", not at "/*/".
  EXPECT_EQ(rules_of("/*/ x { display: none } */ b { display: none }").size(), 1u);
}

TEST(CssRules, MediaPreludeTakesItsFirstRuleAlong) {
  // The first piece's prelude is "@media print " and its body starts with "p {", so p's rule is
  // lost. em's rule, then b's, follow as ordinary pieces.
  auto rules = rules_of("@media print { p { display: none } em { display: none } } b { font-weight: bold }");
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].element, "em");
  EXPECT_EQ(rules[1].element, "b");
}

TEST(CssDeclarations, ValuesMapToFlags) {
  struct Case {
    const char* text;
    TriState bold, italic, strike, hidden;
  };
  using enum TriState;
  // Notable rows: "550", "700px" and the uint32 overflow all give off rather than unset. A bare
  // "underline" leaves strike unset. "display none" has no colon and is skipped without stopping
  // the parse. "!ignored" leaves bold as a normal declaration.
  const Case cases[] = {
      {"font-weight: 600", on, unset, unset, unset},
      {"font-weight: 550", off, unset, unset, unset},
      {"font-weight: +700", on, unset, unset, unset},
      {"font-weight: 700px", off, unset, unset, unset},
      {"font-weight: 99999999999", off, unset, unset, unset},
      {"FONT-WEIGHT: Bolder", on, unset, unset, unset},
      {"font-style: oblique", unset, on, unset, unset},
      {"font-style: normal", unset, off, unset, unset},
      {"text-decoration: underline line-through", unset, unset, on, unset},
      {"text-decoration: none", unset, unset, off, unset},
      {"text-decoration: underline", unset, unset, unset, unset},
      {"text-decoration-line: line-through; text-decoration: underline", unset, unset, on, unset},
      {"display: none", unset, unset, unset, on},
      {"display: block", unset, unset, unset, off},
      {"display none; font-weight: bold", on, unset, unset, unset},
      {"font-weight: bold !ignored", on, unset, unset, unset},
  };
  for (const auto& c : cases) {
    const auto normal = parse_css_declarations(c.text).normal;
    EXPECT_EQ(normal.bold, c.bold) << c.text;
    EXPECT_EQ(normal.italic, c.italic) << c.text;
    EXPECT_EQ(normal.strike, c.strike) << c.text;
    EXPECT_EQ(normal.hidden, c.hidden) << c.text;
    EXPECT_EQ(normal.code, TriState::unset) << c.text;
  }
}

TEST(CssCascade, SpecificityOrdersAndLaterRuleWinsAmongEquals) {
  auto rules = rules_of(
      "p.a { font-weight: normal } .a { font-weight: bold } p { font-weight: bold }"
      " em { font-style: italic } em { font-style: normal }");
  // Element-and-class beats class beats element, whatever the order in the sheet.
  EXPECT_EQ(cascade_properties("p", "a", std::nullopt, rules).bold, TriState::off);
  // Without the class only the "p" rule applies, so bold is on.
  EXPECT_EQ(cascade_properties("p", std::nullopt, std::nullopt, rules).bold, TriState::on);
  // The two em rules have equal specificity, so the later "normal" wins.
  EXPECT_EQ(cascade_properties("em", std::nullopt, std::nullopt, rules).italic, TriState::off);
  // The style attribute (100000) beats p.a (11).
  EXPECT_EQ(cascade_properties("p", "a", "font-weight: bold", rules).bold, TriState::on);
}

TEST(CssCascade, IndexedCascadeAgreesWithTheFullScan) {
  auto rules = rules_of(
      ".b { font-weight: bold } p { font-weight: normal; font-style: italic } .a { font-weight: normal }"
      " p.a { text-decoration: line-through } .a { display: none !important } em { display: none }"
      " p.b { font-style: normal } .b { font-weight: normal }");
  CssCascade cascade(rules);
  struct Case {
    const char* name;
    std::optional<std::string_view> classes;
    std::optional<std::string_view> style;
  };
  // The cases cover class order, repeated classes with tab separators, an empty class attribute,
  // an important style attribute, and an element and class that no rule names.
  const Case cases[] = {
      {"p", std::nullopt, std::nullopt}, {"p", "a b", std::nullopt}, {"p", "b a", std::nullopt},
      {"p", " b\t b ", std::nullopt},   {"span", "a", "display: block !important"}, {"em", "", "display: inline"},
      {"p", "a b", "font-weight: bold"}, {"div", "c", std::nullopt},
  };
  for (int round = 0; round < 2; ++round) {  // the second round is served from the known results
    for (const auto& c : cases) {
      auto indexed = cascade.properties(c.name, c.classes, c.style);
      ASSERT_TRUE(indexed);
      EXPECT_EQ(*indexed, cascade_properties(c.name, c.classes, c.style, rules)) << c.name << " " << c.classes.value_or("-");
    }
  }
}

TEST(CssCascade, MatchingWorkIsBounded) {
  // Many rules that all match, over elements that are all different; alike elements are free.
  std::string css;
  for (int i = 0; i < 100; ++i) css += "p { font-weight: bold }";
  auto rules = rules_of(css);
  CssCascade cascade(rules, 1000);
  // The first call costs 100 matches. The other 49 have the same key and are cache hits.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(cascade.properties("p", "same", std::nullopt));
  Result<CssProperties> last = CssProperties{};
  int elements = 0;
  // Each new class makes a new key and costs 100 matches. The total reaches 1000 at "c8" and 1100
  // at "c9", which fails. elements ends at 10 because it is incremented before the loop condition
  // sees the failure.
  for (; elements < 50 && last; ++elements) last = cascade.properties("p", "c" + std::to_string(elements), std::nullopt);
  ASSERT_FALSE(last);
  EXPECT_EQ(elements, 10);
  EXPECT_EQ(last.error().get_if<ResourceLimit>()->limit, Limit::max_expansion);
}

}  // namespace
}  // namespace ondrel::html

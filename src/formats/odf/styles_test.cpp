// The style store: emphasis through parent chains and family defaults, cycles, block styles,
// list level definitions and their label templates.

#include "formats/odf/styles.h"

#include <gtest/gtest.h>

#include "formats/odf/test_package.h"
#include "package/xml.h"

namespace ondrel::formats::odf {
namespace {

using testing::odf_decl;

package::XmlDocument parse(const std::string& automatic, const std::string& common = "") {
  // The automatic styles go into office:automatic-styles and the common ones into office:styles,
  // under one content root, so one document carries both style sections.
  auto parsed = package::parse_xml(as_bytes("<office:document-content " + odf_decl + "><office:styles>" + common +
                                            "</office:styles><office:automatic-styles>" + automatic +
                                            "</office:automatic-styles></office:document-content>"));
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions that
  // return void.
  EXPECT_TRUE(parsed);
  return std::move(*parsed);
}

// Forwards to testing::paragraph_style with the family defaulting to "paragraph"; an empty parent
// is passed through as given.
std::string style(const std::string& name, const std::string& props, const std::string& parent = "",
                  const std::string& family = "paragraph") {
  return testing::paragraph_style(name, props, parent, family);
}

TEST(OdfStyles, EmphasisFollowsParentsAndDefaults) {
  // Only Child and Normal name Standard as their parent, and Standard sets nothing, so "bold" for
  // them can only come from the paragraph default-style or from the style itself. For example,
  // Child resolves to bold=true from the default, while Normal's font-weight "normal" overrides it
  // to false.
  auto doc = parse(style("Child", "", "Standard") + style("Normal", R"(fo:font-weight="normal")", "Standard") +
                       style("W600", R"(fo:font-weight="600")") + style("W500", R"(fo:font-weight="500")") +
                       style("Obl", R"(fo:font-style="oblique")") +
                       style("Struck", R"(style:text-line-through-style="solid")") +
                       style("Unstruck", R"(style:text-line-through-style="none")", "Struck"),
                   R"(<style:default-style style:family="paragraph"><style:text-properties fo:font-weight="bold"/></style:default-style>)"
                   R"(<style:style style:name="Standard" style:family="paragraph"/>)");
  OdfStyles styles;
  read_odf_styles(styles, doc.root());
  struct Case {
    const char* name;
    // std::nullopt means no style in the chain and no family default sets the property.
    std::optional<bool> bold, italic, strike;
  };
  // The cases show that weight 600 counts as bold and 500 does not, and that "oblique" counts as
  // italic. Unstruck's "none" overrides its parent's "solid". An unknown name such as "Missing"
  // still resolves, and only the defaults apply to it.
  const Case cases[] = {
      {"Child", true, std::nullopt, std::nullopt},   {"Normal", false, std::nullopt, std::nullopt},
      {"W600", true, std::nullopt, std::nullopt},    {"W500", false, std::nullopt, std::nullopt},
      {"Obl", true, true, std::nullopt},             {"Struck", true, std::nullopt, true},
      {"Unstruck", true, std::nullopt, false},       {"Missing", true, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto props = resolve_odf_style(styles, "paragraph", c.name);
    // Each failure message carries the case name, so a failing row can be identified inside the
    // loop.
    ASSERT_TRUE(props) << c.name;
    EXPECT_EQ(props->bold, c.bold) << c.name;
    EXPECT_EQ(props->italic, c.italic) << c.name;
    EXPECT_EQ(props->strike, c.strike) << c.name;
  }
  // Families keep apart: a text style of the same name is another style.
  auto text = resolve_odf_style(styles, "text", "Normal");
  // The "text" family has no default-style here, so bold stays unset even though a paragraph style
  // named Normal exists.
  ASSERT_TRUE(text);
  EXPECT_EQ(text->bold, std::nullopt);
}

// The styles part is read first and the content part second. The second definition of "S" replaces
// the first as a whole instead of merging with it, so the bold from the first definition is gone.
TEST(OdfStyles, ContentStylesReplaceStylesPartOnes) {
  OdfStyles styles;
  auto common = parse("", style("S", R"(fo:font-weight="bold")"));
  auto content = parse(style("S", R"(fo:font-style="italic")"));
  read_odf_styles(styles, common.root());
  read_odf_styles(styles, content.root());
  auto props = resolve_odf_style(styles, "paragraph", "S");
  ASSERT_TRUE(props);
  EXPECT_EQ(props->bold, std::nullopt);
  EXPECT_EQ(props->italic, true);
}

TEST(OdfStyles, InheritanceCycleFailsButBlockStyleSaysNone) {
  // A and B name each other as parent, so resolving either one cannot reach a root.
  auto doc = parse(style("A", "", "B") + style("B", "", "A"));
  OdfStyles styles;
  read_odf_styles(styles, doc.root());
  auto props = resolve_odf_style(styles, "paragraph", "A");
  ASSERT_FALSE(props);
  const auto* error = props.error().get_if<Malformed>();
  ASSERT_NE(error, nullptr);
  // The detail joins the family and the name with a NUL byte. The explicit length of 38 (36
  // characters, then "\0", then "A") keeps both, which the const char* constructor would cut off
  // at the NUL.
  EXPECT_EQ(error->detail, std::string("style inheritance cycle at paragraph\0A", 38));
  EXPECT_EQ(odf_paragraph_block_style(styles, "A"), BlockStyle::none);
}

TEST(OdfStyles, ListLevelsAndTemplates) {
  // text:level is counted from 1 and odf_list_level from 0, so level 1 is index 0. "+3" is read as
  // a start of 3. The unreadable "x" at level 5 falls back to a start of 1. The empty num-format
  // at level 4 yields a bullet.
  auto doc = parse(
      R"(<text:list-style style:name="L">)"
      R"(<text:list-level-style-number text:level="1" style:num-format="i" text:start-value="+3" style:num-prefix="["/>)"
      R"(<text:list-level-style-number text:level="3" style:num-format="1" style:num-suffix="." text:display-levels="3"/>)"
      R"(<text:list-level-style-number text:level="4" style:num-format=""/>)"
      R"(<text:list-level-style-number text:level="5" style:num-format="A" text:display-levels="0" text:start-value="x"/>)"
      R"(<text:list-level-style-number text:level="11" style:num-format="a"/>)"
      R"(<text:list-level-style-number text:level="0" style:num-format="a"/>)"
      R"(<text:list-level-style-number style:num-format="a"/>)"
      R"(<text:list-level-style-bullet text:level="2" text:bullet-char="-"/>)"
      R"(</text:list-style>)");
  OdfStyles styles;
  read_odf_styles(styles, doc.root());
  // An unknown list style name gives nullptr here, and odf_list_level on it still gives a bullet
  // level.
  ASSERT_NE(find_list_style(styles, "L"), nullptr);
  EXPECT_EQ(find_list_style(styles, "M"), nullptr);
  using model::ListMarker;
  EXPECT_EQ(odf_list_level(styles, "L", 0).kind, ListMarker::lower_roman);
  EXPECT_EQ(odf_list_level(styles, "L", 0).start, 3u);
  EXPECT_EQ(odf_list_level(styles, "L", 1).kind, ListMarker::bullet);
  EXPECT_EQ(odf_list_level(styles, "L", 3).kind, ListMarker::bullet);
  EXPECT_EQ(odf_list_level(styles, "L", 4).kind, ListMarker::upper_alpha);
  EXPECT_EQ(odf_list_level(styles, "L", 4).start, 1u);
  EXPECT_EQ(odf_list_level(styles, "L", 9).kind, ListMarker::bullet);  // level 11 was ignored
  EXPECT_EQ(odf_list_level(styles, "L", 12).kind, ListMarker::bullet);
  EXPECT_EQ(odf_list_level(styles, "M", 0).kind, ListMarker::bullet);

  // Three levels shown: "1.1.1." for the first item everywhere.
  auto three = odf_level_template(odf_list_level(styles, "L", 2), 2);
  // Ten label levels, each built with ListMarker::decimal and 1, feed every build_marker_label
  // call below.
  std::vector<model::LabelLevel> levels(10, model::LabelLevel{ListMarker::decimal, 1, 0, false});
  // Index 2 with display-levels 3 shows the three levels from index 0 to 2, joined by "." and
  // ended by the "." suffix.
  EXPECT_EQ(model::build_marker_label(three, ListMarker::decimal, 1, levels), "1.1.1.");
  // display-levels 0 shows one level; a prefix without suffix is kept.
  auto one = odf_level_template(odf_list_level(styles, "L", 4), 4);
  EXPECT_EQ(model::build_marker_label(one, ListMarker::upper_alpha, 1, levels), "1");
  auto prefixed = odf_level_template(odf_list_level(styles, "L", 0), 0);
  EXPECT_EQ(model::build_marker_label(prefixed, ListMarker::lower_roman, 3, levels), "[1");
  // More levels than the depth show only the ones that exist.
  OdfListLevel deep;
  deep.display_levels = 9;
  EXPECT_EQ(odf_level_template(deep, 1).pieces.size(), 3u);
}

TEST(OdfStyles, BlockStylesFollowParentChains) {
  // Quotations has the quote block style and Preformatted_20_Text has the code block style, and
  // descendants inherit them through any depth. Base, the parent of Quotations, stays none,
  // because the block style only flows from parent to child. Loop names itself as its parent and
  // gives none without failing.
  auto doc = parse(R"(<style:style style:name="Quotations" style:family="paragraph" style:parent-style-name="Base"/>)"
                   R"(<style:style style:name="Base" style:family="paragraph"/>)"
                   R"(<style:style style:name="Q1" style:family="paragraph" style:parent-style-name="Quotations"/>)"
                   R"(<style:style style:name="Q2" style:family="paragraph" style:parent-style-name="Q1"/>)"
                   R"(<style:style style:name="Preformatted_20_Text" style:family="paragraph"/>)"
                   R"(<style:style style:name="C1" style:family="paragraph" style:parent-style-name="Preformatted_20_Text"/>)"
                   R"(<style:style style:name="Loop" style:family="paragraph" style:parent-style-name="Loop"/>)");
  OdfStyles styles;
  read_odf_styles(styles, doc.root());
  // Asked twice, in both orders, so answers recorded along a chain are the right ones.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(odf_paragraph_block_style(styles, "Q2"), BlockStyle::quote);
    EXPECT_EQ(odf_paragraph_block_style(styles, "Q1"), BlockStyle::quote);
    EXPECT_EQ(odf_paragraph_block_style(styles, "Base"), BlockStyle::none);
    EXPECT_EQ(odf_paragraph_block_style(styles, "C1"), BlockStyle::code);
    EXPECT_EQ(odf_paragraph_block_style(styles, "Loop"), BlockStyle::none);
    EXPECT_EQ(odf_paragraph_block_style(styles, "Missing"), BlockStyle::none);
  }
}

}  // namespace
}  // namespace ondrel::formats::odf

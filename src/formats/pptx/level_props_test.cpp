// Reading and merging inherited list-level properties, and placeholder matching.

#include <gtest/gtest.h>

#include "formats/pptx/level_props.h"
#include "package/xml.h"

namespace ondrel::formats::pptx {
namespace {

const char* a_decl = R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")";

// attrs are placed on the a:pPr wrapper itself, and children go inside it. The result is read from
// the document root.
LevelProps props_of(const std::string& children, const std::string& attrs = "") {
  std::string xml = std::string("<a:pPr ") + a_decl + " " + attrs + ">" + children + "</a:pPr>";
  auto parsed = package::parse_xml(ByteView(reinterpret_cast<const std::uint8_t*>(xml.data()), xml.size()));
  EXPECT_TRUE(parsed);
  return read_level_props(*parsed->document_element());
}

// Covers priority over document order: buNone beats buChar in either position, buAutoNum beats
// buChar, and an empty element stays unset.
TEST(LevelProps, BulletKindByPriorityNotOrder) {
  EXPECT_EQ(props_of("<a:buChar char=\"x\"/><a:buNone/>").bullet, BulletKind::none);
  EXPECT_EQ(props_of("<a:buNone/><a:buChar char=\"x\"/>").bullet, BulletKind::none);
  EXPECT_EQ(props_of("<a:buChar char=\"x\"/><a:buAutoNum type=\"arabicPeriod\"/>").bullet, BulletKind::auto_number);
  EXPECT_EQ(props_of("").bullet, BulletKind::unset);
}

// Each case is wrapped in a buAutoNum element. The cases exercise the scheme prefix and suffix
// split and every startAt path: clamping up (0 and -3 give 1), clamping down (70000 gives 32767),
// and unparsable text ("+" and "x") keeping the default of 1.
TEST(LevelProps, AutoNumberSchemesAndStart) {
  struct Case {
    std::string auto_num;
    model::ListMarker marker;
    NumberPunctuation punctuation;
    std::uint32_t start;
  } cases[] = {
      {R"(type="romanUcParenR" startAt="4")", model::ListMarker::upper_roman, NumberPunctuation::paren_right, 4},
      {R"(type="arabicPeriod")", model::ListMarker::decimal, NumberPunctuation::other, 1},
      {R"(type="alphaLcParenBoth")", model::ListMarker::lower_alpha, NumberPunctuation::paren_both, 1},
      {R"(type="arabicPlain")", model::ListMarker::decimal, NumberPunctuation::plain, 1},
      {R"(type="alphaUcPeriod" startAt="0")", model::ListMarker::upper_alpha, NumberPunctuation::other, 1},
      {R"(type="romanLcPeriod" startAt="-3")", model::ListMarker::lower_roman, NumberPunctuation::other, 1},
      {R"(type="arabicPeriod" startAt="+")", model::ListMarker::decimal, NumberPunctuation::other, 1},
      {R"(type="arabicPeriod" startAt="x")", model::ListMarker::decimal, NumberPunctuation::other, 1},
      {R"(type="arabicPeriod" startAt="70000")", model::ListMarker::decimal, NumberPunctuation::other, 32767},
  };
  // The scheme text is streamed into every check so that a failure names its case.
  for (const auto& c : cases) {
    LevelProps props = props_of("<a:buAutoNum " + c.auto_num + "/>");
    EXPECT_EQ(props.bullet, BulletKind::auto_number) << c.auto_num;
    EXPECT_EQ(props.marker, c.marker) << c.auto_num;
    EXPECT_EQ(props.punctuation, c.punctuation) << c.auto_num;
    EXPECT_EQ(props.start, c.start) << c.auto_num;
  }
}

// The master sets a character bullet plus bold and italic. The slide level sets no bullet and bold
// off, and leaves italic unset.
TEST(LevelProps, MergeKeepsInheritedFlagsUnlessSet) {
  LevelProps master = props_of(R"(<a:buChar char="x"/><a:defRPr b="1" i="1"/>)");
  LevelProps own = props_of(R"(<a:buNone/><a:defRPr b="false"/>)");
  LevelProps merged = merge_level_props(master, own);
  EXPECT_EQ(merged.bullet, BulletKind::none);   // an explicit "no bullet" hides the inherited one
  EXPECT_EQ(merged.flags.bold, Tri::off);       // b="false" hides an inherited bold
  EXPECT_EQ(merged.flags.italic, Tri::on);      // unset keeps the inherited value
  // Merging with default-constructed properties changes nothing, because the bullet and every flag
  // are unset.
  LevelProps unset_over = merge_level_props(master, LevelProps{});
  EXPECT_EQ(unset_over, master);
}

// The third check confirms that "on" counts as set for bold.
TEST(LevelProps, StrikeValues) {
  EXPECT_EQ(props_of(R"(<a:defRPr strike="dblStrike"/>)").flags.strike, Tri::on);
  EXPECT_EQ(props_of(R"(<a:defRPr strike="noStrike"/>)").flags.strike, Tri::off);
  EXPECT_EQ(props_of(R"(<a:defRPr b="on"/>)").flags.bold, Tri::on);
}

Placeholder entry(std::string type, std::optional<std::string> idx) { return Placeholder{{std::move(type), std::move(idx)}, {}}; }

// Traces: {"pic","1"} finds idx "1" at index 2 before any type is compared. {"pic", none} matches
// no type and takes the first non-title entry, "dt" at index 1. A title shape with no title entry
// gets null, not the body entry.
TEST(MatchPlaceholder, IdxThenTitleThenTypeThenFirstNonTitle) {
  std::vector<Placeholder> layout = {entry("title", std::nullopt), entry("dt", "10"), entry("body", "1")};
  EXPECT_EQ(match_placeholder(layout, {"body", "1"}), &layout[2]);
  EXPECT_EQ(match_placeholder(layout, {"pic", "1"}), &layout[2]);  // idx wins over type
  EXPECT_EQ(match_placeholder(layout, {"ctrTitle", std::nullopt}), &layout[0]);
  EXPECT_EQ(match_placeholder(layout, {"pic", std::nullopt}), &layout[1]);  // first non-title entry
  std::vector<Placeholder> no_title = {entry("body", std::nullopt)};
  EXPECT_EQ(match_placeholder(no_title, {"title", std::nullopt}), nullptr);
}

}  // namespace
}  // namespace ondrel::formats::pptx

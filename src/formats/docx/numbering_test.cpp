// Numbering definitions: level templates, start values, overrides and style links.

#include "formats/docx/numbering.h"

#include <gtest/gtest.h>

#include "formats/docx/test_package.h"
#include "package/xml.h"
#include "shared/core/bytes.h"
#include "shared/core/log.h"

namespace ondrel::formats::docx {
namespace {

using model::ListMarker;

package::XmlDocument parse(const std::string& root, const std::string& inner) {
  // Wraps inner in a w-prefixed root element that carries the namespace declaration from w_decl,
  // so test snippets can use w: names without declaring them.
  auto parsed = package::parse_xml(as_bytes("<w:" + root + " " + testing::w_decl + ">" + inner + "</w:" + root + ">"));
  EXPECT_TRUE(parsed);
  return std::move(*parsed);
}

TEST(DocxNumbering, LevelTextTemplates) {
  using Piece = std::variant<std::string, std::uint8_t>;
  // Each case lists the expected pieces: a string is literal text and a uint8 is a zero-based
  // level index, so "%9" gives 8.
  const std::pair<std::string, std::vector<Piece>> cases[] = {
      {"%1.", {std::uint8_t{0}, std::string(".")}},
      {"Chapter %1.%2", {std::string("Chapter "), std::uint8_t{0}, std::string("."), std::uint8_t{1}}},
      {"%%1", {std::string("%"), std::uint8_t{0}}},
      {"100%", {std::string("100%")}},
      {"%0%9", {std::string("%0"), std::uint8_t{8}}},
  };
  for (const auto& [text, pieces] : cases) EXPECT_EQ(parse_level_text(text).pieces, pieces) << text;
}

TEST(DocxNumbering, StartValues) {
  // "-3" clamps to 0; "99999999999" passes 2^31 − 1 and is clamped; the 20-digit value exceeds
  // 2^63 and is rejected like the malformed inputs.
  const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
      {"5", 5}, {"+7", 7}, {"-3", 0}, {"99999999999", 2'147'483'647}, {"abc", std::nullopt}, {"", std::nullopt},
      {"-", std::nullopt}, {"99999999999999999999", std::nullopt}};
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_level_start(text), expected) << text;
}

// Instance 1 uses A, whose numStyleLink goes to ListStyle; ListStyle's numId 7 belongs to instance
// 7, which uses B. Instance 1 therefore gets B's levels plus its own level-1 override.
TEST(DocxNumbering, LevelsOverridesAndLinks) {
  auto styles_doc = parse("styles",
                          R"(<w:style w:type="numbering" w:styleId="ListStyle"><w:pPr><w:numPr><w:numId w:val="7"/></w:numPr></w:pPr></w:style>)");
  DocxStyles styles = read_docx_styles(styles_doc.document_element());
  auto numbering = parse("numbering",
                         R"(<w:abstractNum w:abstractNumId="A"><w:numStyleLink w:val="ListStyle"/></w:abstractNum>)"
                         R"(<w:abstractNum w:abstractNumId="B">)"
                         R"(<w:lvl w:ilvl="0"><w:numFmt w:val="decimalZero"/><w:start w:val="abc"/><w:lvlText w:val="%1:"/></w:lvl>)"
                         R"(<w:lvl w:ilvl="1"><w:lvlText w:val="%2."/></w:lvl>)"
                         R"(<w:lvl w:ilvl="12"><w:numFmt w:val="upperRoman"/></w:lvl>)"
                         R"(<w:lvl w:ilvl="2"><w:numFmt w:val="none"/><w:lvlRestart w:val="0"/></w:lvl>)"
                         R"(<w:lvl w:ilvl="x"><w:numFmt w:val="upperLetter"/><w:isLgl/></w:lvl>)"
                         R"(</w:abstractNum>)"
                         R"(<w:num w:numId="7"><w:abstractNumId w:val="B"/></w:num>)"
                         R"(<w:num w:numId="1"><w:abstractNumId w:val="A"/>)"
                         R"(<w:lvlOverride w:ilvl="1"><w:lvl w:ilvl="1"><w:numFmt w:val="lowerRoman"/><w:start w:val="5"/></w:lvl>)"
                         R"(<w:startOverride w:val="10"/></w:lvlOverride></w:num>)"
                         R"(<w:num w:numId="2"><w:abstractNumId w:val="missing"/></w:num>)");
  log::ScopedCapture capture;
  NumberingDefinitions definitions = read_numbering(*numbering.document_element(), styles);
  ASSERT_TRUE(definitions.contains(1));
  ASSERT_TRUE(definitions.contains(7));
  EXPECT_FALSE(definitions.contains(2));
  // Only instance 2's missing abstract produces a warning; the dropped ilvl "12" and the
  // unreadable ilvl "x" add none.
  EXPECT_EQ(capture.warnings("ondrel::formats::docx::numbering").size(), 1u);

  const auto& linked = definitions.at(1).levels;
  // "x" falls back to level 0 and comes after ilvl 0, so upper_alpha and isLgl replace the
  // decimalZero level; its start is the default 1, not the unreadable "abc".
  EXPECT_EQ(linked[0].kind, ListMarker::upper_alpha);  // "x" overwrote level 0
  EXPECT_TRUE(linked[0].label.legal);
  EXPECT_EQ(linked[0].start, 1u);
  EXPECT_EQ(linked[1].kind, ListMarker::lower_roman);
  // The override's lvl sets start 5 and then startOverride sets 10.
  EXPECT_EQ(linked[1].start, 10u);
  EXPECT_EQ(linked[2].kind, std::nullopt);
  EXPECT_EQ(linked[2].restart, 0u);
  // B never defines level 3, so it keeps the default bullet kind.
  EXPECT_EQ(linked[3].kind, ListMarker::bullet);
  // Instance 7 level 1 has no numFmt, so it is a bullet and its "%2." text is not parsed.
  EXPECT_TRUE(definitions.at(7).levels[1].label.pieces.empty()) << "a bullet level ignores its text";
}

}  // namespace
}  // namespace ondrel::formats::docx

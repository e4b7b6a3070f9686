// On/off properties, run toggles and character-style chains.

#include "formats/docx/styles.h"

#include <gtest/gtest.h>

#include "formats/docx/test_package.h"
#include "package/xml.h"
#include "shared/core/bytes.h"

namespace ondrel::formats::docx {
namespace {

package::XmlDocument parse(const std::string& root, const std::string& inner) {
  // Wraps the inner markup in a root element carrying the w namespace declaration.
  auto parsed = package::parse_xml(as_bytes("<w:" + root + " " + testing::w_decl + ">" + inner + "</w:" + root + ">"));
  EXPECT_TRUE(parsed);
  return std::move(*parsed);
}

// The cases show that the off words are case-sensitive ("False" is on), that an empty val is on,
// and that an absent element is unset.
TEST(DocxStyles, OnOffValues) {
  const std::pair<std::string, OnOff> cases[] = {
      {"<w:b/>", OnOff::on},           {R"(<w:b w:val="false"/>)", OnOff::off}, {R"(<w:b w:val="False"/>)", OnOff::on},
      {R"(<w:b w:val=""/>)", OnOff::on}, {R"(<w:b w:val="0"/>)", OnOff::off},   {R"(<w:b val="none"/>)", OnOff::off},
      {"", OnOff::unset},
  };
  for (const auto& [inner, expected] : cases) {
    auto rpr = parse("rPr", inner);
    EXPECT_EQ(on_off_property(*rpr.document_element(), "b"), expected) << inner;
  }
}

// An on dstrike outweighs an off strike; an off strike alone gives off, and neither gives unset.
TEST(DocxStyles, StrikeCombinesBothProperties) {
  const std::pair<std::string, OnOff> cases[] = {
      {R"(<w:strike w:val="0"/><w:dstrike/>)", OnOff::on},
      {R"(<w:strike w:val="0"/>)", OnOff::off},
      {"", OnOff::unset},
  };
  for (const auto& [inner, expected] : cases) {
    auto rpr = parse("rPr", inner);
    EXPECT_EQ(read_run_toggles(*rpr.document_element()).strike, expected) << inner;
  }
}

// Toggles flip along a chain. "Twice" is bold over a bold "Base", so it resolves to not bold.
// "Once" sits on a "Plain" style that adds nothing, so it stays bold. An unknown id resolves
// successfully with nothing set. The second "Dup" replaces the first, so the italic is lost and
// bold comes from "Base".
TEST(DocxStyles, DefaultsAndCharacterStyleChains) {
  auto doc = parse("styles",
                   R"(<w:docDefaults><w:rPrDefault><w:rPr><w:b/><w:i w:val="0"/></w:rPr></w:rPrDefault></w:docDefaults>)"
                   R"(<w:style w:styleId="Base"><w:rPr><w:b/></w:rPr></w:style>)"
                   R"(<w:style w:styleId="Twice"><w:basedOn w:val="Base"/><w:rPr><w:b/></w:rPr></w:style>)"
                   R"(<w:style w:styleId="Once"><w:basedOn w:val="Plain"/><w:rPr><w:b/></w:rPr></w:style>)"
                   R"(<w:style w:styleId="Plain"/>)"
                   R"(<w:style w:styleId="Dup"><w:rPr><w:i/></w:rPr></w:style>)"
                   R"(<w:style w:styleId="Dup"><w:basedOn w:val="Base"/></w:style>)");
  DocxStyles styles = read_docx_styles(doc.document_element());
  EXPECT_TRUE(styles.default_style.bold);
  EXPECT_FALSE(styles.default_style.italic);
  EXPECT_FALSE(resolve_run_style(styles, "Twice")->bold);
  EXPECT_TRUE(resolve_run_style(styles, "Once")->bold);
  EXPECT_FALSE(resolve_run_style(styles, "Nowhere")->bold);
  auto dup = resolve_run_style(styles, "Dup");
  EXPECT_TRUE(dup->bold);
  EXPECT_FALSE(dup->italic);
  // A null root gives an empty table and an all-default style.
  DocxStyles empty = read_docx_styles(nullptr);
  EXPECT_TRUE(empty.styles.empty());
  EXPECT_EQ(empty.default_style, model::Style{});
}

}  // namespace
}  // namespace ondrel::formats::docx

/*
 * Checks the style-chain resolvers against small styles parts built from strings. The Styles
 * helper parses the markup and indexes each w:style by styleId with its basedOn target, and each
 * test then asks one resolver about one id. The cases pin down which style decides along a chain,
 * and that a decision stops the walk before a cycle further up is reached. They also cover how
 * bold and strike toggles, numbering ids, block styles and level slots are inherited.
 */
#include "shared/chain.h"

#include <gtest/gtest.h>

#include "package/xml.h"
#include "package/xml_query.h"
#include "shared/core/bytes.h"

namespace ondrel {
namespace {

constexpr std::string_view w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// Parses a styles part and indexes its styles the way the DOCX reader does.
struct Styles {
  explicit Styles(std::string body) {
    std::string xml = "<w:styles xmlns:w=\"" + std::string(w) + "\">" + body + "</w:styles>";
    auto parsed = package::parse_xml(as_bytes(xml));
    EXPECT_TRUE(parsed);
    // The table borrows element pointers into this document, so the parsed document is kept in the
    // same object for as long as the table is used.
    document.emplace(std::move(*parsed));
    for (const auto& node : document->document_element()->children) {
      const auto* style = node.element();
      // Text and other non-element children are skipped, as are styles without a styleId.
      if (!style) continue;
      auto id = package::attr(*style, w, "styleId");
      if (!id) continue;
      StyleEntry entry{style, std::nullopt};
      if (const auto* based = package::child(*style, w, "basedOn")) {
        if (auto val = package::attr(*based, w, "val")) entry.based_on = std::string(*val);
      }
      // emplace leaves an existing entry in place, so when a styleId repeats, the first style
      // wins.
      table.emplace(std::string(*id), entry);
    }
  }
  std::optional<package::XmlDocument> document;
  StyleTable table;
};

// An empty based_on writes no basedOn element, so the style starts a chain of its own.
std::string style(std::string id, std::string inner, std::string based_on = "") {
  std::string out = "<w:style w:styleId=\"" + id + "\">" + inner;
  if (!based_on.empty()) out += "<w:basedOn w:val=\"" + based_on + "\"/>";
  return out + "</w:style>";
}
std::string name(std::string n) { return "<w:name w:val=\"" + n + "\"/>"; }
std::string outline(std::string v) { return "<w:pPr><w:outlineLvl w:val=\"" + v + "\"/></w:pPr>"; }

// Folds both an unknown id and a decision of "no heading" into nullopt; an error result fails the
// test.
std::optional<std::uint8_t> level_of(const Styles& s, std::string_view id) {
  auto result = chain_heading_level(s.table, id);
  EXPECT_TRUE(result);
  if (!result || !*result) return std::nullopt;
  return (*result)->level;
}

// By name, 'h2' is expected at 2 and 'TITLE' at 1, and 'heading  3' with two spaces at 3, while
// 'Heading2' and 'heading 300' give nothing. 'titled' is expected at 1 although its outline level
// is 3, and 'translated' at 1 with outline level 0.
TEST(StyleChain, HeadingLevels) {
  Styles s(style("h2", name("Heading 2")) + style("t", name("TITLE")) + style("h3", name("heading  3")) +
           style("nospace", name("Heading2")) + style("big", name("heading 300")) +
           style("translated", name("Titre 1") + outline("0")) + style("child", "", "h2") +
           style("stop", outline("9"), "h2") + style("titled", name("Title") + outline("3")));
  EXPECT_EQ(level_of(s, "h2"), 2);
  EXPECT_EQ(level_of(s, "t"), 1);
  EXPECT_EQ(level_of(s, "h3"), 3);
  EXPECT_EQ(level_of(s, "nospace"), std::nullopt);
  EXPECT_EQ(level_of(s, "big"), std::nullopt);
  EXPECT_EQ(level_of(s, "translated"), 1);
  EXPECT_EQ(level_of(s, "child"), 2);
  // Outline level 9 on 'stop' is a decision of its own: it yields a HeadingDecision with no level
  // instead of inheriting 2 from h2.
  auto stop = chain_heading_level(s.table, "stop");
  ASSERT_TRUE(stop && *stop);
  EXPECT_FALSE((*stop)->level);
  EXPECT_EQ(level_of(s, "titled"), 1);
  auto missing = chain_heading_level(s.table, "nope");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

TEST(StyleChain, Cycles) {
  Styles s(style("A", "", "B") + style("B", "", "A") + style("self", "", "self") +
           style("decides", name("Heading 1"), "B"));
  auto cycle = chain_heading_level(s.table, "A");
  ASSERT_FALSE(cycle);
  EXPECT_EQ(cycle.error().message(), "malformed document: style inheritance cycle at A");
  auto self = chain_numbering(s.table, "self");
  ASSERT_FALSE(self);
  EXPECT_EQ(self.error().message(), "malformed document: style inheritance cycle at self");
  // 'decides' is based on the cycling B, yet succeeds because its own name decides before the walk
  // reaches the cycle.
  EXPECT_TRUE(chain_heading_level(s.table, "decides"));
}

TEST(StyleChain, ToggleFlipsAndNumbering) {
  Styles s(style("base", "<w:rPr><w:b/></w:rPr><w:pPr><w:numPr><w:numId w:val=\"+7\"/></w:numPr></w:pPr>") +
           style("child", "<w:rPr><w:b w:val=\"1\"/><w:strike w:val=\"off\"/><w:dstrike/></w:rPr>", "base") +
           style("zero", "<w:pPr><w:numPr><w:numId w:val=\"07\"/></w:numPr></w:pPr>") +
           style("neg", "<w:pPr><w:numPr><w:numId w:val=\"-1\"/></w:numPr></w:pPr>") +
           style("quote", name("Intense Quote"), "") + style("under", "", "quote"));
  RunToggles toggles;
  // child sets bold again over base, so bold flips twice and ends false; its strike is off, but
  // dstrike alone turns strike on.
  ASSERT_TRUE(chain_run_toggles(s.table, "child", toggles));
  EXPECT_FALSE(toggles.bold);
  EXPECT_TRUE(toggles.strike);
  // '+7' in base reaches child through the chain and reads as 7, as does '07' on its own; '-1'
  // gives no numbering id.
  EXPECT_EQ(*chain_numbering(s.table, "child"), 7u);
  EXPECT_EQ(*chain_numbering(s.table, "zero"), 7u);
  EXPECT_EQ(*chain_numbering(s.table, "neg"), std::nullopt);
  EXPECT_EQ(*chain_block_style(s.table, "under"), BlockStyle::quote);

  LevelStyleIds ids;
  ids[2] = "quote";
  // The chain from 'under' reaches 'quote', which sits in slot 2 of the level table.
  EXPECT_EQ(*chain_level_style_slot(s.table, "under", ids), 2);
  EXPECT_EQ(match_level_style_id(ids, "other"), std::nullopt);
}

}  // namespace
}  // namespace ondrel

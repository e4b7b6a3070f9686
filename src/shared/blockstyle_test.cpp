/*
 * Tests the quote and code style classifier, the grouping of styled paragraphs into block quotes
 * and code blocks, the removal of emphasis inside links, and the parsing of field instructions
 * into hyperlinks and tokens.
 */
#include "shared/blockstyle.h"

#include <gtest/gtest.h>

#include "shared/fields.h"

namespace ondrel {
namespace {

using model::Block;
using model::Inline;

std::vector<Inline> words(std::string text) { return {Inline::text(std::move(text))}; }

TEST(BlockStyles, ClassifiesExactNames) {
  EXPECT_EQ(classify_style_name("Preformatted_20_Text"), BlockStyle::code);
  EXPECT_EQ(classify_style_name("  Intense Quote "), BlockStyle::quote);
  // The name decodes to a lone space, which trims to nothing.
  EXPECT_EQ(classify_style_name("_20_"), BlockStyle::none);
  EXPECT_EQ(classify_style_name("Heading 1"), BlockStyle::none);
  EXPECT_EQ(classify_style_name("Quote Char"), BlockStyle::none);
  EXPECT_EQ(classify_style_name("HTML Preformatted"), BlockStyle::code);
}

TEST(BlockStyles, GroupsRuns) {
  BlockStyleGrouper grouper;
  std::vector<Block> out;
  grouper.push_styled_paragraph(BlockStyle::quote, words("a"), out);
  grouper.push_styled_paragraph(BlockStyle::quote, words("b"), out);
  // Switching to code emits the two-paragraph quote, while the code run stays pending until the
  // flush.
  grouper.push_styled_paragraph(BlockStyle::code, words("x"), out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].get_if<Block::BlockQuote>()->blocks.size(), 2u);
  grouper.flush_styled_run(out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1], Block::code_block("x"));
  EXPECT_TRUE(grouper.empty());
}

TEST(BlockStyles, CodeRunsTrimBlankEdgeLines) {
  BlockStyleGrouper grouper;
  std::vector<Block> out;
  // At flush the blank edge lines are cut, while the inner blank line and the spaces around b
  // stay.
  for (const char* line : {"", "a", "", "  b  ", " "}) grouper.push_styled_paragraph(BlockStyle::code, words(line), out);
  grouper.flush_styled_run(out);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], Block::code_block("a\n\n  b  "));

  // An all-blank code run emits nothing, so out keeps its single block.
  for (int i = 0; i < 5; ++i) grouper.push_styled_paragraph(BlockStyle::code, words(" "), out);
  grouper.flush_styled_run(out);
  EXPECT_EQ(out.size(), 1u);

  // A line break inside one code paragraph becomes a newline in the code text.
  std::vector<Inline> broken{Inline::text("a"), Inline::line_break(), Inline::text("b")};
  grouper.push_styled_paragraph(BlockStyle::code, std::move(broken), out);
  grouper.flush_styled_run(out);
  EXPECT_EQ(out.back(), Block::code_block("a\nb"));
}

TEST(BlockStyles, BlankQuoteParagraphsAreDropped) {
  BlockStyleGrouper grouper;
  std::vector<Block> out;
  grouper.push_styled_paragraph(BlockStyle::quote, words("  "), out);
  // An anchor alone counts as blank, so neither paragraph opens a quote.
  grouper.push_styled_paragraph(BlockStyle::quote, {Inline::anchor("a")}, out);
  grouper.flush_styled_run(out);
  EXPECT_TRUE(out.empty());
}

TEST(BlockStyles, ClearEmphasisReachesIntoLinks) {
  model::Style all{true, true, true, true};
  std::vector<Inline> content{Inline::text("t", all),
                              Inline::link({Inline::link({Inline::text("deep", all)}, {})}, {}),
                              Inline::math("x")};
  // Clears the first flag only, and this reaches the text two links deep.
  clear_emphasis(content, model::Style{true, false, false, false});
  model::Style expected{false, true, true, true};
  EXPECT_EQ(content[0].get_if<Inline::Text>()->style, expected);
  const auto& inner = content[1].get_if<Inline::Link>()->content[0].get_if<Inline::Link>()->content[0];
  EXPECT_EQ(inner.get_if<Inline::Text>()->style, expected);
  std::vector<Inline> code_only{Inline::text("c", all)};
  // A mask with only the fourth flag set clears nothing.
  clear_emphasis(code_only, model::Style{false, false, false, true});
  EXPECT_EQ(code_only[0].get_if<Inline::Text>()->style, all);
}

TEST(FieldInstructions, Hyperlinks) {
  using Kind = model::LinkTarget::Kind;
  auto link_of = [](std::string_view instruction, std::string result = "site") {
    return apply_field_instruction(instruction, {Inline::text(std::move(result))});
  };
  auto target_of = [&](std::string_view instruction) {
    auto out = link_of(instruction);
    EXPECT_EQ(out.size(), 1u);
    const auto* link = out[0].get_if<Inline::Link>();
    return link ? link->target : model::LinkTarget{Kind::relative, "<no link>"};
  };
  EXPECT_EQ(target_of("HYPERLINK \"my file.docx\""), (model::LinkTarget{Kind::relative, "my file.docx"}));
  EXPECT_EQ(target_of("HYPERLINK \"https://x.org\""), (model::LinkTarget{Kind::external, "https://x.org"}));
  // The keyword matches in any case, and a \l switch after a target is appended as a fragment.
  EXPECT_EQ(target_of("hyperlink page.html \\l sec2"), (model::LinkTarget{Kind::relative, "page.html#sec2"}));
  // A \l switch with no target gives an anchor link.
  EXPECT_EQ(target_of("HYPERLINK \\l sec2"), (model::LinkTarget{Kind::anchor, "sec2"}));
  // The \o switch takes its own argument, which is not taken for the target.
  EXPECT_EQ(target_of("HYPERLINK \\o tip page.html"), (model::LinkTarget{Kind::relative, "page.html"}));
  // A quoted target undoes doubled backslashes, while the unquoted one below keeps them.
  EXPECT_EQ(target_of("HYPERLINK \"C:\\\\dir\\\\a.doc\""), (model::LinkTarget{Kind::relative, "C:\\dir\\a.doc"}));
  EXPECT_EQ(target_of("HYPERLINK C:\\\\dir"), (model::LinkTarget{Kind::relative, "C:\\\\dir"}));

  // Other field types, a blank result, a keyword with extra letters and an empty instruction all
  // leave the result text unchanged.
  EXPECT_EQ(link_of("PAGEREF _Toc1 \\h"), std::vector<Inline>{Inline::text("site")});
  EXPECT_EQ(link_of("HYPERLINK x", "  "), std::vector<Inline>{Inline::text("  ")});
  EXPECT_EQ(link_of("HYPERLINKS x"), std::vector<Inline>{Inline::text("site")});
  EXPECT_EQ(link_of(""), std::vector<Inline>{Inline::text("site")});
}

TEST(FieldInstructions, Tokens) {
  // A switch takes one letter and the rest becomes a separate word. An escaped quote stays inside
  // the quoted word, and the lone trailing backslash ends as an empty word.
  auto tokens = tokenize_field_instruction("A \\lname \"q\\\"x\" \\");
  ASSERT_EQ(tokens.size(), 5u);
  EXPECT_EQ(tokens[1], FieldToken{FieldSwitch{'l'}});
  EXPECT_EQ(tokens[2], FieldToken{FieldWord{"name"}});
  EXPECT_EQ(tokens[3], FieldToken{FieldWord{"q\"x"}});
  EXPECT_EQ(tokens[4], FieldToken{FieldWord{""}});
}

}  // namespace
}  // namespace ondrel

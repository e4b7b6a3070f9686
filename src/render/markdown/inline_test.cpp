/*
 * Tests of inline rendering, mostly run through whole-document rendering so that block-level
 * trimming and the final newline are part of each expectation. Table-driven cases wrap the content
 * in one paragraph and compare the full output, and each case's name is printed when its row
 * fails. Other tests call the exported helpers directly: render_inlines per mode, code spans,
 * inline math, label escaping and edge_class. The anchor tests check heading and anchor slugs, the
 * alias map and the log records left by unresolved links.
 */
#include "render/markdown/inline.h"

#include <gtest/gtest.h>

#include "render/markdown/emphasis.h"
#include "render/markdown/render.h"
#include "render/markdown/render_test_util.h"
#include "shared/core/log.h"

namespace ondrel::render::markdown {
namespace {

using namespace testing;
using model::LinkTarget;

// Renders content as the only paragraph of a document, so results carry the block layer's
// paragraph trimming and trailing newline.
std::string paragraph(std::vector<Inline> content) {
  std::vector<Block> blocks;
  blocks.push_back(para(std::move(content)));
  return render_markdown(doc(std::move(blocks)));
}

// Shorthand that wraps content in a link whose LinkTarget has the given kind and value.
Inline link(std::vector<Inline> content, LinkTarget::Kind kind, std::string value) {
  return Inline::link(std::move(content), LinkTarget{kind, std::move(value)});
}

// The expectations pin several rules. Spans of one style merge across a lone space but not across
// other text. Edge spaces move outside the markers. A '[' is escaped only when a ']' follows
// somewhere later, even in a later run. An empty link target, an unusable image or an unknown note
// degrades to plain text or nothing. A '$' followed by a digit is left as it is.
TEST(RenderInlines, StyledRunsAndEscaping) {
  struct Case {
    const char* name;
    std::vector<Inline> content;
    std::string expected;
  };
  const auto ext = LinkTarget::Kind::external;
  const auto rel = LinkTarget::Kind::relative;
  std::vector<Case> cases = {
      {"same style merges", {bold("Hello "), bold("world")}, "**Hello world**"},
      {"space between spans absorbed", {bold("a"), text(" "), bold("b")}, "**a b**"},
      {"text between spans kept", {bold("a"), text(" x "), bold("b")}, "**a** x **b**"},
      {"edge space outside markers", {text("x"), bold(" word "), text("y")}, "x **word** y"},
      {"blank bold has no markers", {text("a"), bold("  "), text("b")}, "a  b"},
      {"bold italic", {styled("x", true, true)}, "***x***"},
      {"strike bold", {styled("x", true, false, true)}, "~~**x**~~"},
      {"strike bold italic", {styled("x", true, true, true)}, "~~***x***~~"},
      {"code wins over bold", {styled("c", true, false, false, true)}, "`c`"},
      {"code with backtick", {code("a`b")}, "``a`b``"},
      {"code starting with backtick", {code("`x")}, "`` `x ``"},
      {"bracket closed later", {text("[x]")}, "\\[x]"},
      {"bracket never closed", {text("x[")}, "x["},
      {"bracket closed by later run", {text("see ["), bold("b"), text("]")}, "see \\[**b**]"},
      {"relative link with space", {link({text("t")}, rel, "docs/a b.md")}, "[t](<docs/a b.md>)"},
      {"blank link text shows target", {link({text(" ")}, ext, "https://x.org/a_b")}, "[https://x.org/a_b](https://x.org/a_b)"},
      {"empty target is plain", {link({text("x")}, ext, "")}, "x"},
      {"brackets in link text", {link({text("a[b]")}, ext, "u")}, "[a\\[b\\]](u)"},
      {"asset image is alt text", {Inline::image("Figure 1", model::ImageSource::asset(0))}, "Figure 1"},
      {"asset image without alt", {text("a"), Inline::image("", model::ImageSource::unavailable())}, "a"},
      {"external image empty alt", {Inline::image("", model::ImageSource::external("http://x/i.png"))}, "![](http://x/i.png)"},
      {"adjacent images apart",
       {Inline::image("santa.wmf", model::ImageSource::asset(0)), Inline::image("tomcat.png", model::ImageSource::asset(1)),
        Inline::image("", model::ImageSource::unavailable()), Inline::image("cow.pict", model::ImageSource::unavailable()),
        Inline::image("x", model::ImageSource::external("u"))},
       "santa.wmf tomcat.png cow.pict ![x](u)"},
      {"checkbox then text", {Inline::checkbox(true), text("Done")}, "[x] Done"},
      {"checkbox then spaced text", {Inline::checkbox(true), text(" Done")}, "[x] Done"},
      {"checkbox at end", {text("a "), Inline::checkbox(false)}, "a [ ]"},
      {"inline math", {Inline::math("a$b")}, "$a\\$b$"},
      {"blank math", {text("a"), Inline::math("  ")}, "a"},
      {"unknown note", {text("a"), Inline::note_ref("nope")}, "a"},
      {"heading-like text", {text("# not a heading")}, "\\# not a heading"},
      {"price", {text("costs $5 and $6")}, "costs $5 and $6"},
  };
  // c.content is moved out, so each case is used once; the name streams into the failure message
  // to identify the row.
  for (auto& c : cases) EXPECT_EQ(paragraph(std::move(c.content)), c.expected + "\n") << c.name;
}

// Neighbouring styled texts with no space between them: every delimiter written must pair in
// a CommonMark reader (python/tests checks the same with one), so styles nest, and
// punctuation at an edge where a delimiter could not open or close loses the style instead.
TEST(RenderInlines, TouchingStyledTextsNestWithoutStrayDelimiters) {
  struct Case {
    const char* name;
    std::vector<Inline> content;
    std::string expected;
  };
  // styled takes text, bold and italic, then (as the first test's cases show) strike and code
  // flags.
  auto italic = [](std::string t) { return styled(std::move(t), false, true); };
  auto bold_italic = [](std::string t) { return styled(std::move(t), true, true); };
  // Worked case "period losing bold": the italic run covers both texts, so the bold delimiter
  // closes before the period and the italic one after it, giving ***bold italic**.*. In "digits
  // stay no list marker" the period loses its styles, and its backslash stops "7." from opening an
  // ordered list.
  std::vector<Case> cases = {
      {"period gaining bold", {italic("italic style"), bold_italic(".")}, "*italic style.*"},
      {"period losing bold", {bold_italic("bold italic"), italic(".")}, "***bold italic**.*"},
      {"bold inside italic", {italic("a"), bold_italic("b"), italic("c")}, "*a**b**c*"},
      {"bold then italic", {bold("a"), italic("b")}, "**a***b*"},
      {"italic reopened", {bold_italic("x"), bold("y"), bold_italic("z")}, "***x*y*****z***"},
      {"parentheses outside", {text("word"), italic("(aside)"), text("word")}, "word(*aside*)word"},
      {"quote mark outside", {italic("“quoted”"), text("word")}, "*“quoted*”word"},
      {"symbol after a letter", {bold("a"), italic("€"), text("b")}, "**a**€b"},
      {"strike inside bold", {text("a"), styled("bc", true, false, true)}, "a**b~~c~~**"},
      {"digits stay no list marker", {text("7"), bold_italic(".")}, "7\\."},
      {"separated spans unchanged", {bold_italic("a "), italic("b")}, "***a*** *b*"},
      {"colon after bold", {bold("Note"), text(": text")}, "**Note**: text"},
  };
  // The expected string gains "\n" because paragraph always renders through the full document
  // path.
  for (auto& c : cases) EXPECT_EQ(paragraph(std::move(c.content)), c.expected + "\n") << c.name;
}

// edge_class sorts a code point into space, punctuation, symbol or other. The ideographic space
// and full stop class like their ASCII counterparts, the euro sign is a symbol, and digits and
// ideographs are other. An empty string counts as space at its start.
TEST(RenderInlines, EdgeClassesOfCharacters) {
  EXPECT_EQ(edge_class(U' '), EdgeClass::space);
  EXPECT_EQ(edge_class(U'\u3000'), EdgeClass::space);
  EXPECT_EQ(edge_class(U'.'), EdgeClass::punctuation);
  EXPECT_EQ(edge_class(U'+'), EdgeClass::punctuation);
  EXPECT_EQ(edge_class(U'\u3002'), EdgeClass::punctuation);  // ideographic full stop
  EXPECT_EQ(edge_class(U'\u201D'), EdgeClass::punctuation);
  EXPECT_EQ(edge_class(U'\u20AC'), EdgeClass::symbol);
  EXPECT_EQ(edge_class(U'\u4E2D'), EdgeClass::other);
  EXPECT_EQ(edge_class(U'7'), EdgeClass::other);
  EXPECT_EQ(edge_class_at_end("ab\u3002"), EdgeClass::punctuation);
  EXPECT_EQ(edge_class_at_start(""), EdgeClass::space);
}

// One hard break, three outputs: backslash-newline in block mode, a single space in headings
// (which must stay on one line), and a bare newline in table cells.
TEST(RenderInlines, LineBreakPerMode) {
  RenderContext ctx;
  std::vector<Inline> content{text("a"), Inline::line_break(), text("b")};
  EXPECT_EQ(render_inlines(content, RenderMode::block, false, ctx), "a\\\nb");
  EXPECT_EQ(render_inlines(content, RenderMode::heading, false, ctx), "a b");
  EXPECT_EQ(render_inlines(content, RenderMode::table_cell, false, ctx), "a\nb");
}

// In table cells '|' is escaped inside code and math so it cannot end the cell. In block mode a
// newline in either becomes a space and a '$' in math gets a backslash. Labels are escaped as line
// starts only in block mode, so "1." stays as it is in a cell.
TEST(RenderInlines, CodeSpanAndMathInTableCells) {
  EXPECT_EQ(render_code_span("a|b", RenderMode::table_cell), "`a\\|b`");
  EXPECT_EQ(render_code_span("a\nb", RenderMode::block), "`a b`");
  EXPECT_EQ(render_inline_math("|x|", RenderMode::table_cell), "$\\|x\\|$");
  EXPECT_EQ(render_inline_math("a\n$", RenderMode::block), "$a \\$$");
  EXPECT_EQ(escape_plain_label("1.", RenderMode::block), "1\\.");
  EXPECT_EQ(escape_plain_label("1.", RenderMode::table_cell), "1.");
}

// Slugs come from heading text and are made unique in order: two "Intro" headings give intro and
// intro-1, and the standalone anchor "intro" then gets intro-2. "Ref_1" lowercases to ref_1. An
// anchor that no link targets writes no <a> tag, and a heading of only punctuation still renders.
TEST(Anchors, HeadingAndStandaloneAnchors) {
  const auto anchor = LinkTarget::Kind::anchor;
  std::vector<Block> blocks;
  blocks.push_back(Block::heading(1, {text("Intro")}, "h1"));
  blocks.push_back(Block::heading(1, {text("Intro")}, "h2"));
  blocks.push_back(para({link({text("one")}, anchor, "h1"), text(" "), link({text("two")}, anchor, "h2")}));
  blocks.push_back(para({Inline::anchor("intro"), text("target")}));
  blocks.push_back(para({link({text("three")}, anchor, "intro")}));
  blocks.push_back(para({Inline::anchor("Ref_1"), text("r "), link({text("four")}, anchor, "Ref_1")}));
  blocks.push_back(para({Inline::anchor("unlinked"), text("u")}));
  blocks.push_back(Block::heading(2, {text("!!!")}));
  EXPECT_EQ(render_markdown(doc(std::move(blocks))),
            "# Intro\n\n# Intro\n\n[one](#intro) [two](#intro-1)\n\n<a id=\"intro-2\"></a>target\n\n"
            "[three](#intro-2)\n\n<a id=\"ref_1\"></a>r [four](#ref_1)\n\nu\n\n## !!!\n");
}

// The link collapses to its rendered content, bold kept, and the capture must hold a record naming
// the missing id.
TEST(Anchors, UnresolvedInternalLinkIsPlainText) {
  log::ScopedCapture capture;
  auto out = paragraph({link({text("see "), bold("this")}, LinkTarget::Kind::anchor, "missing")});
  EXPECT_EQ(out, "see **this**\n");
  bool logged = false;
  for (const auto& r : capture.records()) logged = logged || r.message == "unresolved internal link target: missing";
  EXPECT_TRUE(logged);
}

// A heading without letters falls back to the slug "section", and its alias has emit false. A
// heading inside a note gets no alias at all.
TEST(Anchors, HeadingsWithoutLettersAndInNotes) {
  auto doc_with_note = doc({Block::heading(1, {text("?")}, "q"), para({link({text("x")}, LinkTarget::Kind::anchor, "q")})},
                           {model::Note{"n", model::NoteKind::footnote, {Block::heading(1, {text("Intro")}, "ni")}}});
  auto aliases = build_anchor_aliases(doc_with_note);
  EXPECT_EQ(aliases.at("q").slug, "section");
  EXPECT_FALSE(aliases.at("q").emit);
  EXPECT_FALSE(aliases.contains("ni"));
}

}  // namespace
}  // namespace ondrel::render::markdown

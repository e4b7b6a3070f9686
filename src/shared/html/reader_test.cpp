/*
 * Tests for converting HTML bodies into the document model. Each test passes markup, and sometimes
 * a style sheet, to test::convert. It then checks the result: the converted blocks, or the error
 * that stopped the conversion; the markdown rendered from those blocks; and `calls`, the ordered
 * list of anchor, link and image lookups the reader made. The cases cover white-space collapsing,
 * block structure, CSS-driven styling and hiding, anchors, links, images, MathML and deep nesting.
 */
#include <gtest/gtest.h>

#include "model/plain_text.h"
#include "shared/html/html_test_util.h"

namespace ondrel::html {
namespace {

using model::Block;
using model::Inline;
using test::convert;

// Only the first style flag is set. The heading test spells out the second flag as the one italic
// text keeps.
model::Style bold() { return {true, false, false, false}; }

TEST(HtmlText, WhiteSpaceCollapsesAcrossElementEdges) {
  // Leading white space in the paragraph is dropped and inner runs collapse to one space. The
  // space before " world" merges into the "Hello " already emitted, so the bold run starts at
  // "world". The space after </b> stays as its own unstyled text run.
  auto out = convert("<p>  Hello  <b> world</b> </p>");
  ASSERT_TRUE(out.blocks);
  ASSERT_EQ(out.blocks->size(), 1u);
  EXPECT_EQ(*out.blocks->front().get_if<Block::Paragraph>(),
            (Block::Paragraph{{Inline::text("Hello "), Inline::text("world", bold()), Inline::text(" ")}}));
}

TEST(HtmlText, ParagraphsAndContainers) {
  struct Case {
    const char* body;
    const char* markdown;
  };
  // Each body is converted on its own and compared as markdown. The first case shows that an empty
  // paragraph and a white-space-only paragraph both produce no output at all.
  const Case cases[] = {
      {"<p></p><p>  \n </p>", ""},
      // Block containers stay blocks of their own, with or without block children.
      {"<div>a</div>\n<div>b</div>", "a\n\nb\n"},
      {"<div>a</div><div>b</div>", "a\n\nb\n"},
      {"<div><p>a</p>b</div>", "a\n\nb\n"},
      {"x<section>y</section>z", "x\n\ny\n\nz\n"},
      {"<div class='stanza'><div>I knew nothing,<span>40</span></div>\n<div>Looking into</div></div>",
       "I knew nothing,40\n\nLooking into\n"},
      {"<dl><dt>Term</dt><dd>Its meaning.</dd><dt>Other</dt><dd>More.</dd></dl>",
       "Term\n\nIts meaning.\n\nOther\n\nMore.\n"},
      {"<p>a<br/>b</p>", "a\\\nb\n"},
      {"<p>x<span style='display:none'>hidden<a id='h'/></span>y</p>", "xy\n"},
      {"<head><title>T</title></head><script>s()</script><style>p{}</style><p>kept</p>", "kept\n"},
      {"<blockquote><p>q</p></blockquote><hr/>", "> q\n\n---\n"},
      {"<blockquote> </blockquote>", ""},
      {"<pre>  </pre><pre>  a\n    <code>b</code>\n</pre>", "```\n  a\n    b\n```\n"},
      {"<p><i>i</i> <s>s</s> <code>c</code> <b style='font-weight:normal'>n</b></p>", "*i* ~~s~~ `c` n\n"},
      {"<p style='font-style:italic'>a <em style='font-style: normal'>b</em></p>", "*a* b\n"},
  };
  for (const auto& c : cases) {
    auto out = convert(c.body);
    ASSERT_TRUE(out.blocks) << c.body;
    EXPECT_EQ(out.markdown(), c.markdown) << c.body;
  }
}

TEST(HtmlText, StyleSheetRulesApply) {
  // The second argument is a style sheet. The class rule makes the first paragraph bold, and
  // `display: none` on div.gone drops its content as an inline style would.
  auto out = convert("<p class='k'>bold</p><div class='gone'>x</div><p>plain</p>",
                     ".k { font-weight: bold } div.gone { display: none }");
  ASSERT_TRUE(out.blocks);
  EXPECT_EQ(out.markdown(), "**bold**\n\nplain\n");
}

TEST(HtmlAnchors, EmptyElementsKeepTheirAnchors) {
  // An empty element with a non-empty id still yields a paragraph holding only its anchor. An
  // empty h2 without an id yields nothing. An empty id on a paragraph adds no anchor. So four
  // elements give three blocks.
  auto out = convert("<p id='e'></p><h2 id='h'></h2><h2></h2><p id=''>x</p>");
  ASSERT_TRUE(out.blocks);
  ASSERT_EQ(out.blocks->size(), 3u);
  EXPECT_EQ(*(*out.blocks)[0].get_if<Block::Paragraph>(), (Block::Paragraph{{Inline::anchor("c#e")}}));
  EXPECT_EQ(*(*out.blocks)[1].get_if<Block::Paragraph>(), (Block::Paragraph{{Inline::anchor("c#h")}}));
  EXPECT_EQ(*(*out.blocks)[2].get_if<Block::Paragraph>(), (Block::Paragraph{{Inline::text("x")}}));
}

TEST(HtmlAnchors, HeadingCarriesItsIdAndDropsImpliedEmphasis) {
  // Bold on the heading, whether from its style or from <b>, is dropped inside the heading, while
  // italic on C is kept. The empty id on the h3 still gives the anchor "c#".
  auto out = convert("<h1 id='t' style='font-weight:bold'>A <b>B</b> <i>C</i></h1><h3 id=''>D</h3>");
  ASSERT_TRUE(out.blocks);
  ASSERT_EQ(out.blocks->size(), 2u);
  const auto& heading = *(*out.blocks)[0].get_if<Block::Heading>();
  EXPECT_EQ(heading.level, 1);
  EXPECT_EQ(heading.anchor, "c#t");
  EXPECT_EQ(heading.content, (std::vector<Inline>{Inline::text("A "), Inline::text("B"), Inline::text(" "),
                                                   Inline::text("C", {false, true, false, false})}));
  // An empty id still names the heading.
  EXPECT_EQ((*out.blocks)[1].get_if<Block::Heading>()->anchor, "c#");
}

TEST(HtmlLinks, TargetsContentAndCallOrder) {
  // Both the id and the name of the first link are reported as anchors, and both are reported
  // before its href. Only "#x" becomes a link, with an anchor target. The empty href and "none"
  // are still looked up, yet their text stays plain. A link without an href makes no call. The
  // leading space of " there" merges into "see ".
  auto out = convert("<p>see <a id='i' name='n' href='#x'> there</a>, <a href=''>plain</a> "
                     "<a href='none'>also plain</a> <a>no href</a></p>");
  ASSERT_TRUE(out.blocks);
  EXPECT_EQ(out.calls, (std::vector<std::string>{"anchor:i", "anchor:n", "link:#x", "link:", "link:none"}));
  const auto& content = out.blocks->front().get_if<Block::Paragraph>()->content;
  ASSERT_GE(content.size(), 4u);
  EXPECT_EQ(content[0], Inline::text("see "));
  EXPECT_EQ(content[3], Inline::link({Inline::text("there")}, {model::LinkTarget::Kind::anchor, "c#x"}));
  EXPECT_EQ(content[1], Inline::anchor("c#i"));
  EXPECT_EQ(content[2], Inline::anchor("c#n"));
  EXPECT_EQ(model::inlines_plain_text(content), "see there, plain also plain no href");
}

TEST(HtmlLinks, BlockContentJoinsWithLineBreaks) {
  // Blocks inside a link flatten into inline content, separated by line breaks. List items are
  // joined by a single space instead ("x y").
  auto out = convert("<a href='u'><p>one</p><h2>two</h2><ul><li>x</li><li>y</li></ul></a>");
  ASSERT_TRUE(out.blocks);
  const auto& link = *out.blocks->front().get_if<Block::Paragraph>()->content.front().get_if<Inline::Link>();
  EXPECT_EQ(link.content, (std::vector<Inline>{Inline::text("one"), Inline::line_break(), Inline::text("two"),
                                                Inline::line_break(), Inline::text("x y")}));
}

TEST(HtmlImages, SourcesAltTextAndErrors) {
  // An image whose source cannot be found is dropped when it has no alt text. With alt text it
  // stays as an unavailable image, and the alt text keeps its spaces. The SVG image's href is
  // resolved like a src. An <img/> without a src is still looked up with an empty source, but it
  // adds nothing to the content.
  auto out = convert("<p><img src='missing'/><img src='missing' alt=' two words '/><img src='u.png' alt='a'/>"
                     "<svg><image href='v.png'/></svg><img/></p>");
  ASSERT_TRUE(out.blocks);
  EXPECT_EQ(out.calls, (std::vector<std::string>{"image:missing", "image:missing", "image:u.png", "image:v.png", "image:"}));
  const auto& content = out.blocks->front().get_if<Block::Paragraph>()->content;
  ASSERT_EQ(content.size(), 3u);
  EXPECT_EQ(content[0], Inline::image(" two words ", model::ImageSource::unavailable()));
  EXPECT_EQ(content[1], Inline::image("a", model::ImageSource::external("u.png")));
  EXPECT_EQ(content[2], Inline::image("", model::ImageSource::external("v.png")));

  // A source that fails fails the whole conversion with ResourceLimit, even though an earlier
  // paragraph had already converted.
  auto failed = convert("<p>before</p><p><img src='fail'/></p>");
  ASSERT_FALSE(failed.blocks);
  EXPECT_TRUE(failed.blocks.error().is<ResourceLimit>());
  // A hidden image is never resolved.
  EXPECT_TRUE(convert("<img src='fail' style='display:none'/>").blocks);
}

TEST(HtmlMath, DisplayBlockOnlyForExactValue) {
  const char* mathml = "<mrow><mi>x</mi><mo>+</mo><mn>1</mn></mrow>";
  // Only display='block' splits the paragraph. The first block holds the "a " text, the block
  // formula comes next, and "b " continues in a third block. display='inline' stays inline.
  auto out = convert(std::string("a <math display='block'>") + mathml + "</math> b <math>" + mathml +
                     "</math><math display='inline'><mi>y</mi></math>");
  ASSERT_TRUE(out.blocks);
  ASSERT_EQ(out.blocks->size(), 3u);
  EXPECT_EQ((*out.blocks)[1], Block::math("x+1"));
  EXPECT_EQ((*out.blocks)[2].get_if<Block::Paragraph>()->content,
            (std::vector<Inline>{Inline::text("b "), Inline::math("x+1"), Inline::math("y")}));
  // Writers wrap display formulas in a paragraph: it stays a formula, also inside other text.
  auto wrapped = convert(std::string("<p><math display='block'>") + mathml + "</math></p><p>a<math display='block'>" +
                         mathml + "</math></p>");
  ASSERT_TRUE(wrapped.blocks);
  ASSERT_EQ(wrapped.blocks->size(), 2u);
  EXPECT_EQ((*wrapped.blocks)[0], Block::math("x+1"));
  EXPECT_EQ((*wrapped.blocks)[1].get_if<Block::Paragraph>()->content,
            (std::vector<Inline>{Inline::text("a"), Inline::line_break(), Inline::math("x+1")}));
  // The markup is converted (alttext is not consulted); a semantics element gives the
  // converter its TeX annotation.
  auto tex = convert("<math alttext='\\alpha'><mi>a</mi></math>"
                     "<math><semantics><mi>b</mi><annotation encoding='application/x-tex'>\\beta</annotation></semantics></math>");
  ASSERT_TRUE(tex.blocks);
  EXPECT_EQ(tex.blocks->front().get_if<Block::Paragraph>()->content,
            (std::vector<Inline>{Inline::math("a"), Inline::math("\\beta")}));
}

TEST(HtmlNesting, DeepTreesConvertWithoutExhaustingTheStack) {
  // As deep as the XML reader allows, through the element kinds that recurse the most.
  std::string links;
  // 120 link/span pairs make 240 nested elements. The table case nests 60 × 4 = 240 elements as
  // well.
  for (int i = 0; i < 120; ++i) links += "<a href='u'><span>";
  links += "x";
  for (int i = 0; i < 120; ++i) links += "</span></a>";
  std::string tables;
  for (int i = 0; i < 60; ++i) tables += "<table><tr><td><blockquote>";
  tables += "y";
  for (int i = 0; i < 60; ++i) tables += "</blockquote></td></tr></table>";
  for (const std::string& body : {links, tables}) {
    auto out = convert(body);
    ASSERT_TRUE(out.blocks);
    EXPECT_FALSE(out.blocks->empty());
  }
}

}  // namespace
}  // namespace ondrel::html

// Text bodies: paragraphs, headings with outline numbers, lists and their continuation,
// quote runs, and the inline layer (spaces, links, notes, bookmarks, frames, formulas).

#include <gtest/gtest.h>

#include "formats/odf/test_package.h"
#include "shared/core/log.h"

namespace ondrel::formats::odf {
namespace {

using namespace testing;

// Level 1 numbers as "1."; level 2 shows two levels, which gives nested labels such as "2.1." in
// the nested-labels case below.
const std::string decimal_list_style =
    R"(<text:list-style style:name="L1">)"
    R"(<text:list-level-style-number text:level="1" style:num-suffix="." style:num-format="1"/>)"
    R"(<text:list-level-style-number text:level="2" style:num-suffix="." style:num-format="1" text:display-levels="2"/>)"
    R"(</text:list-style>)";

// A list item holding one paragraph; attrs must begin with a space, as in the start-value cases.
std::string item(const std::string& text, const std::string& attrs = "") {
  return "<text:list-item" + attrs + ">" + p(text) + "</text:list-item>";
}

// Defaults to list style L1; passing "" gives an unstyled list, which renders as bullets.
std::string list(const std::string& items, const std::string& attrs = R"( text:style-name="L1")") {
  return "<text:list" + attrs + ">" + items + "</text:list>";
}

// Returns an empty Document when the read fails, after recording the failure, so the following
// ASSERTs on block counts stop the test instead of indexing into missing results.
model::Document read_text(const std::string& body, const std::string& automatic_styles = "") {
  auto document = read(OdfPackage{body, "text", automatic_styles});
  EXPECT_TRUE(document) << (document ? "" : document.error().message());
  return document ? std::move(*document) : model::Document{};
}

TEST(OdfText, ParagraphsAndInlineWhitespace) {
  struct Case {
    std::string body;
    std::string markdown;
  };
  // Each case checks one inline rule. A newline followed by indentation collapses to one space,
  // text:s with c repeats spaces, and a tab becomes a space. A line break becomes a backslash hard
  // break, annotations and tracked changes drop together with their text, and sequence fields keep
  // their shown text. sequence-decls between paragraphs adds nothing, and sections are unwrapped
  // into their paragraphs.
  const Case cases[] = {
      {p("a\n  b"), "a b\n"},
      {p("a<text:s/>b"), "a b\n"},
      {p("a<text:s text:c=\"3\"/>b"), "a   b\n"},
      {p("a<text:tab/>b"), "a b\n"},
      {p("a<text:line-break/>b"), "a\\\nb\n"},
      {p("a<office:annotation><text:p>comment</text:p></office:annotation>b"), "ab\n"},
      {p("a<text:tracked-changes><text:p>gone</text:p></text:tracked-changes>b"), "ab\n"},
      {p("see <text:sequence text:name=\"Figure\">3</text:sequence>"), "see 3\n"},
      {p("x") + "<text:sequence-decls/>" + p("y"), "x\n\ny\n"},
      {"<text:section>" + p("in section") + "</text:section>", "in section\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(markdown_of_text(c.body), c.markdown) << c.body;

  // text:s counts are capped, and spaces-only text stays one space.
  auto doc = read_text(p("a<text:s text:c=\"100\"/>b") + p("   "));
  ASSERT_EQ(doc.blocks.size(), 2u);
  const auto& runs = doc.blocks[0].get_if<model::Block::Paragraph>()->content;
  // Three runs: "a", the spaces from text:s, and "b"; c="100" yields only 20 spaces.
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1].get_if<model::Inline::Text>()->text, std::string(20, ' '));
  // A paragraph of three spaces keeps a single-space text run rather than becoming empty.
  EXPECT_EQ(doc.blocks[1], model::Block::paragraph({model::Inline::text(" ")}));
}

TEST(OdfText, EmphasisFromParagraphAndSpanStyles) {
  const std::string styles = paragraph_style("Bold", R"(fo:font-weight="bold")") +
                             paragraph_style("Plain", R"(fo:font-weight="normal")", "", "text") +
                             paragraph_style("Ital", R"(fo:font-style="italic")", "", "text") +
                             paragraph_style("Strike", R"(style:text-line-through-style="solid")", "", "text");
  // The paragraph style Bold makes its runs bold except the span whose Plain style sets weight
  // normal, so "a" and "c" are bold and "b" is not, with the spaces staying outside the markers.
  EXPECT_EQ(markdown_of_text(p("a <text:span text:style-name=\"Plain\">b</text:span> c", "Bold"), styles),
            "**a** b **c**\n");
  // Span styles of family text map italic to single asterisks and a solid line-through to double
  // tildes.
  EXPECT_EQ(markdown_of_text(p("<text:span text:style-name=\"Ital\">x</text:span> <text:span "
                               "text:style-name=\"Strike\">y</text:span>"),
                             styles),
            "*x* ~~y~~\n");
  // A heading's own bold style is not emphasis of its words.
  EXPECT_EQ(markdown_of_text(R"(<text:h text:style-name="Bold" text:outline-level="2">Title</text:h>)", styles),
            "## Title\n");
}

TEST(OdfText, LinksAndBookmarks) {
  struct Case {
    std::string body;
    std::string markdown;
  };
  // Absolute and relative hrefs become links. "#|outline" has an empty name and keeps only its
  // text. A link whose text is a single space becomes a plain space between a and b, and a link
  // without xlink:href keeps its text.
  const Case cases[] = {
      {p(R"(<text:a xlink:href="https://example.com/">site</text:a>)"), "[site](https://example.com/)\n"},
      {p(R"(<text:a xlink:href="../other.odt">rel</text:a>)"), "[rel](../other.odt)\n"},
      {p(R"(<text:a xlink:href="#|outline">none</text:a>)"), "none\n"},
      {p(R"(a<text:a xlink:href="https://example.com/"> </text:a>b)"), "a b\n"},
      {p(R"(<text:a>no href</text:a>)"), "no href\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(markdown_of_text(c.body), c.markdown) << c.body;

  auto doc = read_text(p(R"(<text:a xlink:href="#Figure%201|sequence">fig</text:a>)") +
                       p(R"(<text:bookmark text:name="here"/>x<text:bookmark-start text:name="r"/>y<text:bookmark-end text:name="r"/>)"));
  const auto* link = doc.blocks[0].get_if<model::Block::Paragraph>()->content[0].get_if<model::Inline::Link>();
  ASSERT_NE(link, nullptr);
  // The target "#Figure%201|sequence" is percent-decoded and loses its "|sequence" part, giving an
  // anchor target named "Figure 1".
  EXPECT_EQ(link->target, (model::LinkTarget{model::LinkTarget::Kind::anchor, "Figure 1"}));
  const auto& marks = doc.blocks[1].get_if<model::Block::Paragraph>()->content;
  // Four inlines: anchor "here", "x", anchor "r", "y". text:bookmark and bookmark-start each
  // become an anchor, and bookmark-end adds nothing.
  ASSERT_EQ(marks.size(), 4u);
  EXPECT_EQ(marks[0], model::Inline::anchor("here"));
  EXPECT_EQ(marks[2], model::Inline::anchor("r"));
}

TEST(OdfText, NotesGetIdsAndKinds) {
  auto doc = read_text(p(R"(a<text:note text:note-class="footnote"><text:note-citation>1</text:note-citation>)"
                         R"(<text:note-body><text:p>first</text:p><text:list><text:list-item><text:p>li</text:p>)"
                         R"(</text:list-item></text:list></text:note-body></text:note>)"
                         R"(b<text:note text:id="ftn7" text:note-class="endnote"><text:note-body><text:p>second</text:p>)"
                         R"(</text:note-body></text:note>)"
                         R"(<text:note><text:note-citation>3</text:note-citation></text:note>)"));
  // Three notes in source order, counting the third, which has a citation but no body.
  ASSERT_EQ(doc.notes.size(), 3u);
  // A note without text:id gets "odt" plus its index among all notes, so the third is odt2 even
  // though the second used its own id.
  EXPECT_EQ(doc.notes[0].id, "odt0");
  EXPECT_EQ(doc.notes[0].kind, model::NoteKind::footnote);
  // The note body keeps both its paragraph and its list as separate blocks.
  EXPECT_EQ(doc.notes[0].blocks.size(), 2u);
  EXPECT_EQ(doc.notes[1].id, "ftn7");
  EXPECT_EQ(doc.notes[1].kind, model::NoteKind::endnote);
  EXPECT_EQ(doc.notes[2].id, "odt2");
  EXPECT_TRUE(doc.notes[2].blocks.empty());
  const auto& content = doc.blocks[0].get_if<model::Block::Paragraph>()->content;
  // The content reads "a", reference, "b", reference, reference, with each reference where its
  // note stood.
  EXPECT_EQ(content[1], model::Inline::note_ref("odt0"));
  EXPECT_EQ(content[3], model::Inline::note_ref("ftn7"));
  std::string md = render::markdown::render_markdown(doc);
  // The renderer numbers references in order of appearance, so odt0 and ftn7 print as [^1] and
  // [^2].
  EXPECT_NE(md.find("a[^1]b[^2]"), std::string::npos) << md;
  EXPECT_NE(md.find("first"), std::string::npos) << md;
}

TEST(OdfText, HeadingsCarryOutlineNumbers) {
  const std::string outline =
      R"(<text:outline-style style:name="Outline">)"
      R"(<text:outline-level-style text:level="1" style:num-format="1" style:num-suffix="."/>)"
      R"(<text:outline-level-style text:level="2" style:num-format="1" style:num-suffix="." text:display-levels="2"/>)"
      R"(<text:outline-level-style text:level="3" style:num-format=""/>)"
      R"(</text:outline-style>)";
  // Builds a text:h with the given outline level; attrs must start with a space.
  auto h = [](int level, const std::string& text, const std::string& attrs = "") {
    return "<text:h text:outline-level=\"" + std::to_string(level) + "\"" + attrs + ">" + text + "</text:h>";
  };
  // Numbers count per level and reset under a higher heading: A is 1, B and C are 1.1 and 1.2, D
  // is 2. Level 3 has an empty num-format and gets no number. The empty heading is dropped without
  // taking a number and list header F stays unnumbered, so G is 3. restart-numbering sets H back
  // to 1, and start-value 7 makes I 1.7.
  OdfPackage package{h(1, "A") + h(2, "B") + h(2, "C") + h(1, "D") + h(2, "E") + h(3, "bullet level") +
                         h(1, "") + h(1, "F", R"( text:is-list-header="true")") + h(1, "G") +
                         h(1, "H", R"( text:restart-numbering="true")") + h(2, "I", R"( text:start-value="7")"),
                     "text", "", outline};
  EXPECT_EQ(markdown(package),
            "# 1. A\n\n## 1.1. B\n\n## 1.2. C\n\n# 2. D\n\n## 2.1. E\n\n### bullet level\n\n# F\n\n# 3. G\n\n"
            "# 1. H\n\n## 1.7. I\n");
  // The anchor is the text without its number, so "#A|outline" links reach it.
  auto doc = read(package);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->blocks[0].get_if<model::Block::Heading>()->anchor, "A");
  // Without an outline style headings are not numbered; a missing level is 1.
  EXPECT_EQ(markdown_of_text("<text:h>T</text:h>" + h(300, "U")), "# T\n\n# U\n");
}

TEST(OdfText, NumberedListsContinueAndRestart) {
  struct Case {
    const char* name;
    std::string body;
    std::string markdown;
  };
  // Adjacent lists are separated by "<!-- -->" and restart at 1 unless continue-numbering is set
  // or continue-list names an earlier xml:id. That link skips the list in between, so b is 2, and
  // an unknown id starts at 1. A list header splits the list, but c continues as 3. A mid-list
  // start-value splits it and restarts at 7, and "+4" on the first item starts at 4. Nested items
  // render as bullets carrying "2.1."-style labels.
  const Case cases[] = {
      {"restart", list(item("a") + item("b")) + list(item("c")), "1. a\n2. b\n\n<!-- -->\n\n1. c\n"},
      {"continue numbering", list(item("a") + item("b")) + list(item("c"), R"( text:style-name="L1" text:continue-numbering="true")"),
       "1. a\n2. b\n\n<!-- -->\n\n3. c\n"},
      {"continue by id",
       list(item("a"), R"( text:style-name="L1" xml:id="list1")") + list(item("x")) +
           list(item("b"), R"( text:style-name="L1" text:continue-list="list1")"),
       "1. a\n\n<!-- -->\n\n1. x\n\n<!-- -->\n\n2. b\n"},
      {"unknown id", list(item("a"), R"( text:style-name="L1" text:continue-list="nope")"), "1. a\n"},
      {"header splits", list(item("a") + item("b") + "<text:list-header>" + p("head") + "</text:list-header>" + item("c")),
       "1. a\n2. b\n\nhead\n\n3. c\n"},
      {"start value", list(item("a") + item("b") + item("c", R"( text:start-value="7")")),
       "1. a\n2. b\n\n<!-- -->\n\n7. c\n"},
      {"start value first", list(item("a", R"( text:start-value="+4")") + item("b")), "4. a\n5. b\n"},
      {"nested labels", list(item("a") + "<text:list-item>" + p("b") + list(item("b1") + item("b2"), "") + "</text:list-item>"),
       "1. a\n\n2. b\n\n   - 2.1. b1\n   - 2.2. b2\n"},
      {"no style is bullets", list(item("a") + item("b"), ""), "- a\n- b\n"},
  };
  // Every case reads with decimal_list_style as automatic styles, so the default style name L1
  // resolves.
  for (const auto& c : cases) EXPECT_EQ(markdown_of_text(c.body, decimal_list_style), c.markdown) << c.name;
}

TEST(OdfText, ListLabelsFromPrefixesAndSuffixes) {
  const std::string styles =
      R"(<text:list-style style:name="P">)"
      R"x(<text:list-level-style-number text:level="1" style:num-prefix="(" style:num-suffix=")" style:num-format="1"/>)x"
      R"(</text:list-style><text:list-style style:name="N">)"
      R"(<text:list-level-style-number text:level="1" style:num-format="1"/></text:list-style>)"
      R"(<text:list-style style:name="B"><text:list-level-style-bullet text:level="1" text:bullet-char="•"/></text:list-style>)";
  // Collects each item's marker_label from the first block, which must be a list block.
  auto labels = [&](const std::string& style) {
    auto doc = read_text(list(item("a") + item("b"), " text:style-name=\"" + style + "\""), styles);
    std::vector<std::optional<std::string>> out;
    for (const auto& it : doc.blocks.at(0).get_if<model::Block::ListBlock>()->list.items) out.push_back(it.marker_label);
    return out;
  };
  using Labels = std::vector<std::optional<std::string>>;
  // Prefix and suffix wrap the number, style N has neither and gives bare numbers, and the bullet
  // style gives no label at all.
  EXPECT_EQ(labels("P"), (Labels{"(1)", "(2)"}));
  EXPECT_EQ(labels("N"), (Labels{"1", "2"}));
  EXPECT_EQ(labels("B"), (Labels{std::nullopt, std::nullopt}));
}

TEST(OdfText, QuoteAndCodeStylesGroupParagraphs) {
  const std::string styles = R"(<style:style style:name="Quotations" style:family="paragraph"/>)"
                             R"(<style:style style:name="P9" style:family="paragraph" style:parent-style-name="Quotations"/>)"
                             R"(<style:style style:name="Preformatted_20_Text" style:display-name="Preformatted Text" style:family="paragraph"/>)";
  // P9 inherits Quotations through its parent, so a and b form one quote with a blank quoted line
  // between them; the heading ends that run, and c starts a new quote.
  EXPECT_EQ(markdown_of_text(p("a", "Quotations") + p("b", "P9") + "<text:h>H</text:h>" + p("c", "Quotations"), styles),
            "> a\n>\n> b\n\n# H\n\n> c\n");
}

TEST(OdfText, FramesImagesAndFormulas) {
  OdfPackage package;
  package.body =
      p(R"(before<draw:frame><draw:image xlink:href="Pictures/a.png"/><svg:title> Logo </svg:title></draw:frame>after)") +
      p(R"(<draw:frame><draw:image xlink:href="Pictures/a.png"/></draw:frame>)") +
      p(R"(<draw:frame><draw:image xlink:href="https://example.com/x.png"/></draw:frame>)") +
      p(R"(<draw:frame><draw:image xlink:href="Pictures/missing.png"/><svg:desc>gone</svg:desc></draw:frame>)") +
      p(R"(<draw:frame><draw:image xlink:href="Pictures/missing.png"/></draw:frame>)") +
      p(R"(<draw:frame><draw:object xlink:href="./Object 1"/><draw:image xlink:href="Pictures/a.png"/></draw:frame>)") +
      p(R"(f <draw:frame><draw:object><math:math><math:msup><math:mi>x</math:mi><math:mn>2</math:mn></math:msup></math:math></draw:object></draw:frame>)") +
      p(R"(<draw:frame><draw:object xlink:href="./Chart 1"/><draw:image xlink:href="Pictures/b.png"/></draw:frame>)") +
      p(R"(text <draw:frame><draw:text-box><text:p>boxed</text:p></draw:text-box></draw:frame>more)") +
      p(R"(<draw:frame><draw:object xlink:href="Object 1/"/></draw:frame>)");
  package.extra["Pictures/a.png"] = "PNGDATA";
  package.extra["Pictures/b.png"] = "CHART";
  package.extra["Object 1/content.xml"] =
      R"(<math xmlns="http://www.w3.org/1998/Math/MathML"><semantics><mfrac><mi>a</mi><mi>b</mi></mfrac>)"
      R"(<annotation encoding="StarMath 5.0">a over b</annotation></semantics></math>)";
  package.extra["Chart 1/content.xml"] = R"(<office:document-content )" + odf_decl + "/>";

  log::ScopedCapture capture;
  auto doc = read(package);
  ASSERT_TRUE(doc) << doc.error().message();
  // Only two assets: a.png, shared by every frame that shows it, and b.png from the chart's
  // fallback image; the external and missing pictures add none.
  ASSERT_EQ(doc->assets.size(), 2u);
  EXPECT_EQ(doc->assets[0].origin_part, "Pictures/a.png");
  EXPECT_EQ(doc->assets[0].media_type, "image/png");
  auto content = [&](std::size_t i) { return doc->blocks.at(i).get_if<model::Block::Paragraph>()->content; };
  // The title's surrounding spaces are trimmed for the alt text, and the image follows the
  // "before" run.
  EXPECT_EQ(content(0)[1], model::Inline::image("Logo", model::ImageSource::asset(0)));
  EXPECT_EQ(content(1)[0], model::Inline::image("", model::ImageSource::asset(0)));  // same part, same asset
  // An absolute URL is kept as an external image source instead of becoming an asset.
  EXPECT_EQ(content(2)[0], model::Inline::image("", model::ImageSource::external("https://example.com/x.png")));
  // A missing picture part gives an unavailable image with svg:desc as alt text; without a title
  // or description, the frame at index 4 yields nothing.
  EXPECT_EQ(content(3)[0], model::Inline::image("gone", model::ImageSource::unavailable()));
  EXPECT_TRUE(content(4).empty());
  // The object's MathML content renders as a formula, with mfrac turned into \frac, and the
  // frame's fallback image is not used.
  EXPECT_EQ(content(5)[0], model::Inline::math("\\frac{a}{b}"));
  // Inline MathML inside draw:object converts msup to x^{2}; the formula is the second inline,
  // after "f ".
  EXPECT_EQ(content(6)[1], model::Inline::math("x^{2}"));
  // The chart object yields no formula, so its fallback image b.png becomes the second asset.
  EXPECT_EQ(content(7)[0], model::Inline::image("", model::ImageSource::asset(1)));
  // The text box's blocks follow their paragraph.
  EXPECT_EQ(doc->blocks.at(8), model::Block::paragraph({model::Inline::text("text "), model::Inline::text("more")}));
  EXPECT_EQ(doc->blocks.at(9), model::Block::paragraph({model::Inline::text("boxed")}));
  // A second frame showing the same object part gets the same formula.
  EXPECT_EQ(content(10), std::vector<model::Inline>{model::Inline::math("\\frac{a}{b}")});
  EXPECT_EQ(capture.warnings("ondrel::formats::odf::text").size(), 2u);
}

TEST(OdfText, ImageReferencesCannotLeaveThePackage) {
  OdfPackage package;
  package.body = p(R"(<draw:frame><draw:image xlink:href="Pictures/%2e%2e/x.png"/><svg:title>t</svg:title></draw:frame>)");
  log::ScopedCapture capture;
  auto doc = read(package);
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->assets.empty());
  EXPECT_EQ(doc->blocks[0], model::Block::paragraph({model::Inline::image("t", model::ImageSource::unavailable())}));
  ASSERT_EQ(capture.warnings().size(), 1u);
  EXPECT_NE(capture.warnings()[0].message.find("skipping unresolvable image reference"), std::string::npos);
}

}  // namespace
}  // namespace ondrel::formats::odf

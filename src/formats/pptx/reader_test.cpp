// The PPTX reader end to end: small decks built in the test, compared as Markdown.

#include <gtest/gtest.h>

#include "formats/pptx/pptx.h"
#include "formats/pptx/test_deck.h"
#include "ole/ole_builder.h"
#include "render/markdown/render.h"

namespace ondrel::formats::pptx {
namespace {

using namespace testing;

// Each test builds a deck with TestDeck, runs read_pptx on the packaged bytes and checks either
// the rendered Markdown or the document model's blocks, tables and assets. The helper strings
// below produce placeholder attributes and paragraph properties that the shape and para builders
// splice into slide XML, so a case states only the text and list settings it cares about; title_ph
// is the attribute text of a title placeholder. markdown_of turns a read failure into a recorded
// failure plus an empty string, which then also fails the comparison. The Failures test covers the
// Malformed, unreadable-deck and Encrypted errors.
const std::string title_ph = R"(type="title")";
const std::string bullet = R"(<a:pPr><a:buChar char="•"/></a:pPr>)";
// Paragraph properties for a character bullet at the given zero-based level; the plain bullet
// string omits lvl, which the reader takes as level 0.
std::string bullet_at(int level) { return "<a:pPr lvl=\"" + std::to_string(level) + "\"><a:buChar char=\"•\"/></a:pPr>"; }
// Auto-numbered paragraph properties; an empty start leaves out startAt, so the reader's default
// start applies. For example numbered("alphaLcParenR", 0, "3") yields lvl="0" with
// type="alphaLcParenR" startAt="3".
std::string numbered(const std::string& scheme, int level = 0, const std::string& start = "") {
  return "<a:pPr lvl=\"" + std::to_string(level) + "\"><a:buAutoNum type=\"" + scheme + "\"" +
         (start.empty() ? "" : " startAt=\"" + start + "\"") + "/></a:pPr>";
}

// Checks the read result before dereferencing it: on error the message is recorded and the empty
// string makes the caller's comparison fail too.
std::string markdown_of(const TestDeck& deck) {
  auto bytes = deck.build();
  auto document = read_pptx(bytes);
  EXPECT_TRUE(document) << document.error().message();
  if (!document) return "";
  return render::markdown::render_markdown(*document);
}

// One table-driven case; name is streamed with a failing comparison to identify it.
struct DeckCase {
  const char* name;
  TestDeck deck;
  std::string expected;
};

TEST(PptxReader, SlidesToMarkdown) {
  // Each deck is written positionally as {slides, layout_tree, master_tree, master_styles}, so the
  // third case's titleStyle is the master styles: the title inherits bold, which is not repeated,
  // while the run's own italic becomes emphasis. In the numbering case 2.1 and 3.1 both print 1
  // because returning to level 0 for item 3 clears level 1's started flag, while level 0 keeps
  // counting from 2.
  const DeckCase cases[] = {
      {"title heading then body list with a nested level",
       {{{shape(title_ph, para("Results")) +
          shape("idx=\"1\"", para("one", bullet_at(0)) + para("one.a", bullet_at(1)) + para("one.b", bullet_at(1)) +
                                 para("two", bullet_at(0)))}}},
       "## Results\n\n- one\n\n  - one.a\n  - one.b\n\n- two\n"},
      {"title of two paragraphs, blank title dropped",
       {{{shape(title_ph, para("First") + para("Second")) + shape(title_ph, para("   "))}}},
       "## First Second\n"},
      {"title style bold is not repeated as emphasis; an own italic stays",
       {{{shape(title_ph, para("Plain") + para("Slanted", "", R"(<a:rPr i="1"/>)"))}},
        "",
        "",
        R"(<p:titleStyle><a:lvl1pPr><a:defRPr b="1"/></a:lvl1pPr></p:titleStyle>)"},
       "## Plain *Slanted*\n"},
      {"auto numbering from startAt with ParenR labels",
       {{{shape("", para("c", numbered("alphaLcParenR", 0, "3")) + para("d", numbered("alphaLcParenR")) +
                        para("e", numbered("alphaLcParenR")))}}},
       "- c) c\n- d) d\n- e) e\n"},
      {"a shallower item continues its level; a deeper list restarts",
       {{{shape("", para("1", numbered("arabicPeriod")) + para("2", numbered("arabicPeriod")) +
                        para("2.1", numbered("arabicPeriod", 1)) + para("3", numbered("arabicPeriod")) +
                        para("3.1", numbered("arabicPeriod", 1)))}}},
       "1. 1\n\n2. 2\n\n   1. 2.1\n\n3. 3\n\n   1. 3.1\n"},
      {"date, footer and slide number placeholders give nothing",
       {{{shape("type=\"dt\"", para("2024")) + shape("type=\"ftr\"", para("footer")) +
          shape("type=\"sldNum\"", para("7")) + shape("type=\"hdr\"", para("header kept"))}}},
       "header kept\n"},
      {"group shapes come out in document order",
       {{{shape("", para("before")) + "<p:grpSp><p:grpSpPr/>" + shape("", para("inside")) + "</p:grpSp>" +
          shape("", para("after"))}}},
       "before\n\ninside\n\nafter\n"},
      {"alternate content takes the choice it understands, else the fallback",
       {{{R"(<mc:AlternateContent><mc:Choice Requires="a14">)" + shape("", para("choice")) +
          R"(</mc:Choice><mc:Fallback>)" + shape("", para("fallback one")) + "</mc:Fallback></mc:AlternateContent>" +
          R"(<mc:AlternateContent xmlns:x9="urn:unknown"><mc:Choice Requires="x9">)" + shape("", para("unknown")) +
          R"(</mc:Choice><mc:Fallback>)" + shape("", para("fallback two")) + "</mc:Fallback></mc:AlternateContent>"}}},
       "choice\n\nfallback two\n"},
      {"a missing picture keeps its description; without one it is dropped",
       {{{R"(<p:pic><p:nvPicPr><p:cNvPr id="3" name="p" descr="Logo"/></p:nvPicPr><p:blipFill><a:blip r:embed="rIdGone"/></p:blipFill></p:pic>)"
          R"(<p:pic><p:nvPicPr><p:cNvPr id="4" name="q"/></p:nvPicPr><p:blipFill><a:blip r:embed="rIdGone"/></p:blipFill></p:pic>)"}}},
       "Logo\n"},
  };
  // In the alternate-content case a14 is among the namespaces the reader understands, so its
  // Choice wins, while x9 is bound to an unknown namespace and the Fallback is used. In the
  // picture case rIdGone has no relationship, so only the picture with a descr survives.
  for (const auto& c : cases) EXPECT_EQ(markdown_of(c.deck), c.expected) << c.name;
}

// The blank paragraph flushes the pending list, and the second shape is a separate text body with
// its own list id, so a, b and c land in three list blocks of one item each.
TEST(PptxReader, BlankParagraphsAndSeparateTextBoxesEndLists) {
  TestDeck deck{{{shape("", para("a", bullet) + para(" ") + para("b", bullet)) + shape("", para("c", bullet))}}};
  auto document = read_pptx(deck.build());
  ASSERT_TRUE(document);
  ASSERT_EQ(document->blocks.size(), 3u);
  for (const auto& block : document->blocks) {
    const auto* list = block.get_if<model::Block::ListBlock>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->list.items.size(), 1u);
  }
}

TEST(PptxReader, NotesBecomeABlockQuoteWithoutSlideNumbers) {
  // TestSlide fields are {tree, rels, notes}. The notes' slide image and slide number placeholders
  // are dropped, while the body placeholder and the plain text box form the quote; the second
  // slide's notes hold only a slide number, so that slide gets no quote.
  TestDeck deck{{{shape(title_ph, para("Slide")),
                  "",
                  shape("type=\"sldImg\"", para("image")) + shape("type=\"sldNum\"", para("1")) +
                      shape("type=\"body\"", para("Say this")) + shape("", para("A text box"))},
                 {shape("", para("Second")), "", shape("type=\"sldNum\"", para("2"))}}};
  EXPECT_EQ(markdown_of(deck), "## Slide\n\n> Say this\n>\n> A text box\n\nSecond\n");
}

TEST(PptxReader, LinksToSlidesBecomeAnchors) {
  const std::string link = R"(<a:p><a:r><a:rPr><a:hlinkClick r:id="rIdJ"/></a:rPr><a:t>jump</a:t></a:r></a:p>)";
  const std::string web = R"(<a:p><a:r><a:rPr><a:hlinkClick r:id="rIdW"/></a:rPr><a:t>web</a:t></a:r></a:p>)";
  const std::string outside = R"(<a:p><a:r><a:rPr><a:hlinkClick r:id="rIdX"/></a:rPr><a:t>gone</a:t></a:r></a:p>)";
  // rIdJ resolves from ppt/slides/slide1.xml to slide3.xml, a listed slide, so it becomes the
  // slide-3 anchor; rIdX names a slide that does not exist and keeps its relative target; the
  // trailing true marks rIdW as external. Only the linked slide gets an anchor element.
  TestDeck deck{{{shape("", link + web + outside),
                  rel("rIdJ", "slide", "slide3.xml") + rel("rIdW", "hyperlink", "https://example.org/", true) +
                      rel("rIdX", "slide", "slide9.xml")},
                 {"<broken"},  // unreadable: skipped, yet the third slide keeps number 3
                 {shape("", para("Target"))}}};
  EXPECT_EQ(markdown_of(deck),
            "[jump](#slide-3)\n\n[web](https://example.org/)\n\n[gone](slide9.xml)\n\n<a id=\"slide-3\"></a>\n\nTarget\n");
}

TEST(PptxReader, TablesWithSpansMergesAndHeaderFlag) {
  auto cell = [](const std::string& attrs, const std::string& text) {
    return "<a:tc " + attrs + "><a:txBody><a:bodyPr/>" + para(text) + "</a:txBody></a:tc>";
  };
  // Row 0 spans three columns and its two hMerge cells are covered; tall spans rows 1 and 2, so
  // the vMerge cell below it is covered; gridSpan="-2" is an invalid span. firstRow="1" marks one
  // header row.
  std::string table = R"(<p:graphicFrame><a:graphic><a:graphicData><a:tbl><a:tblPr firstRow="1"/>)"
                      "<a:tr>" + cell(R"(gridSpan="3")", "wide") + cell(R"(hMerge="1")", "x") + cell(R"(hMerge="1")", "y") + "</a:tr>"
                      "<a:tr>" + cell(R"(rowSpan="2")", "tall") + cell("", "b") + cell("", "c") + "</a:tr>"
                      "<a:tr>" + cell(R"(vMerge="1")", "hidden") + cell(R"(gridSpan="-2")", "e") + cell("", "f") + "</a:tr>"
                      "</a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
  auto bytes = TestDeck{{{table}}}.build();
  auto document = read_pptx(bytes);
  ASSERT_TRUE(document) << document.error().message();
  ASSERT_EQ(document->blocks.size(), 1u);
  const auto* block = document->blocks[0].get_if<model::Block::TableBlock>();
  ASSERT_NE(block, nullptr);
  const model::Table& t = block->table;
  EXPECT_EQ(t.header_rows, 1u);
  ASSERT_EQ(t.grid.size(), 3u);
  ASSERT_EQ(t.grid[0].size(), 3u);
  EXPECT_EQ(t.grid[0][0].cell()->col_span, 3u);
  EXPECT_EQ(t.grid[0][1].kind(), model::CellSlot::Kind::covered);
  EXPECT_EQ(t.grid[1][0].cell()->row_span, 2u);
  EXPECT_EQ(t.grid[2][0].kind(), model::CellSlot::Kind::covered);
  EXPECT_EQ(t.grid[2][1].cell()->col_span, 1u);  // an invalid span counts as 1
}

TEST(PptxReader, InheritanceThroughLayoutAndMaster) {
  // The body placeholder's bullets come from the master body style; the layout's idx-matched
  // placeholder turns level 1 into numbering; a text box takes the master's other style only.
  TestDeck deck{{{shape(R"(type="body" idx="1")", para("first") + para("sub", R"(<a:pPr lvl="1"/>)")) +
                  shape("", para("box"))}},
                R"(<p:sp><p:nvSpPr><p:cNvPr id="2" name="b"/><p:cNvSpPr/><p:nvPr><p:ph type="pic" idx="1"/></p:nvPr></p:nvSpPr>)"
                R"(<p:txBody><a:lstStyle><a:lvl2pPr><a:buAutoNum type="arabicParenR"/></a:lvl2pPr></a:lstStyle></p:txBody></p:sp>)",
                "",
                R"(<p:bodyStyle><a:lvl1pPr><a:buChar char="•"/></a:lvl1pPr><a:lvl2pPr><a:buChar char="-"/></a:lvl2pPr></p:bodyStyle>)"
                R"(<p:otherStyle><a:lvl1pPr><a:defRPr b="1"/></a:lvl1pPr></p:otherStyle>)"};
  // The layout placeholder has type pic yet the same idx as the slide's body and still supplies
  // the lvl 1 numbering, overriding the master's dash bullet; its label 1) comes out escaped as
  // 1\) in Markdown.
  EXPECT_EQ(markdown_of(deck), "- first\n\n  - 1\\) sub\n\n**box**\n");
}

TEST(PptxReader, EmbeddedObjectsAndEquations) {
  const std::string object =
      R"(<p:graphicFrame><a:graphic><a:graphicData><p:oleObj name="  " progId="Excel.Sheet.12" r:id="rIdO"/>)"
      R"(</a:graphicData></a:graphic></p:graphicFrame>)";
  const std::string equation =
      R"(<a:p><a14:m><m:oMathPara><m:oMath><m:r><m:t>x</m:t></m:r></m:oMath></m:oMathPara></a14:m></a:p>)"
      R"(<a:p><a:r><a:t>so </a:t></a:r><a14:m><m:oMath><m:r><m:t>y</m:t></m:r></m:oMath></a14:m></a:p>)";
  // Both slides show the same OLE part; the blank name falls back to the progId for the alt text.
  TestDeck deck{{{object + shape("", equation), rel("rIdO", "oleObject", "../embeddings/sheet.bin")},
                 {object, rel("rIdO", "oleObject", "../embeddings/sheet.bin")}}};
  // Stores bytes under the relationship's target so the object resolves to an asset.
  deck.extra["ppt/embeddings/sheet.bin"] = "OLEDATA";
  auto document = read_pptx(deck.build());
  ASSERT_TRUE(document) << document.error().message();
  ASSERT_EQ(document->assets.size(), 1u);  // one part, one asset, however often it is shown
  EXPECT_EQ(document->assets[0].media_type, "application/vnd.ms-ole-object");
  // In order: slide 1's object paragraph, the display equation x from oMathPara, the paragraph "so
  // " with inline math y, and slide 2's object paragraph.
  ASSERT_EQ(document->blocks.size(), 4u);
  const auto* image = document->blocks[0].get_if<model::Block::Paragraph>()->content[0].get_if<model::Inline::Image>();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->alt, "Embedded object: Excel.Sheet.12");
  EXPECT_EQ(image->source, model::ImageSource::asset(0));
  const auto* display = document->blocks[1].get_if<model::Block::Math>();
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(display->text, "x");
  const auto* inline_math = document->blocks[2].get_if<model::Block::Paragraph>();
  ASSERT_NE(inline_math, nullptr);
  ASSERT_EQ(inline_math->content.size(), 2u);
  EXPECT_EQ(inline_math->content[1], model::Inline::math("y"));
}

TEST(PptxReader, Failures) {
  TestDeck external{{{shape("", para("x"))}}};
  // The only listed slide points at an external target, which the reader reports as Malformed.
  external.slide_list = R"(<p:sldId id="256" r:id="rIdE"/>)";
  external.extra["ppt/_rels/presentation.xml.rels"] = rels(rel("rIdE", "slide", "http://example.org/s.xml", true));
  auto bytes = external.build();
  auto result = read_pptx(bytes);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is<Malformed>());
  EXPECT_NE(result.error().message().find("presentation has no slide list"), std::string::npos);

  TestDeck broken{{{"<oops"}}};
  broken.slides[0].tree = "</p:spTree></p:cSld></p:sld><x>";  // no shape tree survives the repair
  auto none = read_pptx(broken.build());
  ASSERT_FALSE(none);
  EXPECT_NE(none.error().message().find("no slide in the presentation could be read"), std::string::npos)
      << none.error().message();

  std::vector<std::uint8_t> junk = {'n', 'o', 't', ' ', 'z', 'i', 'p'};
  EXPECT_FALSE(read_pptx(junk));

  // An OLE compound file with EncryptionInfo and EncryptedPackage streams is reported as Encrypted
  // rather than as a broken zip.
  auto encrypted = read_pptx(testsupport::build_ole({{"EncryptionInfo", "info"}, {"EncryptedPackage", "data"}}));
  ASSERT_FALSE(encrypted);
  EXPECT_TRUE(encrypted.error().is<Encrypted>());
}

TEST(PptxReader, EmptyDeckIsAnEmptyDocument) {
  // No slides gives an empty sldIdLst, which reads as success with no blocks, unlike the failure
  // above where every listed slide fails to read.
  TestDeck deck;
  auto document = read_pptx(deck.build());
  ASSERT_TRUE(document) << document.error().message();
  EXPECT_TRUE(document->blocks.empty());
}

TEST(PptxReader, SlideListedTwiceConvertsInBothPlacesWithItsLaterAnchor) {
  TestDeck deck{{{shape("", para("Only slide"))}, {shape("", R"(<a:p><a:r><a:rPr><a:hlinkClick r:id="rIdB"/></a:rPr><a:t>back</a:t></a:r></a:p>)"), rel("rIdB", "slide", "slide1.xml")}}};
  // rIdS1 is listed at positions 1 and 3; anchors are looked up by part path, so the later number
  // 3 wins, both copies carry slide-3 and slide 2's back link points there.
  deck.slide_list = R"(<p:sldId id="256" r:id="rIdS1"/><p:sldId id="257" r:id="rIdS2"/><p:sldId id="258" r:id="rIdS1"/>)";
  EXPECT_EQ(markdown_of(deck),
            "<a id=\"slide-3\"></a>\n\nOnly slide\n\n[back](#slide-3)\n\n<a id=\"slide-3\"></a>\n\nOnly slide\n");
}

}  // namespace
}  // namespace ondrel::formats::pptx

// The DOCX reader end to end: small packages built in the test, compared as Markdown.

#include <gtest/gtest.h>

#include "formats/docx/docx.h"
#include "formats/docx/test_package.h"
#include "render/markdown/render.h"
#include "shared/core/log.h"

namespace ondrel::formats::docx {
namespace {

using namespace testing;

// Heading1 is bold in its run properties and Heading2 is basedOn Heading1; Strong is a bold
// character style. The first case expects heading text without bold markers, while a Heading1
// paragraph with outlineLvl 9 is not a heading and keeps bold.
const std::string heading_styles =
    R"(<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:rPr><w:b/></w:rPr></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Heading2"><w:name w:val="Heading 2"/><w:basedOn w:val="Heading1"/></w:style>)"
    R"(<w:style w:type="paragraph" w:styleId="Quote"><w:name w:val="Quote"/></w:style>)"
    R"(<w:style w:type="character" w:styleId="Strong"><w:name w:val="Strong"/><w:rPr><w:b/></w:rPr></w:style>)";

// numId 1 uses decimal level 0 and lowerLetter level 1, 2 is a bullet, 3 has numFmt none, and 4 is
// decimal starting at 4.
const std::string decimal_and_bullet =
    R"(<w:abstractNum w:abstractNumId="0">)"
    R"(<w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/></w:lvl>)"
    R"(<w:lvl w:ilvl="1"><w:start w:val="1"/><w:numFmt w:val="lowerLetter"/><w:lvlText w:val="%2."/></w:lvl>)"
    R"(</w:abstractNum>)"
    R"(<w:abstractNum w:abstractNumId="1"><w:lvl w:ilvl="0"><w:numFmt w:val="bullet"/><w:lvlText w:val="•"/></w:lvl></w:abstractNum>)"
    R"(<w:abstractNum w:abstractNumId="2"><w:lvl w:ilvl="0"><w:numFmt w:val="none"/></w:lvl></w:abstractNum>)"
    R"(<w:abstractNum w:abstractNumId="3"><w:lvl w:ilvl="0"><w:start w:val="4"/><w:numFmt w:val="decimal"/><w:lvlText w:val="%1."/></w:lvl></w:abstractNum>)"
    R"(<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>)"
    R"(<w:num w:numId="2"><w:abstractNumId w:val="1"/></w:num>)"
    R"(<w:num w:numId="3"><w:abstractNumId w:val="2"/></w:num>)"
    R"(<w:num w:numId="4"><w:abstractNumId w:val="3"/></w:num>)";

// On a read failure the test records a failure and returns an empty string, so the comparison with
// the expected text fails too.
std::string markdown_of(const TestPackage& package) {
  auto bytes = package.build();
  auto document = read_docx(bytes);
  EXPECT_TRUE(document) << document.error().message();
  if (!document) return "";
  return render::markdown::render_markdown(*document);
}

// name is printed when that case's Markdown differs.
struct MarkdownCase {
  const char* name;
  TestPackage package;
  std::string expected;
};

TEST(DocxReader, ConvertsToExpectedMarkdown) {
  // Cases construct TestPackage as body, styles, numbering, footnotes and an extra relationship,
  // giving "" for parts they leave out. In the list case "sub again" shows "a." again, so a deeper
  // counter starts over after a shallower item; numId 3 (none) and 99 (undefined) render as plain
  // paragraphs. In the drop-cap case the letter joins the next paragraph, even a list item, while
  // a frame without dropCap and a drop cap with nothing after it stay as they are.
  const MarkdownCase cases[] = {
      {"headings from styles and outline levels, bold removed from headings",
       {style_para("Title one", "Heading1") + style_para("Sub", "Heading2") + para("Outline", R"(<w:outlineLvl w:val="2"/>)") +
            para("Not a heading", R"(<w:pStyle w:val="Heading1"/><w:outlineLvl w:val="9"/>)"),
        heading_styles},
       "# Title one\n\n## Sub\n\n### Outline\n\n**Not a heading**\n"},
      {"run toggles: direct, character style and paragraph style cancel",
       {R"(<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>bold</w:t></w:r><w:r><w:t xml:space="preserve"> </w:t></w:r>)"
        R"(<w:r><w:rPr><w:i/><w:strike/></w:rPr><w:t>both</w:t></w:r><w:r><w:tab/></w:r>)"
        R"(<w:r><w:rPr><w:b w:val="0"/></w:rPr><w:t>plain</w:t></w:r></w:p>)"
        R"(<w:p><w:pPr><w:pStyle w:val="Heading1"/><w:outlineLvl w:val="9"/></w:pPr><w:r><w:rPr><w:rStyle w:val="Strong"/></w:rPr><w:t>cancelled</w:t></w:r></w:p>)",
        heading_styles},
       "**bold** ~~*both*~~ plain\n\ncancelled\n"},
      {"numbered and bulleted lists with levels, none-format and undefined instances",
       {list_para("one", 1, 0) + list_para("two", 1, 0) + list_para("sub a", 1, 1) + list_para("sub b", 1, 1) +
            list_para("three", 1, 0) + list_para("sub again", 1, 1) + para("between") + list_para("dot", 2, 0) +
            list_para("not listed", 3, 0) + list_para("undefined", 99, 0) + list_para("four", 4, 0),
        "", decimal_and_bullet},
       // Letter markers have no Markdown form: the renderer writes them as labelled bullets.
       "1. one\n\n2. two\n\n   - a. sub a\n   - b. sub b\n\n3. three\n\n   - a. sub again\n\nbetween\n\n- dot\n\n"
       "not listed\n\nundefined\n\n4. four\n"},
      {"quote paragraphs group; a list paragraph ends the quote",
       {style_para("q1", "Quote") + style_para("q2", "Quote") + list_para("item", 2, 0) + style_para("q3", "Quote"),
        heading_styles, decimal_and_bullet},
       "> q1\n>\n> q2\n\n- item\n\n> q3\n"},
      {"hyperlinks by relationship and anchor, bookmarks, deleted and inserted text",
       {R"(<w:p><w:hyperlink r:id="rIdL"><w:r><w:t>site</w:t></w:r></w:hyperlink><w:r><w:t xml:space="preserve"> and </w:t></w:r>)"
        R"(<w:hyperlink w:anchor="sec"><w:r><w:t>there</w:t></w:r></w:hyperlink><w:bookmarkStart w:name="_GoBack"/>)"
        R"(<w:del><w:r><w:delText>gone</w:delText></w:r></w:del><w:ins><w:r><w:t xml:space="preserve"> kept</w:t></w:r></w:ins></w:p>)"
        R"(<w:p><w:bookmarkStart w:id="1" w:name="sec"/><w:r><w:t>Target</w:t></w:r></w:p>)",
        "", "", "", rel("rIdL", "hyperlink", "https://example.org/a", true)},
       "[site](https://example.org/a) and [there](#sec) kept\n\n<a id=\"sec\"></a>Target\n"},
      {"a link's anchor is the fragment of its relationship's target, in elements and in fields",
       {R"(<w:p><w:hyperlink r:id="rIdL" w:anchor="part-2"><w:r><w:t>element</w:t></w:r></w:hyperlink></w:p>)"
        R"(<w:p><w:fldSimple w:instr=" HYPERLINK &quot;https://x.test/p.html&quot; \l &quot;part-2&quot; ">)"
        R"(<w:r><w:t>simple</w:t></w:r></w:fldSimple></w:p>)"
        R"(<w:p><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> HYPERLINK "https://x.test/p.html" </w:instrText></w:r>)"
        R"(<w:r><w:instrText xml:space="preserve">\l "part-2" </w:instrText></w:r><w:r><w:fldChar w:fldCharType="separate"/></w:r>)"
        R"(<w:r><w:t>complex</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r></w:p>)",
        "", "", "", rel("rIdL", "hyperlink", "https://example.org/a", true)},
       "[element](https://example.org/a#part-2)\n\n[simple](https://x.test/p.html#part-2)\n\n"
       "[complex](https://x.test/p.html#part-2)\n"},
      {"a drop cap's frame starts the paragraph after it; one with nothing after stays a paragraph",
       {R"(<w:p><w:pPr><w:framePr w:dropCap="drop" w:lines="3" w:wrap="around" w:vAnchor="text" w:hAnchor="text"/></w:pPr>)"
        R"(<w:r><w:t>D</w:t></w:r></w:p><w:p><w:r><w:t>rop cap.</w:t></w:r></w:p>)"
        R"(<w:p><w:pPr><w:framePr w:dropCap="margin"/></w:pPr><w:r><w:t>M</w:t></w:r></w:p>)" +
            list_para("argin item", 2, 0) +
            R"(<w:p><w:pPr><w:framePr w:wrap="around"/></w:pPr><w:r><w:t>Framed</w:t></w:r></w:p>)"
            R"(<w:p><w:pPr><w:framePr w:dropCap="drop"/></w:pPr><w:r><w:t>L</w:t></w:r></w:p>)",
        "", decimal_and_bullet},
       "Drop cap.\n\n- Margin item\n\nFramed\n\nL\n"},
      {"complex HYPERLINK field and an unterminated field",
       {R"(<w:p><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText xml:space="preserve"> HYPERLINK "https://x.test/" </w:instrText></w:r>)"
        R"(<w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>shown</w:t></w:r><w:r><w:fldChar w:fldCharType="end"/></w:r>)"
        R"(<w:r><w:t xml:space="preserve"> then </w:t></w:r><w:r><w:fldChar w:fldCharType="begin"/></w:r><w:r><w:instrText>PAGE</w:instrText></w:r>)"
        R"(<w:r><w:fldChar w:fldCharType="separate"/></w:r><w:r><w:t>7</w:t></w:r></w:p>)"},
       "[shown](https://x.test/) then 7\n"},
      {"footnotes: separators skipped, references numbered",
       {R"(<w:p><w:r><w:t>Claim</w:t></w:r><w:r><w:footnoteReference w:id="1"/></w:r></w:p>)", "", "",
        R"(<w:footnote w:type="separator" w:id="-1"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>)"
        R"(<w:footnote w:id="1"><w:p><w:r><w:footnoteRef/></w:r><w:r><w:t xml:space="preserve"> Source.</w:t></w:r></w:p></w:footnote>)"
        R"(<w:footnote><w:p><w:r><w:t>no id</w:t></w:r></w:p></w:footnote>)",
        rel("rIdF", "footnotes", "footnotes.xml")},
       "Claim[^1]\n\n[^1]: Source.\n"},
      {"content controls and alternate content are transparent",
       {R"(<w:sdt><w:sdtContent>)" + list_para("a", 1, 0) + R"(</w:sdtContent></w:sdt>)" + list_para("b", 1, 0) +
            R"(<mc:AlternateContent><mc:Choice Requires="w"><w:p><w:r><w:t>chosen</w:t></w:r></w:p></mc:Choice>)"
            R"(<mc:Fallback><w:p><w:r><w:t>fallback</w:t></w:r></w:p></mc:Fallback></mc:AlternateContent>)",
        "", decimal_and_bullet},
       "1. a\n2. b\n\nchosen\n"},
  };
  // Every case is checked even after an earlier one fails.
  for (const auto& c : cases) {
    EXPECT_EQ(markdown_of(c.package), c.expected) << c.name;
  }
}

TEST(DocxReader, NumberedHeadingCarriesItsLabel) {
  // The paragraph has both a heading style and numPr, and the label from numId 1 level 0, "1.", is
  // put before the heading text.
  TestPackage package{"<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>"
                      "<w:r><w:t>Intro</w:t></w:r></w:p>",
                      heading_styles, decimal_and_bullet};
  EXPECT_EQ(markdown_of(package), "# 1. Intro\n");
}

TEST(DocxReader, HugeListLevelsAreClampedAndCountersStayBounded) {
  std::string body;
  // Levels 0, 100000, 9, 8 and 0, then an ilvl too large for 64 bits; the test only requires that
  // conversion succeeds and renders something.
  for (int level : {0, 100000, 9, 8, 0}) body += list_para("x" + std::to_string(level), 1, level);
  body += para("big", "<w:numPr><w:ilvl w:val=\"99999999999999999999999\"/><w:numId w:val=\"1\"/></w:numPr>");
  auto bytes = TestPackage{body, "", decimal_and_bullet}.build();
  auto document = read_docx(bytes);
  ASSERT_TRUE(document) << document.error().message();
  EXPECT_FALSE(render::markdown::render_markdown(*document).empty());
}

TEST(DocxReader, NumStyleLinkCycleIsLoggedAndSkipped) {
  // The link chain loops: A links style Loop, Loop's numId 7 is instance 7, and instance 7 uses A
  // again, so A is visited twice.
  const std::string styles =
      R"(<w:style w:type="numbering" w:styleId="Loop"><w:name w:val="Loop"/><w:pPr><w:numPr><w:numId w:val="7"/></w:numPr></w:pPr></w:style>)";
  const std::string numbering =
      R"(<w:abstractNum w:abstractNumId="A"><w:numStyleLink w:val="Loop"/></w:abstractNum>)"
      R"(<w:num w:numId="7"><w:abstractNumId w:val="A"/></w:num>)";
  log::ScopedCapture capture;
  auto bytes = TestPackage{list_para("still here", 7, 0), styles, numbering}.build();
  auto document = read_docx(bytes);
  ASSERT_TRUE(document) << document.error().message();
  // Instance 7 is dropped with one warning, so the paragraph renders as plain text rather than a
  // list item.
  EXPECT_EQ(render::markdown::render_markdown(*document), "still here\n");
  auto warnings = capture.warnings("ondrel::formats::docx::numbering");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].message.find("numbering indirection cycle at abstract A"), std::string::npos);
}

TEST(DocxReader, StyleInheritanceCycleFailsTheConversion) {
  // Unlike a numbering cycle, a basedOn cycle between styles fails the whole conversion with
  // Malformed.
  const std::string styles =
      R"(<w:style w:styleId="A"><w:name w:val="a"/><w:basedOn w:val="B"/></w:style>)"
      R"(<w:style w:styleId="B"><w:name w:val="b"/><w:basedOn w:val="A"/></w:style>)";
  auto bytes = TestPackage{style_para("x", "A"), styles}.build();
  auto document = read_docx(bytes);
  ASSERT_FALSE(document);
  EXPECT_TRUE(document.error().is<Malformed>());
}

TEST(DocxReader, PackageErrors) {
  {
    testsupport::ZipBuilder zip;
    // There is no _rels/.rels here, and the read still gets as far as the body check on the
    // default main part.
    zip.add("word/document.xml", "<w:document " + w_decl + "><w:other/></w:document>");
    auto bytes = zip.build();
    auto document = read_docx(bytes);
    ASSERT_FALSE(document);
    EXPECT_EQ(document.error().message(), "malformed document (word/document.xml): no document body");
  }
  {
    testsupport::ZipBuilder zip;
    // Empty package relationships and no document part: the default word/document.xml is required
    // and missing.
    zip.add("_rels/.rels", rels(""));
    auto bytes = zip.build();
    auto document = read_docx(bytes);
    ASSERT_FALSE(document);
    EXPECT_EQ(document.error().message(), "missing required part: word/document.xml");
  }
  {
    // Five bytes that are neither a zip archive nor an OLE container; only failure is asserted.
    std::vector<std::uint8_t> not_zip = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_FALSE(read_docx(not_zip));
  }
}

TEST(DocxReader, MainPartElsewhereFindsItsNeighbours) {
  testsupport::ZipBuilder zip;
  // The main part lives in doc/ and there is no styles relationship, so the default "styles.xml"
  // resolves to doc/styles.xml and Heading1 is found.
  zip.add("_rels/.rels", rels(rel("rId1", "officeDocument", "/doc/main.xml")));
  zip.add("doc/main.xml", "<w:document " + w_decl + "><w:body>" + style_para("H", "Heading1") + "</w:body></w:document>");
  zip.add("doc/styles.xml", "<w:styles " + w_decl + ">" + heading_styles + "</w:styles>");
  auto bytes = zip.build();
  auto document = read_docx(bytes);
  ASSERT_TRUE(document) << document.error().message();
  EXPECT_EQ(render::markdown::render_markdown(*document), "# H\n");
}

// A package that lost its relationships: the content types still name the main part, ahead of
// a stray word/document.xml.
TEST(DocxReader, WithoutPackageRelationshipsTheContentTypesNameTheMainPart) {
  testsupport::ZipBuilder zip;
  // The glossary override is not taken as the main part; word/document.xml has an empty body, so
  // "Found" shows that word/document2.xml was converted.
  zip.add("[Content_Types].xml",
          R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
          R"(<Override PartName="/word/glossary.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.glossary+xml"/>)"
          R"(<Override PartName="/word/document2.xml" ContentType="application/vnd.ms-word.document.macroEnabled.main+xml"/></Types>)");
  zip.add("word/document.xml", "<w:document " + w_decl + "><w:body/></w:document>");
  zip.add("word/document2.xml", "<w:document " + w_decl + "><w:body>" + para("Found") + "</w:body></w:document>");
  auto bytes = zip.build();
  auto document = read_docx(bytes);
  ASSERT_TRUE(document) << document.error().message();
  EXPECT_EQ(render::markdown::render_markdown(*document), "Found\n");
}

}  // namespace
}  // namespace ondrel::formats::docx

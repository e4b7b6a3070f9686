// The package entry (checks, part order, body kinds) and presentation bodies.

#include <gtest/gtest.h>

#include "formats/odf/test_package.h"

namespace ondrel::formats::odf {
namespace {

using namespace testing;

TEST(OdfReader, PackageErrors) {
  const std::string encrypted_entry =
      R"(<manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml">)"
      R"(<manifest:encryption-data manifest:checksum-type="SHA1/1K" manifest:checksum="x"/></manifest:file-entry>)";
  OdfPackage encrypted{p("readable")};
  encrypted.manifest_entries = encrypted_entry;
  EXPECT_TRUE(read(encrypted).error().is<Encrypted>());

  OdfPackage plain_manifest{p("readable")};
  plain_manifest.manifest_entries = R"(<manifest:file-entry manifest:full-path="/" manifest:media-type="x"/>)";
  EXPECT_EQ(markdown(plain_manifest), "readable\n");

  OdfPackage drawing{"<draw:page/>", "drawing"};
  auto no_body = read(drawing);
  ASSERT_FALSE(no_body);
  EXPECT_EQ(no_body.error().message(),
            "malformed document (content.xml): no recognized office body (text, spreadsheet, or presentation)");

  testsupport::ZipBuilder zip;
  zip.add("content.xml", "<office:document " + odf_decl + "><office:body><office:text/></office:body></office:document>");
  auto wrong = read_odf(zip.build());
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message(), "malformed document (content.xml): no office:body");

  testsupport::ZipBuilder missing;
  missing.add("styles.xml", "<x/>");
  auto absent = read_odf(missing.build());
  ASSERT_FALSE(absent);
  ASSERT_TRUE(absent.error().is<MissingPart>());
  EXPECT_EQ(absent.error().get_if<MissingPart>()->part, "content.xml");

  // A flat XML document is not a package.
  std::string flat = "<office:document " + odf_decl + "><office:body><office:text/></office:body></office:document>";
  auto not_zip = read_odf(as_bytes(flat));
  ASSERT_FALSE(not_zip);
  EXPECT_TRUE(not_zip.error().is<Malformed>());
}

TEST(OdfReader, DeepNestingConvertsOrIsRefusedWithoutCrashing) {
  auto nested = [](int depth) {
    std::string open;
    std::string close;
    for (int i = 0; i < depth; ++i) {
      open += "<text:list><text:list-item><text:p>x<draw:frame><draw:text-box>";
      close = "</draw:text-box></draw:frame></text:p></text:list-item></text:list>" + close;
    }
    return open + close;
  };
  // Just inside the reader's depth limit, every level a block, inline and frame recursion.
  EXPECT_TRUE(read(OdfPackage{nested(50)}));
  auto deep = read(OdfPackage{nested(60)});
  ASSERT_FALSE(deep);
  ASSERT_TRUE(deep.error().is<ResourceLimit>());
  EXPECT_EQ(deep.error().get_if<ResourceLimit>()->limit, Limit::max_xml_depth);
}

TEST(OdfReader, BrokenStylesPartIsIgnored) {
  OdfPackage package{p("x", "Bold"), "text", paragraph_style("Bold", R"(fo:font-weight="bold")")};
  package.extra["styles.xml"] = "<office:document-styles " + odf_decl + "><unclosed";
  EXPECT_EQ(markdown(package), "**x**\n");
}

TEST(OdfReader, TextBodyWinsOverOtherBodies) {
  // The body kind, not the file's name, decides.
  OdfPackage sheet{R"(<table:table table:name="S"><table:table-row><table:table-cell><text:p>v</text:p>)"
                   R"(</table:table-cell></table:table-row></table:table>)",
                   "spreadsheet"};
  EXPECT_EQ(markdown(sheet), "|  |\n| --- |\n| v |\n");
}

std::string frame(const std::string& cls, const std::string& inner) {
  return R"(<draw:frame)" + (cls.empty() ? "" : R"( presentation:class=")" + cls + "\"") + ">" + inner + "</draw:frame>";
}
std::string box(const std::string& paragraphs) { return "<draw:text-box>" + paragraphs + "</draw:text-box>"; }

TEST(OdfPresentation, SlidesTitlesBodiesAndNotes) {
  OdfPackage deck;
  deck.body_kind = "presentation";
  deck.body =
      "<draw:page draw:name=\"one\">" + frame("outline", box(p("body text"))) + frame("title", box(p("A") + p(" ") + p("B"))) +
      frame("footer", box(p("footer"))) + frame("date-time", box(p("today"))) + frame("page-number", box(p("7"))) +
      "<draw:custom-shape>" + p("shape text") + "</draw:custom-shape><draw:rect/>" +
      "<draw:g>" + frame("", box(p("grouped"))) + "</draw:g>" +
      "<presentation:notes><draw:page-thumbnail/>" + frame("notes", box(p("say this") + p("and that")) + box(p("not read"))) +
      "</presentation:notes></draw:page>" +
      "<draw:page draw:name=\"two\">" + frame("title", box(p("Second"))) + frame("", box("<text:list><text:list-item>" + p("point") +
      "</text:list-item></text:list>")) + "</draw:page>";
  EXPECT_EQ(markdown(deck),
            "## A B\n\nbody text\n\nshape text\n\ngrouped\n\n> say this\n>\n> and that\n\n## Second\n\n- point\n");
  auto doc = read(deck);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->blocks[0].get_if<model::Block::Heading>()->anchor, "A\nB");
}

TEST(OdfPresentation, FormulaImageAndTableFrames) {
  OdfPackage deck;
  deck.body_kind = "presentation";
  deck.body = "<draw:page>" +
              frame("", R"(<draw:object><math:math><math:mi>x</math:mi></math:math></draw:object><draw:image xlink:href="P/a.png"/>)") +
              frame("", R"(<draw:image xlink:href="P/a.png"><svg:title>pic</svg:title></draw:image>)") +
              frame("", R"(<table:table><table:table-row><table:table-cell><text:p>t</text:p></table:table-cell></table:table-row></table:table>)") +
              frame("title", R"(<table:table><table:table-row><table:table-cell><text:p>t</text:p></table:table-cell></table:table-row></table:table>)") +
              "</draw:page>";
  deck.extra["P/a.png"] = "png";
  auto doc = read(deck);
  ASSERT_TRUE(doc) << doc.error().message();
  ASSERT_EQ(doc->blocks.size(), 3u);
  EXPECT_EQ(doc->blocks[0], model::Block::math("x"));
  EXPECT_EQ(doc->blocks[1], model::Block::paragraph({model::Inline::image("pic", model::ImageSource::asset(0))}));
  EXPECT_EQ(doc->blocks[2].kind(), model::BlockKind::table);
}

}  // namespace
}  // namespace ondrel::formats::odf

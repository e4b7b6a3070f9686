// Package-level behaviour of the EPUB reader on small books built in the test.

#include <gtest/gtest.h>

#include "formats/epub/chapter_resolver.h"
#include "formats/epub/entities.h"
#include "formats/epub/epub.h"
#include "formats/epub/stylesheets.h"
#include "package/archive.h"
#include "render/markdown/render.h"
#include "shared/core/log.h"
#include "zip/zip_builder.h"

namespace ondrel::formats::epub {
namespace {

using model::LinkTarget;

// Wraps the given rootfile elements in a namespaced container document.
std::string container(std::string_view rootfiles) {
  return "<container xmlns='urn:oasis:names:tc:opendocument:xmlns:container'><rootfiles>" + std::string(rootfiles) +
         "</rootfiles></container>";
}

// Builds a namespaced package document with the title in dc:title and the given manifest and spine
// markup placed as they are.
std::string opf(std::string_view title, std::string_view manifest, std::string_view spine) {
  return "<package xmlns='http://www.idpf.org/2007/opf'><metadata xmlns:dc='http://purl.org/dc/elements/1.1/'>"
         "<dc:title>" + std::string(title) + "</dc:title></metadata><manifest>" + std::string(manifest) +
         "</manifest><spine>" + std::string(spine) + "</spine></package>";
}

// A namespaced XHTML chapter with an optional head and the given body markup.
std::string chapter(std::string_view body, std::string_view head = "") {
  return "<html xmlns='http://www.w3.org/1999/xhtml'><head>" + std::string(head) + "</head><body>" + std::string(body) +
         "</body></html>";
}

// A book whose package document is OPS/book.opf.
std::vector<std::uint8_t> book(std::vector<std::pair<std::string, std::string>> parts,
                               std::string rootfile = "<rootfile full-path='OPS/book.opf'/>") {
  // Only mimetype is added with the stored option; the container and every given part use the
  // builder's default options.
  testsupport::ZipBuilder zip;
  zip.add("mimetype", "application/epub+zip", testsupport::opts().stored());
  zip.add("META-INF/container.xml", container(rootfile));
  for (auto& [name, data] : parts) zip.add(name, data);
  return zip.build();
}

// Records a test failure with the error message when reading failed and returns an empty string,
// so the calling EXPECT_EQ fails too.
std::string markdown(const Result<model::Document>& document) {
  EXPECT_TRUE(document) << document.error().message();
  return document ? render::markdown::render_markdown(*document) : "";
}

// Each case checks that the error message starts with the expected text, because messages may
// carry more detail after it.
TEST(EpubPackage, ContainerErrors) {
  struct Case {
    std::vector<std::uint8_t> input;
    std::string message;
  };
  // An archive holding only mimetype, to reach the missing container error.
  testsupport::ZipBuilder no_container;
  no_container.add("mimetype", "application/epub+zip");
  // Covers, in order, bytes that are no ZIP, no container part, a first rootfile without
  // full-path, no rootfile at all, and a rootfile pointing at an absent package document.
  const Case cases[] = {
      {{'n', 'o', 't', ' ', 'z', 'i', 'p'}, "malformed document: not a readable zip archive"},
      {no_container.build(), "missing required part: META-INF/container.xml"},
      // Only the first rootfile counts, even when a later one is usable.
      {book({}, "<rootfile/><rootfile full-path='OPS/book.opf'/>"),
       "malformed document (META-INF/container.xml): no rootfile entry"},
      {book({}, ""), "malformed document (META-INF/container.xml): no rootfile entry"},
      {book({}), "missing required part: OPS/book.opf"},
  };
  for (const auto& c : cases) {
    auto result = read_epub(c.input);
    ASSERT_FALSE(result) << c.message;
    EXPECT_TRUE(result.error().message().starts_with(c.message)) << result.error().message();
  }
}

// Checks the title heading, duplicate manifest ids, repeated itemrefs, and itemrefs without idref
// or with an unknown idref.
TEST(EpubPackage, TitleAndSpine) {
  // Id a appears twice, so it ends up naming text/c.xhtml and text/a.xhtml is never read.
  const std::string manifest =
      "<item id='a' href='text/a.xhtml'/><item id='b' href='text/b.xhtml'/><item id='a' href='text/c.xhtml'/>";
  // The spine is b, a, b, an itemref with no idref and an unknown id, so the chapters read are b
  // then c, and linear='no' makes no difference.
  auto result = read_epub(book({{"OPS/book.opf", opf(" Title ", manifest, "<itemref idref='b' linear='no'/>"
                                                                            "<itemref idref='a'/><itemref idref='b'/>"
                                                                            "<itemref/><itemref idref='zz'/>")},
                                {"OPS/text/a.xhtml", chapter("<p>A</p>")},
                                {"OPS/text/b.xhtml", chapter("<p>B</p>")},
                                {"OPS/text/c.xhtml", chapter("<p>C</p>")}}));
  // A later manifest item with the same id replaces the earlier one; a repeated chapter is read once.
  EXPECT_EQ(markdown(result), "# Title\n\nB\n\nC\n");
  ASSERT_TRUE(result);
  // blocks[0] is the title heading, so blocks[1] is the anchor paragraph of the first chapter,
  // which adds no text to the Markdown above.
  EXPECT_EQ(result->blocks[1], model::Block::paragraph({model::Inline::anchor("OPS/text/b.xhtml")}));

  // Blank title, no spine hits: an empty document, no error.
  auto empty = read_epub(book({{"OPS/book.opf", opf(" \n ", "<item id='a' href='a.xhtml'/>", "<itemref idref='x'/>")}}));
  // The only itemref names an id that is not in the manifest, so hits stays zero and no error is
  // raised.
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->blocks.empty());
}

// Both chapters are in the spine but neither has html with a body child, so hits is 2, no chapter
// is read, and read_epub fails.
TEST(EpubPackage, NoReadableChapterIsAnError) {
  auto result = read_epub(book({{"OPS/book.opf", opf("T", "<item id='a' href='a.xhtml'/><item id='b' href='b.xhtml'/>",
                                                     "<itemref idref='a'/><itemref idref='b'/>")},
                                {"OPS/a.xhtml", "<html><head/></html>"},
                                {"OPS/b.xhtml", "<body><p>no html element</p></body>"}}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "malformed document: no chapter in the book could be read");
}

// Named XHTML entities in text and attributes are resolved before XML parsing, while the XML
// reader's own references stay as they are.
TEST(EpubPackage, ChapterWithNamedEntitiesConverts) {
  auto result = read_epub(book({{"OPS/book.opf", opf("T", "<item id='a' href='a.xhtml'/>", "<itemref idref='a'/>")},
                                {"OPS/a.xhtml", "<?xml version='1.0' encoding='utf-8'?>" +
                                                    chapter("<p title='&eacute;'>&lsquo;na&iuml;ve&rsquo;&nbsp;&euro;"
                                                            "&amp;&lt;&unknown;<!-- &eacute; --></p>"
                                                            "<p><img src='x.png' alt='&Omega;'/></p>")}}));
  // The unknown entity passes through as text and is escaped in the Markdown, the comment adds
  // nothing, and the image alt text appears as its own paragraph.
  EXPECT_EQ(markdown(result), "# T\n\n\xE2\x80\x98na\xC3\xAFve\xE2\x80\x99 \xE2\x82\xAC&<&amp;unknown;\n\n\xCE\xA9\n");
}

// The title is empty, so no heading is written.
TEST(EpubPackage, StyleSheetsFromLinksAndStyleElements) {
  // Only the first link matches: rel words compare case-insensitively, stylesheets is a different
  // word, the missing sheet gives no rules, and the percent-encoded path adds none either, since
  // chapter a keeps its p element.
  const std::string head =
      "<link rel='alternate STYLESHEET' href='../css/a.css'/><link rel='stylesheets' href='../css/b.css'/>"
      "<link rel='stylesheet' href='../css/missing.css'/><link rel='stylesheet' href='%2E%2E/css/b.css'/>";
  auto result = read_epub(book({{"OPS/book.opf", opf("", "<item id='a' href='t/a.xhtml'/><item id='b' href='t/b.xhtml'/>",
                                                     "<itemref idref='a'/><itemref idref='b'/>")},
                                {"OPS/css/a.css", ".gone { display: none } .loud { font-weight: bold }"},
                                {"OPS/css/b.css", "p { display: none }"},
                                {"OPS/t/a.xhtml", chapter("<p class='gone'>x</p><p class='loud'>one</p>", head)},
                                {"OPS/t/b.xhtml", chapter("<style>p { font-style: italic }</style><p class='loud'>two</p>"
                                                          "<div><style>div { display: none }</style></div>")}}));
  // Rules belong to their own chapter; a style element in the body counts like one in the head.
  EXPECT_EQ(markdown(result), "**one**\n\n*two*\n");
}

// Uses StylesheetCache directly on an archive without a book.
TEST(EpubStyleSheets, EachSheetIsReadAndParsedOncePerBook) {
  testsupport::ZipBuilder zip;
  zip.add("css/a.css", ".x { font-weight: bold }");
  const auto bytes = zip.build();
  auto archive = package::open_archive(bytes);
  ASSERT_TRUE(archive);
  StylesheetCache cache(*archive);
  auto first = cache.rules_of("css/a.css");
  auto again = cache.rules_of("css/a.css");
  ASSERT_TRUE(first && again && *first);
  // Pointer equality: both calls return the same cached vector.
  EXPECT_EQ(*first, *again);  // the same parsed rules, not a second parse
  EXPECT_EQ((*first)->size(), 1u);
  const auto charged = archive->charged_bytes();
  auto missing = cache.rules_of("css/missing.css");
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, nullptr);
  // Looking up an absent sheet reads no part bytes, so the archive's charged byte count is
  // unchanged.
  EXPECT_EQ(archive->charged_bytes(), charged);
}

// The budget of 7 rules allows two copies of this chapter's 3 rules, 2 from the linked sheet and 1
// from the style element.
TEST(EpubStyleSheets, RulesCopiedIntoChaptersAreBounded) {
  testsupport::ZipBuilder zip;
  zip.add("css/a.css", "p { font-weight: bold } em { display: none }");
  zip.add("c.xhtml", chapter("<p>x</p>", "<link rel='stylesheet' href='css/a.css'/><style>b { display: none }</style>"));
  const auto bytes = zip.build();
  auto archive = package::open_archive(bytes);
  ASSERT_TRUE(archive);
  auto parsed = package::parse_required_part(*archive, "c.xhtml");
  ASSERT_TRUE(parsed);
  StylesheetCache cache(*archive, 7);
  for (int i = 0; i < 2; ++i) {
    auto rules = chapter_css_rules(*parsed, "c.xhtml", cache);
    ASSERT_TRUE(rules);
    // Running totals are 3 after the first call and 6 after the second.
    EXPECT_EQ(rules->size(), 3u);
  }
  // The linked sheet is charged first and brings the total to 8, above 7, so the third call fails
  // with ResourceLimit.
  auto third = chapter_css_rules(*parsed, "c.xhtml", cache);
  ASSERT_FALSE(third);
  EXPECT_TRUE(third.error().is<ResourceLimit>());
}

// Fixture archive with one image and one chapter; chapters_ lists ch1, which is not in the
// archive, and ch3, which is.
class ResolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ZipBuilder zip;
    zip.add("text/pic.png", "PNG");
    zip.add("text/ch3.xhtml", "<html/>");
    bytes_ = zip.build();
    // Dereferences the result without a check, so SetUp assumes the built archive always opens.
    archive_.emplace(*package::open_archive(bytes_));
  }
  // Builds a resolver for the given chapter part over the shared archive, asset store and chapter
  // set.
  ChapterResolver resolver(std::string part) { return ChapterResolver(std::move(part), *archive_, assets_, chapters_); }

  std::vector<std::uint8_t> bytes_;
  std::optional<package::Archive> archive_;
  AssetStore assets_;
  std::set<std::string, std::less<>> chapters_{"text/ch1.xhtml", "text/ch3.xhtml"};
};

// A fragment-only or chapter href becomes an anchor of the form part#fragment with the fragment
// percent-decoded and an empty fragment dropped; anything that is not a listed chapter stays as
// written.
TEST_F(ResolverTest, Links) {
  using Kind = LinkTarget::Kind;
  struct Case {
    const char* href;
    std::optional<LinkTarget> target;
  };
  const Case cases[] = {
      {"", std::nullopt},
      {"#top", LinkTarget{Kind::anchor, "text/ch1.xhtml#top"}},
      {"#", LinkTarget{Kind::anchor, "text/ch1.xhtml"}},
      {"#a%20b", LinkTarget{Kind::anchor, "text/ch1.xhtml#a b"}},
      {"ch3.xhtml", LinkTarget{Kind::anchor, "text/ch3.xhtml"}},
      {"ch3.xhtml#", LinkTarget{Kind::anchor, "text/ch3.xhtml"}},
      {"./ch3.xhtml#s%C3%A9", LinkTarget{Kind::anchor, "text/ch3.xhtml#s\xC3\xA9"}},
      {"../styles/a.css", LinkTarget{Kind::relative, "../styles/a.css"}},
      {"ch2.xhtml", LinkTarget{Kind::relative, "ch2.xhtml"}},
      {"https://example.org/x", LinkTarget{Kind::external, "https://example.org/x"}},
      {"C:/books/x.xhtml", LinkTarget{Kind::relative, "C:/books/x.xhtml"}},
      {"..%2Fch3.xhtml", LinkTarget{Kind::relative, "..%2Fch3.xhtml"}},
  };
  // All links resolve from text/ch1.xhtml, so ch3.xhtml is taken as text/ch3.xhtml.
  auto r = resolver("text/ch1.xhtml");
  for (const auto& c : cases) EXPECT_EQ(r.resolve_link(c.href), c.target) << c.href;
  EXPECT_EQ(r.anchor_id("top"), "text/ch1.xhtml#top");
  // anchor_id leaves percent escapes as they are, unlike fragments in resolve_link.
  EXPECT_EQ(r.anchor_id("a%20b"), "text/ch1.xhtml#a%20b");
  EXPECT_EQ(r.anchor_id(""), "text/ch1.xhtml");
}

// Two resolvers over the same asset store share assets, so the same part from two chapters gives
// asset index 0 both times.
TEST_F(ResolverTest, ImagesBecomeOneAssetPerPart) {
  auto first = resolver("text/ch1.xhtml");
  auto second = resolver("text/ch3.xhtml");
  EXPECT_EQ(*first.resolve_image("pic.png"), model::ImageSource::asset(0));
  EXPECT_EQ(*second.resolve_image("./pic.png"), model::ImageSource::asset(0));
  EXPECT_EQ(*first.resolve_image("http://x/y.png"), model::ImageSource::external("http://x/y.png"));
  // An empty src, an absent part and a percent-encoded dot-dot path all give no image and add no
  // asset.
  EXPECT_EQ(*first.resolve_image(""), std::nullopt);
  EXPECT_EQ(*first.resolve_image("absent.png"), std::nullopt);
  EXPECT_EQ(*first.resolve_image("%2E%2E/pic.png"), std::nullopt);
  // Only text/pic.png was stored, once, with image/png as its media type.
  ASSERT_EQ(assets_.assets().size(), 1u);
  EXPECT_EQ(assets_.assets()[0].origin_part, "text/pic.png");
  EXPECT_EQ(assets_.assets()[0].media_type, "image/png");
}

// An empty optional means the text is to be parsed unchanged, as parse_chapter does.
TEST(XhtmlEntities, ResolvedOutsideCommentsAndOnlyInUtf8) {
  struct Case {
    std::string text;
    std::optional<std::string> resolved;
  };
  // Cases: resolution in text and attributes; XML's own references, numeric and unknown ones left
  // alone; comments and CDATA untouched; an unclosed comment kept; a non-UTF-8 declaration; a
  // double-quoted UTF-8 declaration; a six-byte input with NUL bytes; a reference without its
  // semicolon.
  const Case cases[] = {
      {"<p>a&nbsp;b&eacute;</p>", "<p>a\xC2\xA0" "b\xC3\xA9</p>"},
      {"<p a='&Omega;'>&amp;&lt;&#233;&bogus;&</p>", "<p a='\xCE\xA9'>&amp;&lt;&#233;&bogus;&</p>"},
      {"<!-- &eacute; --><![CDATA[&eacute;]]>", std::nullopt},
      {"<p>&Eacute;</p><!-- unclosed &eacute;", "<p>\xC3\x89</p><!-- unclosed &eacute;"},
      {"<?xml version='1.0' encoding='ISO-8859-1'?><p>&eacute;</p>", std::nullopt},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><p>&eacute;</p>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p>\xC3\xA9</p>"},
      {std::string("\xFF\xFE<\0&\0", 6), std::nullopt},
      {"<p>&copy</p>", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_xhtml_entities(c.text), c.resolved) << c.text;
  EXPECT_EQ(xhtml_entity("hellip"), U'\u2026');
  EXPECT_EQ(xhtml_entity("amp"), std::nullopt);  // the XML reader's own
}

}  // namespace
}  // namespace ondrel::formats::epub

/*
 * Exercises `parse_xml` from raw bytes to a tree: encoding detection, reference expansion,
 * attribute handling, namespace binding, recovery from broken markup, hard failures and resource
 * limits. Text checks go through `text_of`, which parses and joins the document element's text
 * with `text_content`. Archive-backed tests build a zip in memory, open it, and compare how
 * `parse_optional_part` and `parse_required_part` report corrupt, too-deep and missing parts. A
 * last test builds a tree directly with `XmlTreeBuilder`.
 */
#include "package/xml.h"

#include <gtest/gtest.h>

#include <chrono>

#include "package/archive.h"
#include "package/xml_query.h"
#include "shared/core/log.h"
#include "zip/zip_builder.h"

namespace ondrel::package {
namespace {

XmlDocument parse_ok(std::string_view text) {
  auto doc = parse_xml(as_bytes(text));
  EXPECT_TRUE(doc.has_value()) << doc.error().message();
  // After a failed parse the expectation has already been recorded. Returning an empty document
  // keeps the caller from dereferencing an error value.
  if (!doc) return parse_xml(as_bytes("")).value();
  return std::move(*doc);
}

std::string text_of(std::string_view xml) {
  auto doc = parse_ok(xml);
  return text_content(*doc.document_element());
}

const XmlElement& only_element(const XmlDocument& doc) { return *doc.document_element(); }

TEST(XmlParse, EmptyInputGivesEmptyRoot) {
  auto doc = parse_ok("");
  EXPECT_TRUE(doc.root().children.empty());
  EXPECT_EQ(doc.root().name, "");
}

TEST(XmlParse, TopLevelTextAndDeclaration) {
  // The declaration becomes no node, so the root holds the newline text and then `a`.
  // Whitespace-only runs inside `a` are kept as text children.
  auto doc = parse_ok("<?xml version=\"1.0\"?>\n<a> <b/> </a>");
  ASSERT_EQ(doc.root().children.size(), 2u);
  EXPECT_EQ(doc.root().children[0].text(), "\n");
  const auto& a = only_element(doc);
  ASSERT_EQ(a.children.size(), 3u);
  EXPECT_EQ(a.children[0].text(), " ");
  EXPECT_EQ(a.children[1].element()->name, "b");
}

TEST(XmlParse, Encodings) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  std::string utf16le = "\xFF\xFE";
  std::string utf16be = "\xFE\xFF";
  // Spreads each byte of the sample over a 16-bit unit with a zero high byte, in both byte orders,
  // behind the matching byte-order mark.
  for (char c : std::string("<a>\xE9</a>")) {
    char unit = c == '\xE9' ? '\xE9' : c;
    utf16le += unit;
    utf16le += '\0';
    utf16be += '\0';
    utf16be += unit;
  }
  // 200 bytes of comment push the non-ASCII content past the first 200 bytes, which are then pure
  // ASCII. This lets the declared label be honoured.
  const std::string pad = "<!--" + std::string(200, '-') + "-->";
  const Case cases[] = {
      {utf16le, "\xC3\xA9"},
      {utf16be, "\xC3\xA9"},
      {"\xEF\xBB\xBF<a>\xC3\xA9</a>", "\xC3\xA9"},
      {"<?xml version='1.0' encoding='windows-1252'?>" + pad + "<a>\xE9\x80</a>", "\xC3\xA9\xE2\x82\xAC"},
      {"<?xml version='1.0' encoding = \"ISO-8859-1\"?>" + pad + "<a>\xE9</a>", "\xC3\xA9"},
      {"<?xml version='1.0' encoding='UTF-8'?><a>\xC3\xA9</a>", "\xC3\xA9"},
      {"<?xml version='1.0' encoding='bogus'?><a>\xE9</a>", "\xEF\xBF\xBD"},
      {"<?xml version='1.0' encoding='Shift_JIS'?>" + pad + "<a>\x82\xA0</a>", "\xE3\x81\x82"},
      // The label is only trusted when the first 200 bytes are valid UTF-8.
      {"<?xml version='1.0' encoding='windows-1252'?><a>\xE9</a>", "\xEF\xBF\xBD"},
      {"<a>bad\xFF</a>", "bad\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(c.bytes), c.text) << c.bytes;

  // "UTF-16" declared in a file without a byte-order mark decodes everything as UTF-16LE.
  auto doc = parse_xml(as_bytes(std::string("<?xml version='1.0' encoding='UTF-16'?>") + "<a/>"));
  ASSERT_TRUE(doc);  // the ASCII bytes pair up into CJK text: no element survives
  EXPECT_EQ(doc->document_element(), nullptr);

  // A closing quotation mark beyond the first 200 bytes leaves the declaration unused.
  std::string late = "<?xml version='1.0' encoding='windows-1252" + std::string(200, ' ') + "'?><a>\xC3\xA9</a>";
  EXPECT_EQ(text_of(late), "\xC3\xA9");
  // So does a first 200 bytes that ends inside a multi-byte character.
  std::string cut = "<!--" + std::string(195, 'x') + "\xC3\xA9--><?xml encoding='windows-1252'?><a>\xC3\xA9</a>";
  EXPECT_EQ(text_of(cut), "\xC3\xA9");
}

TEST(XmlParse, ReferencesInText) {
  struct Case {
    std::string xml;
    std::string text;
  };
  // `&nbsp;` is expanded but `&Auml;` is not. Numeric references accept a leading `+`. Surrogates,
  // out-of-range, empty or negative numbers stay literal, and `&#0;` yields a real NUL byte. An
  // `&` without `;` stays as text, and a comment containing `--` is skipped quietly.
  const Case cases[] = {
      {"<a>a&nbsp;b</a>", "a\xC2\xA0" "b"},
      {"<a>&Auml;</a>", "&Auml;"},
      {"<a>&#x2014;&#8212;</a>", "\xE2\x80\x94\xE2\x80\x94"},
      {"<a>&#xD800;</a>", "&#xD800;"},
      {"<a>&#x+41;&#+66;</a>", "AB"},
      {"<a>&#;&#x;&#-1;&;</a>", "&#;&#x;&#-1;&;"},
      {"<a>&#99999999999;</a>", "&#99999999999;"},
      {"<a>&#0;</a>", std::string("\0", 1)},
      {"<a>x<![CDATA[<y>]]>&amp;z</a>", "x<y>&z"},
      {"<a>AT&T <b/></a>", "AT&T "},
      {"<a>a<!-- c -- d -->b</a>", "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(c.xml), c.text) << c.xml;

  // Plain text, CDATA and a reference that sit next to each other merge into a single text node.
  auto doc = parse_ok("<a>x<![CDATA[y]]>&amp;</a>");
  ASSERT_EQ(only_element(doc).children.size(), 1u);
  EXPECT_EQ(only_element(doc).children[0].text(), "xy&");
}

TEST(XmlParse, AttributeValues) {
  // `two` holds `&nbsp;` and is kept verbatim, `&amp;` included. In `three`, a newline, a CR LF
  // pair and a tab each become one space.
  auto doc = parse_ok("<a one='a&amp;b' two='a&nbsp;b&amp;c' three='x\ny\r\nz\tw' four='&#x41;'/>");
  const auto& a = only_element(doc);
  EXPECT_EQ(attr_unqualified(a, "one"), "a&b");
  EXPECT_EQ(attr_unqualified(a, "two"), "a&nbsp;b&amp;c");
  EXPECT_EQ(attr_unqualified(a, "three"), "x y z w");
  EXPECT_EQ(attr_unqualified(a, "four"), "A");
}

TEST(XmlParse, BrokenAttributesAreDroppedOneByOne) {
  log::ScopedCapture capture;
  // The first `x` wins over the duplicate, `novalue` and the unquoted `y` are dropped, and the
  // `xmlns:p` declaration is not stored. That leaves x, z and p:w, with at least one debug record
  // per dropped attribute.
  auto doc = parse_ok("<a x='1' x='2' novalue y=unquoted z='3' xmlns:p='urn:p' p:w='4'/>");
  const auto& a = only_element(doc);
  ASSERT_EQ(a.attributes.size(), 3u);
  EXPECT_EQ(attr_unqualified(a, "x"), "1");
  EXPECT_EQ(attr_unqualified(a, "z"), "3");
  EXPECT_EQ(attr_ns(a, "urn:p", "w"), "4");
  EXPECT_GE(capture.sink().matching(log::Level::debug, "ondrel::package::xml").size(), 3u);
}

TEST(XmlParse, Namespaces) {
  auto doc = parse_ok(
      "<w:document xmlns:w='http://purl.oclc.org/ooxml/wordprocessingml/main' xmlns='urn:d'>"
      "<w:body/><plain a='1'/><q:x/><p:a/></w:document>");
  const auto& root = only_element(doc);
  EXPECT_EQ(root.namespace_uri(), "http://schemas.openxmlformats.org/wordprocessingml/2006/main");
  ASSERT_EQ(root.children.size(), 4u);
  EXPECT_EQ(root.children[0].element()->ns, root.ns);  // one shared text per URI
  EXPECT_EQ(root.children[1].element()->namespace_uri(), "urn:d");
  // The default namespace applies to the element `plain` but not to its unprefixed attribute.
  EXPECT_EQ(root.children[1].element()->attributes[0].ns, nullptr);
  EXPECT_EQ(root.children[2].element()->name, "x");
  // An undeclared prefix is stripped from the name and leaves no namespace, without failing the
  // parse.
  EXPECT_EQ(root.children[2].element()->ns, nullptr);

  auto strict = parse_ok("<a:x xmlns:a='http://purl.oclc.org/ooxml/drawingml/main'/>");
  EXPECT_EQ(only_element(strict).namespace_uri(), "http://schemas.openxmlformats.org/drawingml/2006/main");
  auto no_slash = parse_ok("<a:x xmlns:a='http://purl.oclc.org/ooxml/x'/>");
  EXPECT_EQ(only_element(no_slash).namespace_uri(), "http://purl.oclc.org/ooxml/x");
  // The `xml` prefix is bound without any declaration.
  EXPECT_EQ(only_element(parse_ok("<xml:a/>")).namespace_uri(), "http://www.w3.org/XML/1998/namespace");
}

TEST(XmlParse, ReservedNamespaceMisuseFails) {
  // Binding the `xmlns` prefix, rebinding `xml`, or binding another prefix to the XML namespace
  // URI all fail as `Malformed`.
  for (const char* xml : {"<a xmlns:xmlns='urn:x'/>", "<a xmlns:xml='urn:x'/>",
                          "<a xmlns:p='http://www.w3.org/XML/1998/namespace'/>"}) {
    auto doc = parse_xml(as_bytes(xml));
    ASSERT_FALSE(doc) << xml;
    EXPECT_TRUE(doc.error().is<Malformed>());
  }
  std::string many = "<a";
  // 257 namespace declarations on one element is enough to make the parse fail.
  for (int i = 0; i < 257; ++i) many += " xmlns:p" + std::to_string(i) + "='urn:" + std::to_string(i) + "'";
  auto doc = parse_xml(as_bytes(many + "/>"));
  EXPECT_FALSE(doc);
}

TEST(XmlParse, MarkupCompatibilityRequires) {
  auto doc = parse_ok(
      "<mc:AlternateContent xmlns:mc='http://schemas.openxmlformats.org/markup-compatibility/2006'"
      " xmlns:w14='http://schemas.microsoft.com/office/word/2010/wordml'>"
      "<mc:Choice Requires='w14 v'/><mc:Fallback Requires='w14'/></mc:AlternateContent>");
  const auto& alt = only_element(doc);
  // On the `Choice` element the declared prefix in `Requires` is replaced by its URI, while the
  // undeclared `v` stays. The `Fallback` value is left as written.
  EXPECT_EQ(attr_unqualified(*alt.children[0].element(), "Requires"),
            "http://schemas.microsoft.com/office/word/2010/wordml v");
  EXPECT_EQ(attr_unqualified(*alt.children[1].element(), "Requires"), "w14");
}

TEST(XmlParse, RepairsMismatchedAndUnclosedElements) {
  // A mismatched end tag and a missing one are both repaired into `a` holding `b`, with exactly
  // one warning each time.
  for (const char* xml : {"<a><b></a>", "<a><b>"}) {
    log::ScopedCapture capture;
    auto doc = parse_ok(xml);
    const auto& a = only_element(doc);
    EXPECT_EQ(a.name, "a");
    ASSERT_EQ(a.children.size(), 1u) << xml;
    EXPECT_EQ(a.children[0].element()->name, "b");
    auto warnings = capture.warnings("ondrel::package::xml");
    ASSERT_EQ(warnings.size(), 1u) << xml;
    EXPECT_EQ(warnings[0].message, "recovered malformed xml (unclosed or mismatched elements)");
  }
  log::ScopedCapture capture;
  // Only local names are matched when closing, and the space before `>` is accepted, so this input
  // needs no repair.
  parse_ok("<p:a xmlns:p='urn:p'></q:a >");  // prefix differences are not compared
  EXPECT_TRUE(capture.warnings().empty());
}

TEST(XmlParse, Failures) {
  // Stray or extra end tags, input cut off inside any construct, and an attribute on an end tag
  // cannot be repaired. Each yields `Malformed` with no part name and a fixed detail prefix.
  for (const char* xml : {"</a>", "<a></a></b>", "<a", "<a x='1", "<!-- x", "<a><![CDATA[x</a>",
                          "<?pi", "<a>&amp", "<!DOCTYPE a [", "<a></a x>"}) {
    auto doc = parse_xml(as_bytes(xml));
    ASSERT_FALSE(doc) << xml;
    const auto* m = doc.error().get_if<Malformed>();
    ASSERT_NE(m, nullptr) << xml;
    EXPECT_FALSE(m->part.has_value());
    EXPECT_TRUE(m->detail.starts_with("unparseable xml: ")) << m->detail;
  }
}

TEST(XmlLimits, Depth) {
  auto nested = [](int depth, std::string_view inner) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<e>";
    s += inner;
    for (int i = 0; i < depth; ++i) s += "</e>";
    return s;
  };
  EXPECT_TRUE(parse_xml(as_bytes(nested(256, ""))).has_value());
  // A self-closing leaf under 256 open elements is still accepted, whereas a 257th open element is
  // rejected.
  EXPECT_TRUE(parse_xml(as_bytes(nested(256, "<leaf/>"))).has_value());
  auto deep = parse_xml(as_bytes(nested(257, "")));
  ASSERT_FALSE(deep);
  const auto* r = deep.error().get_if<ResourceLimit>();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->limit, Limit::max_xml_depth);
  EXPECT_EQ(r->detail, "element nesting exceeds 256");
  // Unclosed start tags count as open too.
  std::string unclosed;
  for (int i = 0; i < 300; ++i) unclosed += "<e>";
  EXPECT_FALSE(parse_xml(as_bytes(unclosed)).has_value());
}

TEST(XmlLimits, NodeCount) {
  // The root element, then pieces: elements, text runs, references and CDATA all count.
  auto make = [](std::size_t nodes) {
    std::string s = "<r>";
    // The pieces rotate through element, text and reference. For example, make(4) gives
    // `<r><e/>x&amp;</r>`, which is root + `e` + "x" + `&amp;` = 4 nodes, even though "x" and
    // `&amp;` merge into one text node.
    for (std::size_t i = 1; i < nodes; ++i) s += (i % 3 == 0) ? "&amp;" : (i % 3 == 1) ? "<e/>" : "x";
    return s + "</r>";
  };
  EXPECT_TRUE(parse_xml(as_bytes(make(limits::max_xml_nodes))).has_value());
  auto over = parse_xml(as_bytes(make(limits::max_xml_nodes + 1)));
  ASSERT_FALSE(over);
  const auto* r = over.error().get_if<ResourceLimit>();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->limit, Limit::max_xml_nodes);
  EXPECT_EQ(r->detail, "part exceeds 2000000 xml nodes");
}

TEST(XmlLimits, BillionLaughsStaysLiteralAndFast) {
  // Nested entity declarations inside a DOCTYPE are never expanded. References to them stay
  // literal in both text and attribute values, and parsing must finish within a second.
  std::string xml = "<?xml version='1.0'?>\n<!DOCTYPE lolz [\n <!ENTITY lol 'lol'>\n";
  xml += " <!ENTITY lol1 '&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;'>\n";
  for (int i = 2; i <= 9; ++i) {
    xml += " <!ENTITY lol" + std::to_string(i) + " '";
    for (int j = 0; j < 10; ++j) xml += "&lol" + std::to_string(i - 1) + ";";
    xml += "'>\n";
  }
  xml += "]>\n<lolz a='&lol9;'>&lol9;</lolz>";
  const auto start = std::chrono::steady_clock::now();
  auto doc = parse_xml(as_bytes(xml));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(doc);
  const auto& lolz = *doc->document_element();
  EXPECT_EQ(text_content(lolz), "&lol9;");
  EXPECT_EQ(attr_unqualified(lolz, "a"), "&lol9;");
  EXPECT_LT(elapsed, std::chrono::seconds(1));
}

TEST(XmlParts, OptionalAndRequired) {
  auto bytes = testsupport::ZipBuilder()
                   .add("ok.xml", "<a>t</a>")
                   .add("bad.xml", "</a>")
                   .add("deep.xml", std::string(300 * 3, ' ').replace(0, 900, [] {
                     std::string s;
                     for (int i = 0; i < 300; ++i) s += "<e>";
                     return s;
                   }()))
                   .build();
  auto archive = open_archive(bytes);
  ASSERT_TRUE(archive);
  log::ScopedCapture capture;

  // The leading `/` is accepted for a part stored without one.
  auto ok = parse_optional_part(*archive, "/ok.xml");
  ASSERT_TRUE(ok && *ok);
  EXPECT_EQ(text_content(*(*ok)->document_element()), "t");

  // A corrupt optional part comes back as success holding no document, and is reported by a single
  // archive warning.
  auto bad = parse_optional_part(*archive, "bad.xml");
  ASSERT_TRUE(bad);
  EXPECT_FALSE(bad->has_value());
  auto warnings = capture.warnings("ondrel::package::archive");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].message.starts_with("skipping corrupt part bad.xml: malformed document: unparseable xml: "))
      << warnings[0].message;

  auto deep = parse_optional_part(*archive, "deep.xml");
  // Exceeding a resource limit is an error even for an optional part; it is not quietly skipped.
  ASSERT_FALSE(deep);
  EXPECT_TRUE(deep.error().is<ResourceLimit>());

  auto missing = parse_required_part(*archive, "/word/x.xml");
  ASSERT_FALSE(missing);
  ASSERT_TRUE(missing.error().is<MissingPart>());
  EXPECT_EQ(missing.error().get_if<MissingPart>()->part, "/word/x.xml");

  auto required_bad = parse_required_part(*archive, "bad.xml");
  ASSERT_FALSE(required_bad);
  // For a required part the parse error passes through unchanged, with no part name added.
  EXPECT_FALSE(required_bad.error().get_if<Malformed>()->part.has_value());
}

TEST(XmlBuilder, BuildsTreesProgrammatically) {
  XmlTreeBuilder builder;
  auto ns = builder.intern_namespace("urn:m");
  builder.start_element("oMath", ns);
  builder.append_text("a");
  // The two appended texts join into one text node, "ab".
  builder.append_text(builder.store(std::string("b")));
  builder.start_element("r", ns);
  builder.end_element();
  // `finish` is called with `oMath` still open, and the finished document still contains it as the
  // document element.
  XmlDocument doc = builder.finish();
  const auto& math = *doc.document_element();
  ASSERT_EQ(math.children.size(), 2u);
  EXPECT_EQ(math.children[0].text(), "ab");
  EXPECT_EQ(child(math, "urn:m", "r")->name, "r");
}

}  // namespace
}  // namespace ondrel::package

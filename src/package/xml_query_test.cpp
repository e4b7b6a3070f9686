/*
 * Tests the query helpers and the package reference utilities against small parsed documents and
 * tables of cases. Each test parses literal XML through `parse_ok` and checks lookups, traversal
 * order and text joining. It also checks that text can be collected from a deep tree. Table-driven
 * cases cover `percent_decode` and `resolve_part_reference`, including the errors for encoded
 * separators and traversals.
 */
#include "package/xml_query.h"

#include <gtest/gtest.h>

#include "package/part_reference.h"

namespace ondrel::package {
namespace {

XmlDocument parse_ok(std::string_view text) {
  auto doc = parse_xml(as_bytes(text));
  EXPECT_TRUE(doc.has_value());
  return std::move(*doc);
}

// The plain `id` comes before `r:id`, so `attr_any_ns` returns "plain". `attr` with an unknown
// namespace still falls back to the unqualified value.
TEST(XmlQuery, AttributeLookups) {
  auto doc = parse_ok("<e xmlns:r='urn:r' id='plain' r:id='ns'/>");
  const auto& e = *doc.document_element();
  EXPECT_EQ(attr(e, "urn:r", "id"), "ns");
  EXPECT_EQ(attr_ns(e, "urn:r", "id"), "ns");
  EXPECT_EQ(attr_unqualified(e, "id"), "plain");
  EXPECT_EQ(attr_any_ns(e, "id"), "plain");
  EXPECT_EQ(attr(e, "urn:other", "id"), "plain");
  EXPECT_EQ(attr_ns(e, "urn:other", "id"), std::nullopt);
  EXPECT_EQ(attr(e, "urn:r", "missing"), std::nullopt);
}

TEST(XmlQuery, ChildrenDescendantsAndText) {
  auto doc = parse_ok("<x:a xmlns:x='urn:x'><b>a<x:b>b</x:b>c</b><x:a/></x:a>");
  const auto& a = *doc.document_element();
  // `child` checks direct children only, so the namespaced `x:b` nested inside `b` is out of its
  // reach.
  EXPECT_EQ(child(a, "urn:x", "b"), nullptr);  // the child b has no namespace
  const XmlElement* nested = find_descendant(a, "urn:x", "b");
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(text_content(*nested), "b");
  EXPECT_EQ(find_descendant(a, "urn:x", "a"), a.children[1].element());  // never itself
  EXPECT_EQ(text_content(a), "abc");
  EXPECT_EQ(text_content(*a.children[1].element()), "");

  std::vector<std::string> order;
  for (const auto& node : descendants(a)) {
    order.push_back(node.is_element() ? "<" + std::string(node.element()->name) : std::string(node.text()));
  }
  // Pre-order: each element appears before its contents, and the outer `b`'s text pieces come
  // before the sibling `x:a`.
  EXPECT_EQ(order, (std::vector<std::string>{"<b", "a", "<b", "b", "c", "<a"}));
}

// The 256 start tags are never closed, and the parser recovers them as nested elements.
// `text_content` on the root then has to walk 257 levels with its explicit stack.
TEST(XmlQuery, DeepTreesWalkWithoutRecursion) {
  std::string xml;
  for (int i = 0; i < 256; ++i) xml += "<e>";
  xml += "deep";
  auto doc = parse_ok(xml);
  EXPECT_EQ(text_content(doc.root()), "deep");
}

TEST(PercentDecode, Table) {
  // A complete escape is decoded, while a lone or trailing `%`, non-hex digits and a single
  // trailing digit are all kept literally.
  EXPECT_EQ(percent_decode("image%201.png"), "image 1.png");
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%zz"), "%zz");
  EXPECT_EQ(percent_decode("%4"), "%4");
  // Consecutive escapes are gathered into one byte sequence, and a byte that cannot stand on its
  // own is turned into a fixed replacement sequence.
  EXPECT_EQ(percent_decode("%C3%A9"), "\xC3\xA9");
  EXPECT_EQ(percent_decode("%FF"), "\xEF\xBF\xBD");
}

TEST(ResolvePartReference, Table) {
  struct Case {
    std::string_view base, reference;
    std::string path;
    std::optional<std::string> fragment;
  };
  // References resolve against the base's directory. `..` stops at the package root instead of
  // failing, and a leading `/` starts from the root. Empty and `.` segments are dropped, a query
  // string is cut off, and path and fragment are both percent-decoded. An empty reference returns
  // the base unchanged. A bare `#` gives an empty fragment, which differs from no fragment at all.
  const Case cases[] = {
      {"word/document.xml", "media/image1.png", "word/media/image1.png", std::nullopt},
      {"word/document.xml", "../customXml/item1.xml", "customXml/item1.xml", std::nullopt},
      {"word/document.xml", "/word/styles.xml", "word/styles.xml", std::nullopt},
      {"word/document.xml", "../../../../x.xml", "x.xml", std::nullopt},
      {"word/document.xml", "a//b/./c.xml", "word/a/b/c.xml", std::nullopt},
      {"word/document.xml", "a.xml?x=1", "word/a.xml", std::nullopt},
      {"content.xml", "Pictures/1.png", "Pictures/1.png", std::nullopt},
      {"word/document.xml", "#_Toc123", "word/document.xml", "_Toc123"},
      {"/odd//base.xml", "", "/odd//base.xml", std::nullopt},
      {"OEBPS/ch1.xhtml", "ch2.xhtml#sec%201", "OEBPS/ch2.xhtml", "sec 1"},
      {"OEBPS/text/ch1.xhtml", "../img/a%20b.png", "OEBPS/img/a b.png", std::nullopt},
      {"", "a.xml", "a.xml", std::nullopt},
      {"x/y.xml", "#", "x/y.xml", ""},
  };
  for (const auto& c : cases) {
    auto resolved = resolve_part_reference(c.base, c.reference);
    ASSERT_TRUE(resolved) << c.reference << ": " << resolved.error();
    EXPECT_EQ(resolved->path, c.path) << c.reference;
    EXPECT_EQ(resolved->fragment, c.fragment) << c.reference;
  }
}

TEST(ResolvePartReference, RefusesDisguisedSeparatorsAndTraversals) {
  struct Case {
    std::string_view reference;
    std::string message;
  };
  const Case cases[] = {
      {"a%2Fb.xml", "percent-encoded separator in package reference segment \"a%2Fb.xml\""},
      {"%2e%2E/x.xml", "percent-encoded traversal in package reference segment \"%2e%2E\""},
      {"%2e/x.xml", "percent-encoded traversal in package reference segment \"%2e\""},
      {"a%5Cb.xml", "percent-encoded separator in package reference segment \"a%5Cb.xml\""},
      {"dir/a\\b.xml", "percent-encoded separator in package reference segment \"a\\\\b.xml\""},
      {"x/%22%2F", "percent-encoded separator in package reference segment \"%22%2F\""},
  };
  // Each bad reference fails rather than being cleaned up, and the message quotes only the
  // offending segment, not the whole reference.
  for (const auto& c : cases) {
    auto resolved = resolve_part_reference("word/document.xml", c.reference);
    ASSERT_FALSE(resolved) << c.reference;
    EXPECT_EQ(resolved.error(), c.message);
  }
}

}  // namespace
}  // namespace ondrel::package

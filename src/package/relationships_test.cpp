/*
 * Tests reading, lookup and resolution of relationships through a ZIP built in memory with
 * testsupport::ZipBuilder. A log capture checks that ordinary reads warn nothing and that each
 * skipped target warns once.
 */
#include "package/relationships.h"

#include <gtest/gtest.h>

#include "package/archive.h"
#include "shared/core/log.h"
#include "zip/zip_builder.h"

namespace ondrel::package {
namespace {

// The transitional type that the strict type of rId10 normalizes to.
constexpr std::string_view office_document =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";

// Wraps the body in a root carrying the relationships namespace; Relationship elements outside
// that namespace would be ignored.
std::string rels(std::string_view body) {
  return "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>" + std::string(body) +
         "</Relationships>";
}

TEST(Relationships, ReadsAndLooksUp) {
  auto bytes = testsupport::ZipBuilder()
                   .add("_rels/.rels",
                        rels("<Relationship Id='rId10' Type='http://purl.oclc.org/ooxml/officeDocument/relationships/"
                             "officeDocument' Target='word/document.xml'/>"
                             "<Relationship Id='rId9' Type='" +
                             std::string(office_document) +
                             "' Target='other.xml'/>"
                             "<Relationship Id='rId1' Type='" +
                             std::string(office_document) +
                             "' Target='http://x' TargetMode='external'/>"
                             "<Relationship Type='t' Target='no-id'/><Relationship Id='noTarget'/>"
                             "<wrapper><Relationship Id='nested' Target='n.xml' TargetMode='Internal'/></wrapper>"
                             "<Relationship Id='dup' Target='first'/><Relationship Id='dup' Target='second'/>"))
                   .add("word/document.xml", "<doc/>")
                   .build();
  auto archive = open_archive(bytes);
  ASSERT_TRUE(archive);
  log::ScopedCapture capture;
  auto r = read_relationships(*archive, rels_part_path(""));
  ASSERT_TRUE(r);
  // Five ids survive: rId10, rId9, rId1, nested and dup. "no-id" lacks an Id, "noTarget" lacks a
  // Target, and the two "dup" elements merge into one.
  EXPECT_EQ(r->size(), 5u);
  EXPECT_TRUE(r->find("rId1")->external);
  EXPECT_FALSE(r->find("nested")->external);
  EXPECT_EQ(r->find("dup")->target, "second");
  // Both rId10, after normalization, and rId9 match, and rId1 is skipped as external; "rId10" wins
  // because '1' sorts before '9' byte by byte.
  const Relationship* main = relationship_by_type(*r, office_document);
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->target, "word/document.xml");  // "rId10" sorts before "rId9"
  EXPECT_TRUE(capture.records().empty());

  // Source part "" stands for the root folder, so the target resolves unchanged.
  auto resolved = resolve_relationship_target(*archive, *r, "", "rId10");
  ASSERT_TRUE(resolved && *resolved);
  EXPECT_EQ((*resolved)->name, "word/document.xml");
  auto external = resolve_relationship_target(*archive, *r, "", "rId1");
  ASSERT_TRUE(external);
  EXPECT_FALSE(external->has_value());
  EXPECT_TRUE(capture.records().empty());

  // rId9 points to other.xml, which the archive lacks: none, plus exactly one warning.
  auto missing = resolve_relationship_target(*archive, *r, "", "rId9");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
  ASSERT_EQ(capture.warnings("ondrel::package::relationships").size(), 1u);
  EXPECT_EQ(capture.warnings()[0].message, "relationship target other.xml is missing");
}

TEST(Relationships, AbsentPartIsEmptyAndPathsFollowTheRule) {
  auto bytes = testsupport::ZipBuilder().add("x", "y").build();
  auto archive = open_archive(bytes);
  ASSERT_TRUE(archive);
  auto r = read_relationships(*archive, "_rels/.rels");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
  EXPECT_EQ(relationship_by_type(*r, office_document), nullptr);
  EXPECT_EQ(rels_part_path("word/document.xml"), "word/_rels/document.xml.rels");
  EXPECT_EQ(rels_part_path("document.xml"), "_rels/document.xml.rels");
  // A leading slash survives into the result.
  EXPECT_EQ(rels_part_path("/word/document.xml"), "/word/_rels/document.xml.rels");
}

TEST(Relationships, UnresolvableTargetWarns) {
  Relationships r;
  // "%2F" decodes to a separator, so resolution refuses the target before the archive is read.
  r.insert("rId1", {"a%2Fb.xml", "t", false});
  auto bytes = testsupport::ZipBuilder().add("x", "y").build();
  auto archive = open_archive(bytes);
  log::ScopedCapture capture;
  auto resolved = resolve_relationship_target(*archive, r, "word/document.xml", "rId1");
  ASSERT_TRUE(resolved);
  EXPECT_FALSE(resolved->has_value());
  ASSERT_EQ(capture.warnings().size(), 1u);
  EXPECT_TRUE(capture.warnings()[0].message.starts_with("skipping unresolvable relationship target a%2Fb.xml: "));
}

}  // namespace
}  // namespace ondrel::package

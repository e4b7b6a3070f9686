// Hostile packages end quickly with the right error or a bounded result.

#include <gtest/gtest.h>

#include "formats/docx/docx.h"
#include "formats/docx/test_package.h"
#include "ole/ole_builder.h"
#include "shared/core/limits.h"

namespace ondrel::formats::docx {
namespace {

using namespace testing;

// Gives the ResourceLimit kind from a failed result, and nullopt both on success and on any other
// kind of error, so comparing it with a Limit fails whether the read succeeds or fails for another
// reason.
std::optional<Limit> limit_of(const Result<model::Document>& result) {
  if (result) return std::nullopt;
  const auto* limit = result.error().get_if<ResourceLimit>();
  if (!limit) return std::nullopt;
  return limit->limit;
}

// The document entry holds max_entry_bytes + 1 zero bytes, one past the per-entry cap, so the read
// must stop with max_entry_bytes.
TEST(DocxHostile, ZipBombEntryHitsTheEntryCap) {
  testsupport::ZipBuilder zip;
  zip.add("_rels/.rels", rels(rel("rId1", "officeDocument", "word/document.xml")));
  zip.add_zeros("word/document.xml", limits::max_entry_bytes + 1);
  auto bytes = zip.build();
  EXPECT_EQ(limit_of(read_docx(bytes)), Limit::max_entry_bytes);
}

TEST(DocxHostile, TooManyEntries) {
  testsupport::ZipBuilder zip;
  // i runs from 0 through max_entry_count inclusive, giving max_entry_count + 1 stored (not
  // deflated) entries, one past the cap.
  for (std::uint64_t i = 0; i <= limits::max_entry_count; ++i) zip.add("e" + std::to_string(i), "", {.deflate = false});
  auto bytes = zip.build();
  EXPECT_EQ(limit_of(read_docx(bytes)), Limit::max_entry_count);
}

TEST(DocxHostile, DeepXmlHitsTheDepthLimit) {
  std::string deep;
  // 257 nested customXml elements inside the package's own document and body wrappers must reach
  // max_xml_depth rather than be converted.
  for (int i = 0; i < 257; ++i) deep += "<w:customXml>";
  for (int i = 0; i < 257; ++i) deep += "</w:customXml>";
  auto bytes = TestPackage{deep}.build();
  EXPECT_EQ(limit_of(read_docx(bytes)), Limit::max_xml_depth);
}

TEST(DocxHostile, BillionLaughsIsNotExpanded) {
  std::string doctype = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
  // lol1 is ten "&lol;" references and each later lolN is ten references to lol(N-1), so fully
  // expanding lol9 would give 10^9 copies of "lol", about 3·10^9 characters.
  for (int i = 1; i < 10; ++i) {
    doctype += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) doctype += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
    doctype += "\">";
  }
  doctype += "]>";
  testsupport::ZipBuilder zip;
  zip.add("_rels/.rels", rels(rel("rId1", "officeDocument", "word/document.xml")));
  zip.add("word/document.xml", doctype + "<w:document " + w_decl + "><w:body>" + para("&lol9;") + "</w:body></w:document>");
  auto bytes = zip.build();
  auto document = read_docx(bytes);
  // Either outcome passes: a document whose single paragraph holds under 100 characters, showing
  // the entity was not expanded, or a Malformed error.
  if (document) {
    ASSERT_EQ(document->blocks.size(), 1u);
    EXPECT_LT(document->blocks[0].get_if<model::Block::Paragraph>()->content.at(0).get_if<model::Inline::Text>()->text.size(),
              100u);
  } else {
    EXPECT_TRUE(document.error().is<Malformed>()) << document.error().message();
  }
}

TEST(DocxHostile, EncryptedPackageIsReported) {
  // An OLE container with EncryptionInfo and EncryptedPackage streams is not a zip archive;
  // read_docx must report Encrypted rather than a plain archive-open failure.
  auto encrypted = testsupport::build_ole({{"EncryptionInfo", "x"}, {"EncryptedPackage", "y"}});
  auto result = read_docx(encrypted);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is<Encrypted>()) << result.error().message();
}

}  // namespace
}  // namespace ondrel::formats::docx

/*
 * Resolves image relationships of a packaged document into image sources. The test builds an
 * in-memory zip holding a document part, its relationships part and one media file. Each
 * relationship id is passed through image_from_relationship against one shared AssetStore.
 * Internal targets become stored assets, external targets stay URLs, and anything unresolvable
 * degrades to an unavailable image rather than an error.
 */
#include <gtest/gtest.h>

#include "package/archive.h"
#include "package/relationships.h"
#include "shared/assets.h"
#include "zip/zip_builder.h"

namespace ondrel {
namespace {

constexpr std::string_view rels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"img1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
    "Target=\"media/a.PNG\"/>"
    "<Relationship Id=\"img2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
    "Target=\"../word/media/a.PNG\"/>"
    "<Relationship Id=\"web\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
    "Target=\"http://example.org/x y.png\" TargetMode=\"External\"/>"
    "<Relationship Id=\"blank\" Type=\"t\" Target=\"\" TargetMode=\"External\"/>"
    "<Relationship Id=\"gone\" Type=\"t\" Target=\"media/missing.png\"/>"
    "</Relationships>";

TEST(ImageFromRelationship, ResolvesRegistersAndDegrades) {
  auto bytes = testsupport::ZipBuilder()
                   .add("word/document.xml", "<w:document/>")
                   .add("word/_rels/document.xml.rels", rels)
                   .add("word/media/a.PNG", "png-bytes")
                   .build();
  auto archive = package::open_archive(bytes);
  ASSERT_TRUE(archive);
  auto relationships = package::read_relationships(*archive, "word/_rels/document.xml.rels");
  ASSERT_TRUE(relationships);
  AssetStore store;
  // Every id, even an unknown one, is expected to produce a source. Failing cases show up as
  // ImageSource::unavailable(), not as an empty result.
  auto image = [&](std::string_view id) {
    auto source = image_from_relationship(*relationships, id, "word/document.xml", *archive, store);
    EXPECT_TRUE(source);
    return source ? *source : model::ImageSource::unavailable();
  };
  EXPECT_EQ(image("img1"), model::ImageSource::asset(0));
  // "../word/media/a.PNG" is taken relative to word/document.xml, which lands on the same part as
  // "media/a.PNG". The store keeps a single asset, and both ids get index 0.
  EXPECT_EQ(image("img2"), model::ImageSource::asset(0));  // the same part: one asset
  ASSERT_EQ(store.assets().size(), 1u);
  // The media type comes out as image/png even though the extension is upper case.
  EXPECT_EQ(store.assets()[0].media_type, "image/png");
  EXPECT_EQ(store.assets()[0].origin_part, "word/media/a.PNG");
  // The external URL is passed through unchanged, space included.
  EXPECT_EQ(image("web"), model::ImageSource::external("http://example.org/x y.png"));
  EXPECT_EQ(image("blank"), model::ImageSource::unavailable());
  EXPECT_EQ(image("gone"), model::ImageSource::unavailable());
  EXPECT_EQ(image("unknown"), model::ImageSource::unavailable());
}

}  // namespace
}  // namespace ondrel

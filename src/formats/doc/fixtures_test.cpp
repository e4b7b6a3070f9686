// LibreOffice-made documents against their expected Markdown.
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "formats/backends.h"
#include "render/markdown/render.h"

namespace ondrel {
namespace {

// Reads the whole file in binary. A missing file gives an empty string, which the callers reject
// with ASSERT_FALSE.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Fixture paths are relative to the directory named by the TESTDATA_DIR environment variable.
std::string testdata(const std::string& name) { return std::string(std::getenv("TESTDATA_DIR")) + "/" + name; }

// Parameterised by a fixture's base name; the .doc input and the expected .md share that name.
class DocFixture : public ::testing::TestWithParam<const char*> {};

// Converts one fixture with read_doc and renders it to Markdown for a byte-exact comparison with
// the stored expectation.
TEST_P(DocFixture, ConvertsToExpectedMarkdown) {
  const std::string name = GetParam();
  const std::string input = slurp(testdata(name + ".doc"));
  ASSERT_FALSE(input.empty());
  auto document = read_doc(as_bytes(input));
  ASSERT_TRUE(document) << document.error().message();
  const std::string markdown = render::markdown::render_markdown(*document);
  // With DOC_FIXTURE_DUMP set, the rendered Markdown overwrites the expected file first, so the
  // comparison below then matches the output with itself.
  if (std::getenv("DOC_FIXTURE_DUMP")) {
    std::ofstream(testdata(name + ".md"), std::ios::binary) << markdown;
  }
  EXPECT_EQ(markdown, slurp(testdata(name + ".md")));
}

// The same sources saved as DOCX convert to the same Markdown.
TEST(DocFixtureAgreement, MatchesTheDocxReaderOnTheSameSource) {
  // Only fixtures that also exist in the DOCX reader's testdata are listed. Their expected
  // Markdown is read from that directory through a relative path.
  for (const std::string name : {"merged_libreoffice", "paper_libreoffice", "faults_libreoffice"}) {
    const std::string input = slurp(testdata(name + ".doc"));
    auto document = read_doc(as_bytes(input));
    ASSERT_TRUE(document) << name;
    const std::string docx_expected = slurp(testdata("../../docx/testdata/" + name + ".md"));
    ASSERT_FALSE(docx_expected.empty()) << name;
    EXPECT_EQ(render::markdown::render_markdown(*document), docx_expected) << name;
  }
}

// Each name here needs both a .doc and a .md file under TESTDATA_DIR.
INSTANTIATE_TEST_SUITE_P(LibreOffice, DocFixture, ::testing::Values("merged_libreoffice", "paper_libreoffice",
                                                                    "zh_cn_libreoffice", "pictures_libreoffice",
                                                                    "faults_libreoffice"));

}  // namespace
}  // namespace ondrel

namespace ondrel {
namespace {

// Each picture becomes an asset: PNG as stored, WMF and EMF inflated from their zlib-wrapped
// BLIPs to complete metafiles.
TEST(DocPictures, LibreOfficePicturesBecomeAssets) {
  const std::string input = slurp(testdata("pictures_libreoffice.doc"));
  auto document = read_doc(as_bytes(input));
  ASSERT_TRUE(document) << document.error().message();
  // Assets are listed in the order their pictures appear: PNG, then WMF, then EMF.
  ASSERT_EQ(document->assets.size(), 3u);
  EXPECT_EQ(document->assets[0].media_type, "image/png");
  EXPECT_EQ(document->assets[0].data.size(), 73u);
  // Byte 1 of a PNG lies inside the PNG signature, showing the data was kept as stored.
  EXPECT_EQ(document->assets[0].data[1], 'P');
  EXPECT_EQ(document->assets[1].media_type, "image/wmf");
  EXPECT_EQ(document->assets[1].data.size(), 1086u);  // the metafile without its placeable header
  EXPECT_EQ(document->assets[1].data[0], 1);           // WMF memory/disk type
  EXPECT_EQ(document->assets[2].media_type, "image/emf");
  ASSERT_EQ(document->assets[2].data.size(), 680u);
  // An EMF header carries its signature text at offset 40, so a complete metafile must have it
  // there.
  EXPECT_EQ(std::string(document->assets[2].data.begin() + 40, document->assets[2].data.begin() + 44), " EMF");
  for (const auto& asset : document->assets) EXPECT_TRUE(asset.origin_part.starts_with("data/pic"));
  // Each picture sits in its own paragraph as exactly one image inline.
  ASSERT_EQ(document->blocks.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& content = document->blocks[i].get_if<model::Block::Paragraph>()->content;
    const auto images = std::count_if(content.begin(), content.end(),
                                      [](const model::Inline& x) { return x.kind() == model::InlineKind::image; });
    EXPECT_EQ(images, 1) << i;
  }
}

}  // namespace
}  // namespace ondrel

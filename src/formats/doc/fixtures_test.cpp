// LibreOffice-made documents against their expected Markdown.
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "formats/backends.h"
#include "render/markdown/render.h"

namespace ondrel {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string testdata(const std::string& name) { return std::string(std::getenv("TESTDATA_DIR")) + "/" + name; }

class DocFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(DocFixture, ConvertsToExpectedMarkdown) {
  const std::string name = GetParam();
  const std::string input = slurp(testdata(name + ".doc"));
  ASSERT_FALSE(input.empty());
  auto document = read_doc(as_bytes(input));
  ASSERT_TRUE(document) << document.error().message();
  const std::string markdown = render::markdown::render_markdown(*document);
  if (std::getenv("DOC_FIXTURE_DUMP")) {
    std::ofstream(testdata(name + ".md"), std::ios::binary) << markdown;
  }
  EXPECT_EQ(markdown, slurp(testdata(name + ".md")));
}

INSTANTIATE_TEST_SUITE_P(LibreOffice, DocFixture, ::testing::Values("merged_libreoffice", "paper_libreoffice"));

}  // namespace
}  // namespace ondrel

// DOCX files written by pandoc and LibreOffice (see testdata/make_docx_fixtures.sh) convert to
// the Markdown checked in beside them. UPDATE_EXPECTED=1 rewrites the expected files; review
// the diff before committing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "formats/docx/docx.h"
#include "render/markdown/render.h"

namespace ondrel::formats::docx {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DocxFixtures, ConvertToTheExpectedMarkdown) {
  const char* dir = std::getenv("TESTDATA_DIR");
  ASSERT_NE(dir, nullptr);
  const bool update = std::getenv("UPDATE_EXPECTED") != nullptr;
  int checked = 0;
  for (const char* name : {"paper_pandoc", "paper_libreoffice", "merged_libreoffice", "faults_libreoffice"}) {
    std::filesystem::path base = std::filesystem::path(dir) / name;
    std::string bytes = read_file(base.string() + ".docx");
    ASSERT_FALSE(bytes.empty()) << name;
    auto document = read_docx(as_bytes(bytes));
    ASSERT_TRUE(document) << name << ": " << document.error().message();
    std::string markdown = render::markdown::render_markdown(*document);
    if (update) {
      std::ofstream(base.string() + ".md", std::ios::binary) << markdown;
      continue;
    }
    EXPECT_EQ(markdown, read_file(base.string() + ".md")) << name;
    ++checked;
  }
  if (!update) EXPECT_EQ(checked, 4);
}

}  // namespace
}  // namespace ondrel::formats::docx

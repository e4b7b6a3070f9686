// Documents saved as RTF by LibreOffice (testdata/make_rtf_fixtures.sh) convert to the
// Markdown checked in beside them, and agree with the same source saved as DOCX.
// UPDATE_EXPECTED=1 rewrites the expected files; review the diff before committing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "formats/docx/docx.h"
#include "formats/rtf/rtf.h"
#include "render/markdown/render.h"

namespace ondrel::formats::rtf {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path testdata() {
  const char* dir = std::getenv("TESTDATA_DIR");
  return dir ? std::filesystem::path(dir) : std::filesystem::path();
}

std::string rtf_fixture_markdown(const std::string& name) {
  std::string bytes = read_file(testdata() / (name + ".rtf"));
  EXPECT_FALSE(bytes.empty()) << name;
  auto document = read_rtf(as_bytes(bytes));
  if (!document) return "ERROR: " + document.error().message();
  return render::markdown::render_markdown(*document);
}

// Differences that the two files carry, not the readers: trailing blank lines; and in the
// Chinese document the writer marks the bold run in RTF only with \ab, the bold of the
// associated East Asian font, which the reader does not take as bold (which font a run
// uses depends on each character's script), so bold markers are dropped on both sides there.
std::string normalised(std::string markdown, bool drop_bold) {
  while (markdown.ends_with("\n\n")) markdown.pop_back();
  if (drop_bold) {
    for (auto at = markdown.find("**"); at != std::string::npos; at = markdown.find("**", at)) markdown.erase(at, 2);
  }
  return markdown;
}

class RtfFixtures : public testing::TestWithParam<const char*> {};

TEST_P(RtfFixtures, ConvertToTheExpectedMarkdown) {
  ASSERT_FALSE(testdata().empty());
  const std::string name = GetParam();
  const std::string markdown = rtf_fixture_markdown(name);
  const auto expected_path = testdata() / (name + ".md");
  if (std::getenv("UPDATE_EXPECTED")) {
    std::ofstream(expected_path, std::ios::binary) << markdown;
    GTEST_SKIP() << "rewrote " << expected_path;
  }
  EXPECT_EQ(markdown, read_file(expected_path));
}

TEST_P(RtfFixtures, AgreeWithTheSameSourceAsDocx) {
  const std::string name = GetParam();
  std::string docx_bytes = read_file(testdata() / (name + ".docx"));
  ASSERT_FALSE(docx_bytes.empty());
  auto docx = docx::read_docx(as_bytes(docx_bytes));
  ASSERT_TRUE(docx) << docx.error().message();
  const bool drop_bold = name.starts_with("zh_cn");
  EXPECT_EQ(normalised(rtf_fixture_markdown(name), drop_bold), normalised(render::markdown::render_markdown(*docx), drop_bold));
}

INSTANTIATE_TEST_SUITE_P(LibreOffice, RtfFixtures,
                         testing::Values("report_libreoffice", "zh_cn_libreoffice", "faults_libreoffice"));

// Hidden text is left out: "secret" and the hidden bold words never appear.
TEST(RtfHiddenFixture, HiddenRunsAreNotWritten) {
  const std::string markdown = rtf_fixture_markdown("hidden_libreoffice");
  const auto expected_path = testdata() / "hidden_libreoffice.md";
  if (std::getenv("UPDATE_EXPECTED")) {
    std::ofstream(expected_path, std::ios::binary) << markdown;
    GTEST_SKIP() << "rewrote " << expected_path;
  }
  EXPECT_EQ(markdown, read_file(expected_path));
}

}  // namespace
}  // namespace ondrel::formats::rtf

// Packages written by LibreOffice from the flat sources in testdata/ (see
// make_odf_fixtures.sh) convert to the Markdown checked in beside them. UPDATE_EXPECTED=1
// rewrites the expected files; review the diff before committing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "formats/backends.h"
#include "formats/odf/odf.h"
#include "render/markdown/render.h"

namespace ondrel::formats::odf {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path testdata() {
  const char* dir = std::getenv("TESTDATA_DIR");
  EXPECT_NE(dir, nullptr);
  return dir ? std::filesystem::path(dir) : std::filesystem::path();
}

TEST(OdfFixtures, ConvertToTheExpectedMarkdown) {
  const bool update = std::getenv("UPDATE_EXPECTED") != nullptr;
  for (const char* name : {"report.odt", "budget.ods", "talk.odp", "formulas_pandoc.odt", "faults.odt"}) {
    std::filesystem::path path = testdata() / name;
    std::string bytes = read_file(path);
    ASSERT_FALSE(bytes.empty()) << name;
    auto document = read_odf(as_bytes(bytes));
    ASSERT_TRUE(document) << name << ": " << document.error().message();
    std::string markdown = render::markdown::render_markdown(*document);
    std::filesystem::path expected = testdata() / (std::string(name) + ".md");
    if (update) {
      std::ofstream(expected, std::ios::binary) << markdown;
      continue;
    }
    EXPECT_EQ(markdown, read_file(expected)) << name;
  }
}

// The same source saved by LibreOffice as ODT and as DOCX gives the same Markdown: outline
// numbers, list labels, emphasis, notes, links, header rows and quote runs all agree.
TEST(OdfFixtures, MatchesTheDocxOfTheSameSource) {
  std::string odt = read_file(testdata() / "report.odt");
  std::string docx = read_file(testdata() / "report.docx");
  auto from_odt = ondrel::read_odf(as_bytes(odt));
  auto from_docx = ondrel::read_docx(as_bytes(docx));
  ASSERT_TRUE(from_odt) << from_odt.error().message();
  ASSERT_TRUE(from_docx) << from_docx.error().message();
  std::string odt_markdown = render::markdown::render_markdown(*from_odt);
  std::string docx_markdown = render::markdown::render_markdown(*from_docx);
  EXPECT_EQ(odt_markdown, docx_markdown);
}

}  // namespace
}  // namespace ondrel::formats::odf

// Whole workbooks written by a spreadsheet library and by LibreOffice, converted to Markdown
// and compared with the expected text (checked by eye against LibreOffice's own "as shown"
// CSV export, kept beside them).

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "formats/sheet/workbook.h"
#include "render/markdown/render.h"

namespace ondrel::formats::sheet {
namespace {

std::string read_file(const std::string& name) {
  const char* dir = std::getenv("TESTDATA_DIR");
  std::ifstream in(std::string(dir ? dir : "testdata") + "/" + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class WorkbookFixture : public testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(WorkbookFixture, ConvertsToExpectedMarkdown) {
  const auto [input, expected_name] = GetParam();
  const std::string bytes = read_file(input);
  ASSERT_FALSE(bytes.empty()) << input;
  auto document = read_workbook(as_bytes(bytes));
  ASSERT_TRUE(document) << document.error().message();
  const std::string markdown = render::markdown::render_markdown(*document);
  EXPECT_EQ(markdown, read_file(expected_name)) << markdown;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WorkbookFixture,
                         testing::Values(std::pair{"workbook.xlsx", "workbook.md"},
                                         std::pair{"workbook.xls", "workbook.md"},
                                         std::pair{"dates1904.xlsx", "dates1904.md"}));

}  // namespace
}  // namespace ondrel::formats::sheet

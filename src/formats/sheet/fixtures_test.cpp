// Whole workbooks written by a spreadsheet library and by LibreOffice, converted to Markdown
// and compared with the expected text (checked by eye against LibreOffice's own "as shown"
// CSV export, kept beside them).

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "formats/sheet/workbook.h"
#include "formats/sheet/xlsb_test_support.h"
#include "render/markdown/render.h"

namespace ondrel::formats::sheet {
namespace {

// Fixtures come from TESTDATA_DIR, or testdata under the working directory; a file that cannot be
// opened reads as an empty string, which callers assert against.
std::string read_file(const std::string& name) {
  const char* dir = std::getenv("TESTDATA_DIR");
  std::ifstream in(std::string(dir ? dir : "testdata") + "/" + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class WorkbookFixture : public testing::TestWithParam<std::pair<const char*, const char*>> {};

TEST_P(WorkbookFixture, ConvertsToExpectedMarkdown) {
  // The .xlsx and .xls fixtures share one expected file, so both readers must give identical
  // Markdown for the same data.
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
                                         std::pair{"dates1904.xlsx", "dates1904.md"}),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so
                           // workbook.xlsx becomes workbook_xlsx.
                           std::string name = info.param.first;
                           for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

// The binary workbook holds the same data as workbook.xlsx, written record by record.
TEST(WorkbookFixture, BinaryWorkbookOfTheSameData) {
  using namespace test12;
  // Each format pairs with the value at the same index: General gets 0.1 + 0.2, which must print
  // as 0.3, and "@" gets text instead of a number.
  const std::vector<std::pair<std::string, std::string>> formats = {
      {"0.00", ""}, {"#,##0", ""}, {"0%", ""}, {"0.00E+00", ""}, {"# ?/?", ""}, {"0.00;(0.00)", ""},
      {"#,##0.00 \"\xE5\x85\x83\"", ""}, {"General", ""}, {"@", ""}, {"yyyy-mm-dd", ""},
      {"yyyy-mm-dd hh:mm:ss", ""}, {"[h]:mm:ss", ""}, {"h:mm AM/PM", ""}};
  const double values[] = {3.14159, 1234567.891, 0.256, 12345, 2.5, -2.5, 1234.5, 0.1 + 0.2, 0, 45000, 45000.25, 1.5, 0.5625};
  Book book;
  book.shared_strings = {"Format", "Value", "text stays"};
  std::string numbers = row_header(0) + isst(0, 0) + isst(1, 1);
  for (std::size_t i = 0; i < formats.size(); ++i) {
    // Ids counted from 164, one per format, each also a cell format and a shared string that
    // labels its row.
    const auto id = static_cast<std::uint16_t>(164 + i);
    book.formats.push_back({id, formats[i].first});
    book.cell_formats.push_back(id);
    book.shared_strings.push_back(formats[i].first);
    const auto style = static_cast<std::uint32_t>(i + 1);
    // Row i + 1 shows the format text in column 0 and, in column 1, its value styled with cell
    // format i + 1.
    numbers += row_header(static_cast<std::uint32_t>(i + 1)) + isst(0, static_cast<std::uint32_t>(book.shared_strings.size() - 1));
    numbers += formats[i].first == "@" ? isst(1, 2, style) : real(1, values[i], style);
  }
  // Putting format 0 in front shifts each custom cell format to index i + 1, the style the rows
  // above already used.
  book.cell_formats.insert(book.cell_formats.begin(), 0);
  // Row 2 passes true to row_header beside its "Hidden row" label; raw records 60 and 176 are
  // wrapped around these rows below.
  std::string layout = row_header(0) + text(0, "Region") + text(1, "Q1") + text(2, "Q2") + text(3, "secret column") +
                       row_header(1) + text(0, "North") + real(1, 10) + real(2, 12) + row_header(2, true) +
                       text(0, "Hidden row") + real(1, 99) + row_header(3) + text(0, "South") + real(1, 7) + real(2, 8) +
                       row_header(4) + text(0, "Merged total") + record(4, cell_header(1, 0) + std::string("\x01", 1));
  std::string cols, merge;
  for (std::uint32_t v : {3u, 3u, 0u, 0u}) put32(cols, v);
  put16(cols, 1);
  for (std::uint32_t v : {4u, 4u, 0u, 2u}) put32(merge, v);
  layout = record(60, cols) + layout + record(176, merge);
  book.sheets = {{.name = "Numbers", .records = numbers}, {.name = "Layout", .records = layout},
                 {.name = "Hidden", .records = row_header(0) + text(0, "never shown"), .state = 1}};
  auto document = read_workbook(build_xlsb(book));
  ASSERT_TRUE(document) << document.error().message();
  // The same expected file as the .xlsx and .xls fixtures.
  EXPECT_EQ(render::markdown::render_markdown(*document), read_file("workbook.md"));
}

}  // namespace
}  // namespace ondrel::formats::sheet

/*
 * Tests the binary workbook reader end to end by building packages with the test12 writer,
 * converting them through read_workbook, and checking the rendered Markdown, the error kind and
 * detail, or the captured log. Two cases call the record header decoder and the wide-string length
 * check directly. The budget cases confirm that text multiplied by shared strings or format codes
 * ends conversion with a ResourceLimit instead of only dropping a sheet.
 */
#include <gtest/gtest.h>

#include "formats/sheet/biff12_records.h"
#include "formats/sheet/workbook.h"
#include "formats/sheet/xlsb_test_support.h"
#include "render/markdown/render.h"
#include "shared/core/log.h"

// Sheets are written as designated initializers naming only what each case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace ondrel::formats::sheet {
namespace {

using namespace test12;

// Returns the Markdown or the conversion error, so cases can inspect error kinds and details.
Result<std::string> convert(const Book& book) {
  auto document = read_workbook(build_xlsb(book));
  if (!document) return std::unexpected(document.error());
  return render::markdown::render_markdown(*document);
}

// Records a test failure with the error message but still returns a marker string, so the caller's
// EXPECT_EQ still runs and shows the mismatch.
std::string markdown(const Book& book) {
  auto result = convert(book);
  EXPECT_TRUE(result) << result.error().message();
  return result.value_or("<error>");
}

// 0x81 then 0x01 is a two-byte type, 1 + (1 << 7) = 129, and 0x80 0x01 is a two-byte size of 128.
// Four size bytes with the continue bit set fail, as do headers and payloads that stop early.
TEST(Biff12Records, HeaderEncoding) {
  struct Case {
    std::string bytes;
    std::optional<std::uint16_t> type;
    std::size_t size;
    const char* error;
  } cases[] = {
      {std::string("\x81\x01\x00", 3), 129, 0, nullptr},
      {std::string("\x00\x80\x01", 3) + std::string(128, 'x'), 0, 128, nullptr},
      {std::string("\x01\xFF\xFF\xFF\xFF", 5), std::nullopt, 0, "record size runs past four bytes"},
      {std::string("\x01", 1), std::nullopt, 0, "truncated record header"},
      {std::string("\x81", 1), std::nullopt, 0, "truncated record header"},
      {std::string("\x01\x05xy", 4), std::nullopt, 0, "record payload runs past the part"},
  };
  for (const auto& c : cases) {
    Biff12Reader reader{as_bytes(c.bytes)};
    auto record = read_biff12_record(reader);
    if (c.error) {
      ASSERT_FALSE(record) << c.error;
      EXPECT_EQ(record.error().get_if<Malformed>()->detail, c.error);
      continue;
    }
    ASSERT_TRUE(record && *record);
    EXPECT_EQ((*record)->type, *c.type);
    EXPECT_EQ((*record)->payload.size(), c.size);
  }
}

// A count of 0xFFFFFFF0 units with only two bytes behind it must fail as truncated.
TEST(Biff12Records, WideStringCountIsCheckedBeforeAllocating) {
  std::string payload;
  put32(payload, 0xFFFFFFF0u);
  payload += "ab";
  PayloadCursor cursor(as_bytes(payload));
  auto text = cursor.wide_string();
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().get_if<Malformed>()->detail, "truncated record payload");
}

// The state 1 sheet is left out of the output. The orphan book lists no readable sheet, so it
// renders empty with one warning, while a lone sheet whose part is absent fails the workbook.
TEST(XlsbReader, SheetsHeadingsAndRelationships) {
  log::ScopedCapture capture;
  Book book;
  book.sheets = {{.name = "One", .records = row_header(0) + text(0, "a")},
                 {.name = "Hidden", .records = row_header(0) + text(0, "h"), .state = 1},
                 {.name = "Two", .records = row_header(0) + real(0, 2)}};
  EXPECT_EQ(markdown(book), "## One\n\n|  |\n| --- |\n| a |\n\n## Two\n\n|  |\n| --- |\n| 2 |\n");

  Book orphan;
  orphan.sheets = {{.name = "Orphan", .records = row_header(0) + text(0, "a"), .no_relationship = true}};
  EXPECT_EQ(markdown(orphan), "");
  ASSERT_EQ(capture.warnings().size(), 1u);
  EXPECT_EQ(capture.warnings()[0].message, "skipping sheet Orphan with no worksheet relationship");

  Book missing;
  missing.sheets = {{.name = "Gone", .part_missing = true}};
  auto error = convert(missing);
  ASSERT_FALSE(error);
  EXPECT_EQ(error.error().get_if<Malformed>()->detail, "no sheet in the workbook could be read");
}

// Slots 0 to 2 hold General, the custom 0.0% and built-in 14. The value 45000 under slot 2 shows
// 2023-03-15, and with date1904 it lands four years and a day later. The early isst, the cells
// after row 1,048,576 and the unknown error code all leave nothing behind.
TEST(XlsbReader, CellRecordsAndFormats) {
  log::ScopedCapture capture;
  Book book;
  book.shared_strings = {"zero", "one"};
  book.formats = {{200, "0.0%"}};
  book.cell_formats = {0, 200, 14};
  std::string rk = cell_header(0, 0);
  put32(rk, 402);
  std::string error_na = cell_header(1, 0) + std::string("\x2A", 1);
  std::string error_unknown = cell_header(2, 0) + std::string("\x01", 1);
  std::string bool_true = cell_header(3, 0) + std::string("\x01", 1);
  std::string bool_two = cell_header(4, 0) + std::string("\x02", 1);
  std::string rich = cell_header(8, 0) + std::string("\x01", 1) + wide("rich");
  const std::string records =
      isst(0, 0) /* before any row header: skipped */ + row_header(0) + record(2, rk) + record(3, error_na) +
      record(3, error_unknown) + record(4, bool_true) + record(4, bool_two) + real(5, 0.5, 1) + real(6, 45000, 2) +
      isst(7, 1) + record(62, rich) + isst(9, 7) + row_header(1'048'576) + text(0, "skipped") + row_header(1) +
      real(0, 1, 99);
  book.sheets = {{.name = "S", .records = records}};
  EXPECT_EQ(markdown(book),
            "|  |  |  |  |  |  |  |  |  |\n| --- | --- | --- | --- | --- | --- | --- | --- | --- |\n"
            "| 100 | #N/A |  | TRUE |  | 50.0% | 2023-03-15 | one | rich |\n| 1 |  |  |  |  |  |  |  |  |\n");
  book.date1904 = true;
  EXPECT_NE(markdown(book).find("2027-03-16"), std::string::npos);
}

TEST(XlsbReader, RepeatedSharedStringsAreBudgeted) {
  // A 1 MiB string in 10000 cells: stopped once the copies pass 64 MiB, even though a failing
  // record would otherwise only make its sheet unreadable.
  Book book;
  book.shared_strings = {std::string(1 << 20, 'x')};
  std::string records = row_header(0);
  // Every cell repeats shared string 0, so each one adds another 1 MiB copy.
  for (std::uint32_t c = 0; c < 10000; ++c) records += isst(c, 0);
  book.sheets = {{.name = "S", .records = records}};
  auto result = convert(book);
  ASSERT_FALSE(result);
  const auto* limit = result.error().get_if<ResourceLimit>();
  ASSERT_NE(limit, nullptr) << result.error().message();
  EXPECT_EQ(limit->limit, Limit::max_expansion_text_bytes);
  EXPECT_EQ(limit->detail, "cells repeating shared strings duplicate more text than the budget");
}

// Gives the budget detail for a text-budget limit, "<converted>" on success, or the message of any
// other error, so a wrong error kind shows up in the failure.
std::string text_budget_detail(const Result<std::string>& result) {
  if (result) return "<converted>";
  const auto* limit = result.error().get_if<ResourceLimit>();
  if (!limit || limit->limit != Limit::max_expansion_text_bytes) return result.error().message();
  return limit->detail;
}

TEST(XlsbReader, TextAddedByFormatsIsBudgeted) {
  // The longest literal a code may hold (252 three-byte characters) in 90000 number cells.
  std::string literal_text;
  for (int i = 0; i < 252; ++i) literal_text += "\xE5\x85\x83";
  Book literal;
  literal.formats = {{164, "0\"" + literal_text + "\""}};
  literal.cell_formats = {0, 164};
  std::string records;
  // Nine rows of 10000 cells, each using style 1, the long literal code.
  for (std::uint32_t r = 0; r < 9; ++r) {
    records += row_header(r);
    for (std::uint32_t c = 0; c < 10000; ++c) records += real(c, 1, 1);
  }
  literal.sheets = {{.name = "S", .records = records}};
  EXPECT_EQ(text_budget_detail(convert(literal)), "cell formats repeat more text than the budget");

  // 255 copies of a 300 KB text in one cell.
  Book copies;
  // Each '@' repeats the cell's text, so the code multiplies the 300000-byte text by 255.
  copies.formats = {{164, std::string(255, '@')}};
  copies.cell_formats = {0, 164};
  copies.sheets = {{.name = "S", .records = row_header(0) + text(0, std::string(300000, 'x'), 1)}};
  EXPECT_EQ(text_budget_detail(convert(copies)), "cell formats repeat more text than the budget");
}

// The styles part is a record that claims more bytes than follow, so it is skipped with a warning.
// Sheet Bad's real cell carries only four value bytes, so only that sheet is dropped. Good still
// renders 0.1 + 0.2 as 0.3.
TEST(XlsbReader, BrokenPartsAndRecords) {
  log::ScopedCapture capture;
  Book book;
  std::string short_real = cell_header(0, 0);
  put32(short_real, 0);
  book.cell_formats = {0};
  book.styles_override = std::string("\x2C\x09", 2);  // a BrtFmt cut short: the styles part is corrupt
  book.sheets = {{.name = "Bad", .records = row_header(0) + record(5, short_real)},
                 {.name = "Good", .records = row_header(0) + real(0, 0.1 + 0.2)}};
  EXPECT_EQ(markdown(book), "## Good\n\n|  |\n| --- |\n| 0.3 |\n");
  std::vector<std::string> messages;
  for (const auto& w : capture.warnings()) messages.push_back(w.message);
  EXPECT_EQ(messages, (std::vector<std::string>{"skipping corrupt part xl/styles.bin: malformed document: record payload runs past the part",
                                                "skipping unreadable sheet Bad: malformed document: truncated record payload"}));
}

// Dropping the last three bytes ends the part inside the real record, so only the text cell before
// it is kept, with one warning.
TEST(XlsbReader, TruncatedLastRecordKeepsTheCellsBeforeIt) {
  log::ScopedCapture capture;
  Book book;
  const std::string whole = row_header(0) + text(0, "kept") + real(1, 2);
  book.sheets = {{.name = "S", .records = whole.substr(0, whole.size() - 3)}};
  EXPECT_EQ(markdown(book), "|  |\n| --- |\n| kept |\n");
  EXPECT_EQ(capture.warnings().size(), 1u);
}

// Columns 3 onward are hidden, as is row 1, so the grid keeps rows 0 and 2 and columns 0-1. The
// 0-1 merge keeps a column span of 2 but a row span of 1, and only the out-of-bounds merge is
// logged.
TEST(XlsbReader, MergesHiddenRowsAndColumns) {
  log::ScopedCapture capture;
  std::string merge, out_of_bounds, one_cell, cols;
  for (std::uint32_t v : {0u, 1u, 1u, 0u}) put32(merge, v);  // rows 0-1, columns 1-0
  for (std::uint32_t v : {0u, 0u, 0u, 16384u}) put32(out_of_bounds, v);
  for (std::uint32_t v : {0u, 0u, 0u, 0u}) put32(one_cell, v);
  // First column 3, last 20000, eight zero bytes, then flags 1 at offset 16, which makes up the 18
  // bytes the reader requires.
  put32(cols, 3);
  put32(cols, 20000);
  put32(cols, 0);
  put32(cols, 0);
  put16(cols, 1);
  Book book;
  book.sheets = {{.name = "S", .records = record(60, cols) + row_header(0) + text(0, "m") + text(3, "hidden col") +
                                          row_header(1, true) + text(0, "hidden row") + row_header(2) + text(1, "b") +
                                          record(176, merge) + record(176, out_of_bounds) + record(176, one_cell)}};
  auto document = read_workbook(build_xlsb(book));
  ASSERT_TRUE(document) << document.error().message();
  const auto& grid = document->blocks.at(0).get_if<model::Block::TableBlock>()->table.grid;
  ASSERT_EQ(grid.size(), 2u);
  ASSERT_EQ(grid[0].size(), 2u);
  EXPECT_EQ(grid[0][0].cell()->col_span, 2u);
  EXPECT_EQ(grid[0][0].cell()->row_span, 1u);  // the merge's second row is hidden
  EXPECT_TRUE(grid[0][1].covered());
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_EQ(capture.records()[0].message, "skipping out-of-bounds merge region");
}

}  // namespace
}  // namespace ondrel::formats::sheet

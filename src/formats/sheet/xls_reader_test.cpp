#include <gtest/gtest.h>

#include "formats/sheet/biff_test_support.h"
#include "formats/sheet/workbook.h"
#include "model/plain_text.h"
#include "render/markdown/render.h"
#include "shared/core/log.h"

namespace ondrel::formats::sheet {
namespace {

using namespace test;

Result<std::string> convert(const std::string& stream, const std::string& stream_name = "Workbook") {
  auto document = read_xls(xls_file(stream, stream_name));
  if (!document) return std::unexpected(document.error());
  return render::markdown::render_markdown(*document);
}

std::string markdown(const std::string& stream) {
  auto result = convert(stream);
  EXPECT_TRUE(result) << result.error().message();
  return result.value_or("<error>");
}

std::string malformed_detail(const Result<std::string>& result) {
  if (result || !result.error().is<Malformed>()) return "<not malformed>";
  return result.error().get_if<Malformed>()->detail;
}

TEST(XlsReader, OpeningErrors) {
  EXPECT_EQ(malformed_detail(convert("abc")), "empty workbook stream");
  EXPECT_EQ(malformed_detail(convert(record(0x0010, "xx"))), "workbook stream does not start with a BOF record");

  auto no_stream = read_xls(testsupport::build_ole({{"Other", "x"}}));
  ASSERT_FALSE(no_stream);
  ASSERT_TRUE(no_stream.error().is<MissingPart>());
  EXPECT_EQ(no_stream.error().get_if<MissingPart>()->part, "Workbook");

  const std::string book = workbook_stream("", {{"S", label(0, 0, "upper")}});
  EXPECT_EQ(convert(book, "BOOK").value_or(""), "|  |\n| --- |\n| upper |\n");

  auto encrypted = convert(workbook_stream(record(0x002F, "xxxx"), {{"S", label(0, 0, "x")}}));
  ASSERT_FALSE(encrypted);
  EXPECT_TRUE(encrypted.error().is<Encrypted>());
}

TEST(XlsReader, SheetsAndHeadings) {
  log::ScopedCapture capture;
  const std::string two = workbook_stream("", {{"One", label(0, 0, "a")}, {"Hidden", label(0, 0, "h"), 1}, {"Two", number(0, 0, 2)}});
  EXPECT_EQ(markdown(two), "## One\n\n|  |\n| --- |\n| a |\n\n## Two\n\n|  |\n| --- |\n| 2 |\n");

  // A chart sheet is read and shows nothing; it is no unreadable sheet.
  EXPECT_EQ(markdown(workbook_stream("", {{.name = "Chart", .records = "", .state = 0, .substream = 0x0020}})), "");
  EXPECT_TRUE(capture.warnings().empty());

  // A position that misses its substream: the substreams are taken in the globals' order.
  const std::string shifted = workbook_stream(
      "", {{"One", label(0, 0, "a")}, {.name = "Two", .records = label(0, 0, "b"), .position_shift = 3}});
  EXPECT_EQ(markdown(shifted), "## One\n\n|  |\n| --- |\n| a |\n\n## Two\n\n|  |\n| --- |\n| b |\n");
  EXPECT_TRUE(capture.warnings().empty());

  // No substream at all behind the globals.
  const std::string sheet_body = bof(0x0010) + label(0, 0, "a") + eof();
  const std::string lost = workbook_stream("", {{"Lost", label(0, 0, "a")}});
  auto unreadable = convert(lost.substr(0, lost.size() - sheet_body.size()));
  EXPECT_EQ(malformed_detail(unreadable), "no sheet in the workbook could be read");
  ASSERT_EQ(capture.warnings().size(), 1u);
  EXPECT_EQ(capture.warnings()[0].message, "skipping unreadable sheet Lost");

  EXPECT_EQ(markdown(workbook_stream("", {{"Empty", ""}})), "");
}

// Whose used range spans the whole sheet: a blank text in its last cell and an empty merged
// block reaching down to it, around a handful of cells.
TEST(XlsReader, SparseSheetWithAWholeSheetRange) {
  std::string merge;
  put16(merge, 1);
  for (std::uint16_t v : {1, 65535, 1, 255}) put16(merge, v);  // B2:IV65536, nothing in B2
  const std::string records = label(0, 0, "Name") + label(0, 1, "Value") + label(1, 0, "x") + number(2, 1, 2) +
                              label(65535, 255, " ") + record(0x00E5, merge);
  EXPECT_EQ(markdown(workbook_stream("", {{"S", records}})),
            "| Name | Value |\n| --- | --- |\n| x |  |\n|  |  |\n");
}

TEST(XlsReader, CellRecords) {
  std::string sst;
  put32(sst, 2);
  put32(sst, 2);
  sst += xl_string("first") + xl_string("second");
  std::string rk = cell(0, 1);
  put32(rk, 402);
  std::string bool_cell = cell(0, 3) + std::string("\x01\x00", 2);
  std::string error_cell = cell(0, 4) + std::string("\x2A\x01", 2);
  std::string formula_bool = cell(0, 5);
  formula_bool += std::string("\x01\x00\x01\x00\x00\x00\xFF\xFF", 8);
  formula_bool.append(6, '\0');
  std::string formula_string = cell(0, 6);
  formula_string += std::string("\x00\x00\x00\x00\x00\x00\xFF\xFF", 8);
  formula_string.append(6, '\0');
  std::string formula_empty = cell(0, 7);
  formula_empty += std::string("\x03\x00\x00\x00\x00\x00\xFF\xFF", 8);
  formula_empty.append(6, '\0');
  std::string sst_index = cell(0, 8);
  put32(sst_index, 1);
  std::string sst_out_of_range = cell(0, 9);
  put32(sst_out_of_range, 2);

  const std::string records = number(0, 0, 1.5) + record(0x027E, rk) + record(0x0205, bool_cell) +
                              record(0x0205, error_cell) + record(0x0006, formula_bool) + record(0x0006, formula_string) +
                              record(0x04BC, "shared formula") + record(0x0207, xl_string("from formula")) +
                              record(0x0006, formula_empty) + record(0x00FD, sst_index) + record(0x00FD, sst_out_of_range) +
                              label(1, 0, "later wins") + label(1, 0, "") + label(1, 300, "dropped");
  const std::string book = workbook_stream(record(0x00FC, sst), {{"S", records}});
  EXPECT_EQ(markdown(book),
            "|  |  |  |  |  |  |  |  |  |\n"
            "| --- | --- | --- | --- | --- | --- | --- | --- | --- |\n"
            "| 1.5 | 100 |  | TRUE | #N/A | TRUE | from formula |  | second |\n"
            "| later wins |  |  |  |  |  |  |  |  |\n");
}

ResourceLimit resource_limit_of(const Result<std::string>& result) {
  if (result || !result.error().is<ResourceLimit>()) return {};
  return *result.error().get_if<ResourceLimit>();
}

TEST(XlsReader, RepeatedTextIsBudgeted) {
  const std::string big(60000, 'x');
  // A shared string of 60000 characters in 1200 cells.
  std::string sst;
  put32(sst, 1200);
  put32(sst, 1);
  sst += xl_string(big);
  std::string cells;
  for (std::uint16_t row = 0; row < 1200; ++row) {
    std::string p = cell(row, 0);
    put32(p, 0);
    cells += record(0x00FD, p);
  }
  auto shared = resource_limit_of(convert(workbook_stream(record(0x00FC, sst), {{"S", cells}})));
  EXPECT_EQ(shared.limit, Limit::max_expansion_text_bytes);
  EXPECT_EQ(shared.detail, "cells repeating shared strings duplicate more text than the budget");

  // 200 sheets that all point at one substream of ten long labels.
  constexpr std::uint32_t sheet_count = 200;
  const std::uint32_t substream_at = static_cast<std::uint32_t>(bof(0x0005).size() + sheet_count * 13 + eof().size());
  std::string stream = bof(0x0005);
  for (std::uint32_t i = 0; i < sheet_count; ++i) {
    std::string p;
    put32(p, substream_at);
    p += std::string("\0\0\x01\0S", 5);
    stream += record(0x0085, p);
  }
  stream += eof() + bof(0x0010);
  for (std::uint16_t column = 0; column < 10; ++column) stream += label(0, column, big);
  stream += eof();
  auto again = resource_limit_of(convert(stream));
  EXPECT_EQ(again.limit, Limit::max_expansion_text_bytes);
  EXPECT_EQ(again.detail, "sheets shown more than once duplicate more text than the budget");
}

// Globals giving cell XF 1 the custom format `code` (UTF-16 units).
std::string globals_with_format(const std::u16string& code) {
  std::string format;
  put16(format, 200);
  put16(format, static_cast<std::uint16_t>(code.size()));
  format.push_back('\x01');
  for (char16_t unit : code) put16(format, unit);
  std::string xf0(20, '\0'), xf1(20, '\0');
  xf1[2] = static_cast<char>(200);
  return record(0x041E, format) + record(0x00E0, xf0) + record(0x00E0, xf1);
}

TEST(XlsReader, TextAddedByFormatsIsBudgeted) {
  // The longest literal a code may hold (252 three-byte characters) in 90015 number cells,
  // 255 to a MULRK record.
  const std::u16string literal = u"0\"" + std::u16string(252, u'\u5143') + u"\"";
  std::string cells;
  for (std::uint16_t row = 0; row < 353; ++row) {
    std::string mulrk;
    put16(mulrk, row);
    put16(mulrk, 0);
    for (int c = 0; c < 255; ++c) {
      put16(mulrk, 1);
      put32(mulrk, 6);  // RK for the integer 1
    }
    put16(mulrk, 254);
    cells += record(0x00BD, mulrk);
  }
  auto literals = resource_limit_of(convert(workbook_stream(globals_with_format(literal), {{"S", cells}})));
  EXPECT_EQ(literals.limit, Limit::max_expansion_text_bytes);
  EXPECT_EQ(literals.detail, "cell formats repeat more text than the budget");

  // 255 copies of a 60000-character label: the fifth such cell passes 64 MiB.
  std::string labels;
  for (std::uint16_t row = 0; row < 5; ++row) labels += record(0x0204, cell(row, 0, 1) + xl_string(std::string(60000, 'x')));
  auto copies = resource_limit_of(convert(workbook_stream(globals_with_format(std::u16string(255, u'@')), {{"S", labels}})));
  EXPECT_EQ(copies.limit, Limit::max_expansion_text_bytes);
  EXPECT_EQ(copies.detail, "cell formats repeat more text than the budget");
}

TEST(XlsReader, MulRkStopsAtColumn255) {
  std::string mulrk;
  put16(mulrk, 0);
  put16(mulrk, 254);
  for (std::uint32_t v : {403u, 402u, 2u, 2u}) {
    put16(mulrk, 0);
    put32(mulrk, v);
  }
  put16(mulrk, 257);
  auto document = read_xls(xls_file(workbook_stream("", {{"S", record(0x00BD, mulrk)}})));
  ASSERT_TRUE(document);
  const auto& grid = document->blocks.at(0).get_if<model::Block::TableBlock>()->table.grid;
  ASSERT_EQ(grid.size(), 1u);
  EXPECT_EQ(grid[0].size(), 2u);
}

TEST(XlsReader, FormatsMergesAndHiddenRanges) {
  std::string format;
  put16(format, 200);
  format += xl_string("0.0%");
  std::string xf0(20, '\0'), xf1(20, '\0'), xf2(20, '\0');
  xf1[2] = static_cast<char>(200);
  xf2[2] = 14;
  std::string date1904;
  put16(date1904, 1);
  std::string merge;
  put16(merge, 2);
  for (std::uint16_t v : {5, 1, 3, 1}) put16(merge, v);  // rows 5..1, columns 3..1
  for (std::uint16_t v : {0, 0, 0, 0}) put16(merge, v);  // one cell: dropped
  std::string colinfo;
  put16(colinfo, 4);
  put16(colinfo, 256);
  put16(colinfo, 0);
  put16(colinfo, 0);
  put16(colinfo, 1);
  std::string row(16, '\0');
  row[0] = 6;
  row[12] = 0x20;
  const std::string records = number(0, 0, 0.5, 1) + number(0, 3, 3) + number(0, 4, 9) + number(1, 1, 45000, 2) +
                              number(5, 0, 5) + number(6, 0, 1) +
                              record(0x00E5, merge) + record(0x007D, colinfo) + record(0x0208, row);
  const std::string globals =
      record(0x041E, format) + record(0x0022, date1904) + record(0x00E0, xf0) + record(0x00E0, xf1) + record(0x00E0, xf2);
  auto document = read_xls(xls_file(workbook_stream(globals, {{"S", records}})));
  ASSERT_TRUE(document) << document.error().message();
  const auto& table = document->blocks.at(0).get_if<model::Block::TableBlock>()->table;
  // Columns 4 and up hidden, row 6 hidden; the merge covers rows 1-5 and columns 1-3.
  ASSERT_EQ(table.grid.size(), 6u);
  ASSERT_EQ(table.grid[0].size(), 4u);
  EXPECT_TRUE(render::markdown::render_markdown(*document).starts_with("|  |  |  |  |\n| --- | --- | --- | --- |\n| 50.0% |"));
  const model::Cell* origin = table.grid[1][1].cell();
  ASSERT_TRUE(origin);
  EXPECT_EQ(origin->row_span, 5u);
  EXPECT_EQ(origin->col_span, 3u);
  EXPECT_TRUE(table.grid[5][3].covered());
  const model::Cell* date = table.grid[1][1].cell();
  ASSERT_TRUE(date);
  EXPECT_EQ(model::slot_plain_text(table.grid[1][1]), "2027-03-16");
}

std::string drawing_with_anchor(std::uint16_t row, std::uint16_t column) {
  std::string body;
  put16(body, 0);
  put16(body, column);
  put16(body, 0);
  put16(body, row);
  body.append(10, '\0');
  std::string out;
  put16(out, 0x000F);
  put16(out, 0xF004);
  put32(out, 8 + static_cast<std::uint32_t>(body.size()));
  put16(out, 0x0000);
  put16(out, 0xF010);
  put32(out, static_cast<std::uint32_t>(body.size()));
  return record(0x00EC, out + body);
}

std::string checkbox_obj(bool checked) {
  std::string p;
  put16(p, 0x15);
  put16(p, 18);
  put16(p, 0x0B);
  p.append(16, '\0');
  put16(p, 0x12);
  put16(p, 2);
  put16(p, checked ? 1 : 0);
  put32(p, 0);
  return record(0x005D, p);
}

std::string txo_with(const std::string& text) {
  std::string txo(10, '\0');
  put16(txo, static_cast<std::uint16_t>(text.size()));
  txo.append(6, '\0');
  return record(0x01B6, txo) + record(0x003C, std::string(1, '\0') + text);
}

TEST(XlsReader, CheckboxesFromDrawings) {
  const std::string labelled = drawing_with_anchor(3, 2) + checkbox_obj(true) + txo_with("Agree");
  const std::string unlabelled = drawing_with_anchor(0, 0) + checkbox_obj(false) + drawing_with_anchor(9, 9) + txo_with("lost");
  auto document = read_xls(xls_file(workbook_stream("", {{"S", labelled + unlabelled}})));
  ASSERT_TRUE(document) << document.error().message();
  const std::string md = render::markdown::render_markdown(*document);
  EXPECT_NE(md.find("| [ ] |"), std::string::npos) << md;
  EXPECT_NE(md.find("| [x] Agree |"), std::string::npos) << md;
  EXPECT_EQ(md.find("lost"), std::string::npos) << md;
}

TEST(XlsReader, Biff5LabelsUseTheCodePage) {
  std::string codepage;
  put16(codepage, 1251);
  std::string label5 = cell(0, 0);
  put16(label5, 3);
  label5 += "\xCF\xF0\xE8";
  const std::string book = workbook_stream(record(0x0042, codepage), {{"S", record(0x0204, label5)}}, 0x0500);
  EXPECT_EQ(markdown(book), "|  |\n| --- |\n| \xD0\x9F\xD1\x80\xD0\xB8 |\n");
}

TEST(XlsReader, TruncatedSheetKeepsWhatWasRead) {
  log::ScopedCapture capture;
  std::string stream = workbook_stream("", {{"S", label(0, 0, "kept")}});
  stream.resize(stream.size() - eof().size());
  stream += std::string("\x03\x02\x20\x00", 4);  // a NUMBER header whose payload never comes
  EXPECT_EQ(markdown(stream), "|  |\n| --- |\n| kept |\n");
  ASSERT_EQ(capture.warnings().size(), 1u);
}

}  // namespace
}  // namespace ondrel::formats::sheet

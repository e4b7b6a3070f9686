/*
 * Checks read_xlsx_sheet end to end through cells_of, which reads a sheet against a book of one
 * shared string and flattens the resulting runs into a map from zero-based (row, column) to shown
 * text. The cases cover markup forms the scanner must accept or skip, the shortcut for common
 * cells against the general scan, and how numeric values are shown. They also cover the root
 * element check, the nesting limit, and recovery from a part that is cut short or mismatched,
 * including the single warning that recovery logs.
 */
#include <gtest/gtest.h>

#include "formats/sheet/xlsx_sheet.h"
#include "shared/core/log.h"

namespace ondrel::formats::sheet {
namespace {

// A read that fails, or finds no worksheet, fails the expectation and yields an empty map, so the
// calling comparison fails too, with the XML in the message.
std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> cells_of(const std::string& xml) {
  XlsxBook book;
  // Index 0 is the only shared string, so a t='s' cell whose value is 0 shows as "shared".
  book.shared_strings = {"shared"};
  RepeatedText repeated;
  auto read = read_xlsx_sheet(xml, book, repeated);
  EXPECT_TRUE(read && *read) << xml;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> out;
  if (!read || !*read) return out;
  // Each run holds consecutive cells of one row from first_column on, so the i-th cell sits at
  // first_column + i.
  for (const auto& run : (*read)->runs) {
    for (std::size_t i = 0; i < run.cells.size(); ++i) {
      out[{run.row, static_cast<std::uint32_t>(run.first_column + i)}] = run.cells[i].cell()->text;
    }
  }
  return out;
}

using Cells = std::map<std::pair<std::uint32_t, std::uint32_t>, std::string>;

// Each case pairs a part with the whole store it must give, keyed zero-based, so row r='2' and
// cell B2 become (1, 1). Only the first v of a cell in the worksheet namespace counts, rich text
// joins the first t of each run (ri + ch), and rows outside sheetData are ignored.
TEST(XlsxSheetScan, MarkupForms) {
  struct Case {
    const char* name;
    std::string xml;
    Cells cells;
  } cases[] = {
      {"prefixed elements",
       "<?xml version='1.0'?><!-- c --><x:worksheet xmlns:x='http://schemas.openxmlformats.org/spreadsheetml/2006/main'>"
       "<x:sheetData><x:row r='2'><x:c r='B2' t='s'><x:v>0</x:v></x:c></x:row></x:sheetData></x:worksheet>",
       {{{1, 1}, "shared"}}},
      {"strict namespace and references",
       "<worksheet xmlns='http://purl.oclc.org/ooxml/spreadsheetml/main'><sheetData><row>"
       "<c t='inlineStr'><is><t>a&amp;b &#x4E2D;&#25991; &unknown;</t></is></c>"
       "<c t='str'><v><![CDATA[<raw>]]></v></c></row></sheetData></worksheet>",
       {{{0, 0}, "a&b \xE4\xB8\xAD\xE6\x96\x87 &unknown;"}, {{0, 1}, "<raw>"}}},
      {"other namespaces and places do not count",
       "<worksheet xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main' xmlns:o='urn:other'>"
       "<sheetData><row><o:c><v>1</v></o:c><c><o:v>2</o:v><v>3</v><v>4</v></c></row></sheetData>"
       "<extLst><row><c><v>9</v></c></row></extLst></worksheet>",
       {{{0, 0}, "3"}}},
      {"rich runs take their first t; phonetic runs add nothing",
       "<worksheet xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'><sheetData><row>"
       "<c t='inlineStr'><is><r><t>ri</t><t>x</t></r><r><t>ch</t></r><rPh><t>ph</t></rPh></is></c>"
       "</row></sheetData></worksheet>",
       {{{0, 0}, "rich"}}},
      {"unclosed and mismatched elements",
       "<worksheet xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'><sheetData><row>"
       "<c><v>5</c><c><v>6</v></c></row></sheetData>",
       {{{0, 0}, "5"}, {{0, 1}, "6"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(cells_of(c.xml), c.cells) << c.name;
}

// Wraps row markup in a worksheet in the transitional namespace, so the tests below need only
// state the rows.
std::string sheet_of(const std::string& rows) {
  return "<worksheet xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'><sheetData>" + rows +
         "</sheetData></worksheet>";
}

TEST(XlsxSheetScan, CommonCellsReadAsTheGeneralScanReadsThem) {
  // Cells of the common shape are read by a shortcut; a comment right after the start tag
  // sends the same cell the general way, which must come to the same store.
  const std::string cells[] = {
      "<c r='B1' s='0'><v>1.5</v></c>",
      "<c r=\"C1\" t=\"s\"><v>0</v></c>",
      "<c><v>7</v></c><c><v>8</v></c>",
      "<c r='C1'><v>1</v></c><c><v>2</v></c>",
      "<c r='D1' t='str'><v>x&lt;y</v></c>",
      "<c r='E1' r='F1' s='0' s='9'><v>2</v></c>",
      "<c r='$A$1'><v>3</v></c><c><v>4</v></c>",
      "<c r='A1' t='b'><v>1</v></c>",
      "<c r='A1' s='99'><v>45000</v></c>",
      "<c s='1' t='n' r='B2'><v> 12 </v></c>",
      "<c r='XFE1'><v>1</v></c>",
      "<c r='A1' t='inlineStr'><v>ignored</v></c>",
      "<c r='A1' xmlns='urn:other'><v>5</v></c>",
  };
  // The cases reach the edges where the shortcut could differ from the general path: duplicated r
  // and s attributes, an absolute reference, a column past the last one, a v inside an
  // inline-string cell, and a cell in a foreign default namespace.
  for (const auto& cell : cells) {
    std::string general;
    // Inserts an empty comment after every c start tag. For example
    // "<c><v>7</v></c><c><v>8</v></c>" becomes "<c><!----><v>7</v></c><c><!----><v>8</v></c>".
    // Each case holds whole cells only, so both finds succeed.
    for (std::size_t from = 0; from < cell.size();) {
      const std::size_t end = cell.find('>', from) + 1;  // each <c ...> start tag, then its rest
      const std::size_t next = cell.find("</c>", end) + 4;
      general += cell.substr(from, end - from) + "<!---->" + cell.substr(end, next - end);
      from = next;
    }
    // Both strings sit in the same row r='1', so any difference in reference, type, style or text
    // shows as unequal maps.
    EXPECT_EQ(cells_of(sheet_of("<row r='1'>" + cell + "</row>")), cells_of(sheet_of("<row r='1'>" + general + "</row>")))
        << cell << " / " << general;
  }
}

// An empty shown text means the value is no number and the cell is left out of the store, as for
// "1.2.3" and ".". The 18-digit case shows that long values keep 15 significant digits.
TEST(XlsxSheetScan, NumbersShowAsGeneral) {
  const std::pair<std::string, std::string> cases[] = {
      {"125003.250000", "125003.25"}, {"00012", "12"}, {".5", "0.5"}, {"5.", "5"}, {"-0", "-0"}, {"+2.50", "2.5"},
      {"1e3", "1000"}, {"123456789012345678", "123456789012346000"}, {"0.1", "0.1"},
      {"0.0000000000000000000000001", "1E-25"}, {"3E-104", "3E-104"}, {"-inf", "-inf"}, {"1.2.3", ""}, {".", ""},
  };
  for (const auto& [value, shown] : cases) {
    Cells expected;
    if (!shown.empty()) expected[{0, 0}] = shown;
    EXPECT_EQ(cells_of(sheet_of("<row><c><v>" + value + "</v></c></row>")), expected) << value;
  }
}

// A root of the wrong name, or of the right name in the wrong namespace, gives an empty optional
// rather than an error. The empty book is enough because no cell is read.
TEST(XlsxSheetScan, RootMustBeAWorksheet) {
  RepeatedText repeated;
  auto read = read_xlsx_sheet("<workbook xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'/>", {}, repeated);
  ASSERT_TRUE(read);
  EXPECT_FALSE(*read);
  auto unrelated = read_xlsx_sheet("<worksheet xmlns='urn:other'/>", {}, repeated);
  ASSERT_TRUE(unrelated);
  EXPECT_FALSE(*unrelated);
}

// 300 nested elements that never close pass the depth limit, which fails the read outright instead
// of recovering the part as cut short.
TEST(XlsxSheetScan, NestingIsBounded) {
  std::string xml = "<worksheet xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'>";
  for (int i = 0; i < 300; ++i) xml += "<a>";
  RepeatedText repeated;
  auto read = read_xlsx_sheet(xml, {}, repeated);
  ASSERT_FALSE(read);
  // The error names which resource limit was hit.
  EXPECT_EQ(read.error().get_if<ResourceLimit>()->limit, Limit::max_xml_depth);
}

// A sheet part cut short (a damaged file) keeps the cells read so far, and says so.
TEST(XlsxSheetScan, CutShortKeepsWhatWasReadWithAWarning) {
  // The intact part gives both rows and no warning.
  const std::string whole =
      "<worksheet xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'><sheetData>"
      "<row r='1'><c r='A1'><v>1</v></c></row><row r='2'><c r='A2'><v>2</v></c></row></sheetData></worksheet>";
  // Ends 20 characters past the start of row 2, that is the 11 of "<row r='2'>" and the 9 of "<c
  // r='A2'". This leaves A2's start tag unfinished, so only A1 is kept.
  const std::string cut = whole.substr(0, whole.find("<row r='2'>") + 20);
  // Closes sheetData while row 1 is still open.
  const std::string mismatched =
      "<worksheet xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'><sheetData>"
      "<row r='1'><c r='A1'><v>1</v></c></sheetData></worksheet>";
  struct Case {
    const std::string& xml;
    Cells cells;
    bool warned;
  } cases[] = {
      {whole, {{{0, 0}, "1"}, {{1, 0}, "2"}}, false},
      {cut, {{{0, 0}, "1"}}, true},
      {mismatched, {{{0, 0}, "1"}}, true},
  };
  for (const auto& c : cases) {
    // Captures log warnings for this case only, so a damaged part must log exactly one warning and
    // a whole part none.
    log::ScopedCapture capture;
    EXPECT_EQ(cells_of(c.xml), c.cells) << c.xml;
    const auto warnings = capture.warnings();
    ASSERT_EQ(warnings.size(), c.warned ? 1u : 0u) << c.xml;
    if (c.warned) EXPECT_EQ(warnings[0].message, "recovered malformed xml (unclosed or mismatched elements)");
  }
}

}  // namespace
}  // namespace ondrel::formats::sheet

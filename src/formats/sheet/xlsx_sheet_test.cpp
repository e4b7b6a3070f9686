#include <gtest/gtest.h>

#include "formats/sheet/xlsx_sheet.h"

namespace ondrel::formats::sheet {
namespace {

std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> cells_of(const std::string& xml) {
  XlsxBook book;
  book.shared_strings = {"shared"};
  auto read = read_xlsx_sheet(xml, book);
  EXPECT_TRUE(read && *read) << xml;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> out;
  if (!read || !*read) return out;
  for (const auto& run : (*read)->runs) {
    for (std::size_t i = 0; i < run.cells.size(); ++i) {
      out[{run.row, static_cast<std::uint32_t>(run.first_column + i)}] = run.cells[i].cell()->text;
    }
  }
  return out;
}

using Cells = std::map<std::pair<std::uint32_t, std::uint32_t>, std::string>;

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

TEST(XlsxSheetScan, RootMustBeAWorksheet) {
  auto read = read_xlsx_sheet("<workbook xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'/>", {});
  ASSERT_TRUE(read);
  EXPECT_FALSE(*read);
  auto unrelated = read_xlsx_sheet("<worksheet xmlns='urn:other'/>", {});
  ASSERT_TRUE(unrelated);
  EXPECT_FALSE(*unrelated);
}

TEST(XlsxSheetScan, NestingIsBounded) {
  std::string xml = "<worksheet xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'>";
  for (int i = 0; i < 300; ++i) xml += "<a>";
  auto read = read_xlsx_sheet(xml, {});
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().get_if<ResourceLimit>()->limit, Limit::max_xml_depth);
}

}  // namespace
}  // namespace ondrel::formats::sheet

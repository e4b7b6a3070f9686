/*
 * Builds small workbook packages in memory from Book and Sheet descriptions, reads them back with
 * read_workbook and compares the Markdown they render to with the expected text. build lays out
 * the package relationships, workbook.xml, its relationships, each sheet part and the optional
 * shared strings, styles and extra parts; convert and markdown wrap that build–read–render path
 * for the test cases. The cases cover sheet headings and hidden sheets, repeated sheet parts, the
 * workbook-wide text budget, unreadable sheets, cell placement, cell types, number formats,
 * merges, hidden columns and checkboxes.
 */
#include <gtest/gtest.h>

#include <algorithm>

// Sheets are written as designated initializers naming only what each case needs.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "formats/sheet/workbook.h"
#include "render/markdown/render.h"
#include "shared/core/log.h"
#include "zip/zip_builder.h"

namespace ondrel::formats::sheet {
namespace {

constexpr const char* x_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* rel_ns = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Each Sheet becomes one sheet element in workbook.xml; the flags choose which broken or shared
// layout build produces.
struct Sheet {
  std::string name;
  std::string data;  // children of <worksheet>; empty with part_missing
  // Empty writes no state attribute.
  std::string state;
  bool part_missing = false;
  // Only the sheet's r:id is left out; its Relationship entry is still written to the workbook
  // relationships.
  bool no_relationship = false;
  bool same_part_as_previous = false;  // the part the sheet before it uses
  std::string rels;  // the sheet's own relationships part, if any
};

// An empty shared_strings or styles leaves that part out of the package entirely.
struct Book {
  std::vector<Sheet> sheets;
  std::string shared_strings;  // <si> elements
  std::string styles;          // children of <styleSheet>
  bool date1904 = false;
  // Written verbatim at the given paths, after all the other parts.
  std::vector<std::pair<std::string, std::string>> extra_parts;
};

std::vector<std::uint8_t> build(const Book& book) {
  testsupport::ZipBuilder zip;
  // The package relationship names xl/workbook.xml as the office document.
  zip.add("_rels/.rels",
          "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
          "<Relationship Id='rId1' Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
          "officeDocument' Target='xl/workbook.xml'/></Relationships>");
  std::string workbook = std::string("<workbook xmlns='") + x_ns + "' xmlns:r='" + rel_ns + "'>";
  if (book.date1904) workbook += "<workbookPr date1904='1'/>";
  workbook += "<sheets>";
  std::string rels = "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>";
  std::size_t number = 0;
  for (std::size_t i = 0; i < book.sheets.size(); ++i) {
    const Sheet& sheet = book.sheets[i];
    // Ids run rId10, rId11, … with one per sheet, even when the sheet element omits its r:id.
    const std::string id = "rId" + std::to_string(i + 10);
    // number is the part suffix; a reusing sheet keeps the previous one. Sheets [A, B (same part),
    // C] give sheet1, sheet1 and sheet3.
    if (!sheet.same_part_as_previous) number = i + 1;
    const std::string part = "worksheets/sheet" + std::to_string(number) + ".xml";
    workbook += "<sheet name='" + sheet.name + "' sheetId='" + std::to_string(i + 1) + "'";
    if (!sheet.state.empty()) workbook += " state='" + sheet.state + "'";
    if (!sheet.no_relationship) workbook += " r:id='" + id + "'";
    workbook += "/>";
    rels += "<Relationship Id='" + id + "' Type='" + rel_ns + "/worksheet' Target='" + part + "'/>";
    // No worksheet part is written for a missing part or for a reuse; the relationship still
    // targets it.
    if (!sheet.part_missing && !sheet.same_part_as_previous) {
      zip.add("xl/" + part, std::string("<worksheet xmlns='") + x_ns + "'>" + sheet.data + "</worksheet>");
    }
    // The relationships part is named by position i+1, so it matches the sheet's own part only
    // when the sheet is not a reuse.
    if (!sheet.rels.empty()) zip.add("xl/worksheets/_rels/sheet" + std::to_string(i + 1) + ".xml.rels", sheet.rels);
  }
  workbook += "</sheets></workbook>";
  rels += "</Relationships>";
  zip.add("xl/workbook.xml", workbook);
  zip.add("xl/_rels/workbook.xml.rels", rels);
  if (!book.shared_strings.empty()) {
    zip.add("xl/sharedStrings.xml", std::string("<sst xmlns='") + x_ns + "'>" + book.shared_strings + "</sst>");
  }
  if (!book.styles.empty()) {
    zip.add("xl/styles.xml", std::string("<styleSheet xmlns='") + x_ns + "'>" + book.styles + "</styleSheet>");
  }
  for (const auto& [name, data] : book.extra_parts) zip.add(name, data);
  return zip.build();
}

// Any read error is passed back unchanged; only a successful document is rendered.
Result<std::string> convert(const Book& book) {
  const auto bytes = build(book);
  auto document = read_workbook(bytes);
  if (!document) return std::unexpected(document.error());
  return render::markdown::render_markdown(*document);
}

// A failed conversion records a test failure and returns "<error>", so the comparison that follows
// also fails, with a readable value.
std::string markdown(const Book& book) {
  auto result = convert(book);
  EXPECT_TRUE(result) << result.error().message();
  return result.value_or("<error>");
}

// Wraps row markup in the sheetData element a worksheet needs.
std::string sheet_data(const std::string& rows) { return "<sheetData>" + rows + "</sheetData>"; }

// Two visible sheets get "## " headings and the veryHidden one is dropped. Cut down to a single
// sheet, the same table has no heading. Each table starts with an empty header row.
TEST(XlsxReader, HeadingsOnlyWithSeveralReadableSheets) {
  Book book;
  book.sheets = {{.name = "First", .data = sheet_data("<row r='1'><c r='A1' t='inlineStr'><is><t>one</t></is></c></row>")},
                 {.name = "Second", .data = sheet_data("<row r='1'><c r='A1'><v>2</v></c></row>")},
                 {.name = "Secret", .data = sheet_data("<row r='1'><c r='A1'><v>3</v></c></row>"), .state = "veryHidden"}};
  EXPECT_EQ(markdown(book), "## First\n\n|  |\n| --- |\n| one |\n\n## Second\n\n|  |\n| --- |\n| 2 |\n");
  book.sheets.resize(1);
  EXPECT_EQ(markdown(book), "|  |\n| --- |\n| one |\n");
}

// Again has no part of its own; it points at sheet1.xml, which is read once and shown under both
// names.
TEST(XlsxReader, SheetListedTwiceShowsTwice) {
  Book book;
  book.sheets = {{.name = "Once", .data = sheet_data("<row r='1'><c r='A1'><v>1</v></c></row>")},
                 {.name = "Again", .same_part_as_previous = true}};
  EXPECT_EQ(markdown(book), "## Once\n\n|  |\n| --- |\n| 1 |\n\n## Again\n\n|  |\n| --- |\n| 1 |\n");
}

// The detail of a max_expansion_text_bytes error, or what came instead.
std::string text_budget_detail(const Result<std::string>& result) {
  // Returning "<converted>" or the other error's message makes a mismatch show what happened
  // instead.
  if (result) return "<converted>";
  const auto* limit = result.error().get_if<ResourceLimit>();
  if (!limit || limit->limit != Limit::max_expansion_text_bytes) return result.error().message();
  return limit->detail;
}

// A cell row of `count` cells all showing shared string 0.
std::string cells_of_string_zero(int count) {
  std::string row = "<row r='1'>";
  for (int i = 0; i < count; ++i) row += "<c t='s'><v>0</v></c>";
  return sheet_data(row + "</row>");
}

TEST(XlsxReader, RepeatedSharedStringsAreBudgeted) {
  // Short strings shown in many cells convert as they are.
  Book ordinary;
  // 2000 rows of two short shared strings make 4000 repeated cells, well within the budget.
  ordinary.shared_strings = "<si><t>yes</t></si><si><t>no</t></si>";
  std::string rows;
  std::string expected = "|  |  |\n| --- | --- |\n";
  for (int r = 1; r <= 2000; ++r) {
    rows += "<row r='" + std::to_string(r) + "'><c t='s'><v>0</v></c><c t='s'><v>1</v></c></row>";
    expected += "| yes | no |\n";
  }
  ordinary.sheets = {{.name = "S", .data = sheet_data(rows)}};
  EXPECT_EQ(markdown(ordinary), expected);

  // One string of 1 MiB shown by 10000 cells would make 10 GiB of table text; it stops once
  // the copies pass 64 MiB.
  Book hostile;
  hostile.shared_strings = "<si><t>" + std::string(1 << 20, 'x') + "</t></si>";
  hostile.sheets = {{.name = "S", .data = cells_of_string_zero(10000)}};
  EXPECT_EQ(text_budget_detail(convert(hostile)), "cells repeating shared strings duplicate more text than the budget");

  // The budget is the workbook's: sheets sharing the string share it too.
  Book spread;
  spread.shared_strings = hostile.shared_strings;
  // Seventy one-cell sheets each show the 1 MiB string: about 70 MiB in all, past the 64 MiB
  // described above, though no single sheet comes near it.
  for (int i = 0; i < 70; ++i) spread.sheets.push_back({.name = "S" + std::to_string(i), .data = cells_of_string_zero(1)});
  EXPECT_EQ(text_budget_detail(convert(spread)), "cells repeating shared strings duplicate more text than the budget");
}

// `count` copies of one cell, 10000 to a row.
std::string rows_of(int count, const std::string& cell) {
  std::string rows;
  for (int r = 0; r * 10000 < count; ++r) {
    rows += "<row r='" + std::to_string(r + 1) + "'>";
    for (int c = r * 10000; c < std::min(count, (r + 1) * 10000); ++c) rows += cell;
    rows += "</row>";
  }
  return sheet_data(rows);
}

// 252 three-byte characters: quoted after a '0', the longest literal a code may hold.
std::string cjk_252() {
  std::string text;
  for (int i = 0; i < 252; ++i) text += "\xE5\x85\x83";
  return text;
}

// Cases in which format codes add or copy text, both within and beyond the budget.
TEST(XlsxReader, TextAddedByFormatsIsBudgeted) {
  // Ordinary formats in many cells convert as they did.
  Book ordinary;
  // The s index is the xf's position: s='1' → 164, s='2' → 165, s='3' → built-in 14, s='4' →
  // built-in 10, which give the four expected columns.
  ordinary.styles = "<numFmts><numFmt numFmtId='164' formatCode='\"$\"#,##0.00'/>"
                    "<numFmt numFmtId='165' formatCode='\"Note: \"@'/></numFmts>"
                    "<cellXfs><xf numFmtId='0'/><xf numFmtId='164'/><xf numFmtId='165'/><xf numFmtId='14'/>"
                    "<xf numFmtId='10'/></cellXfs>";
  std::string rows;
  std::string expected = "|  |  |  |  |\n| --- | --- | --- | --- |\n";
  for (int r = 1; r <= 3000; ++r) {
    rows += "<row r='" + std::to_string(r) + "'><c s='1'><v>1234.5</v></c><c s='2' t='inlineStr'><is><t>hi</t></is></c>"
            "<c s='3'><v>45000</v></c><c s='4'><v>0.256</v></c></row>";
    expected += "| $1,234.50 | Note: hi | 2023-03-15 | 25.60% |\n";
  }
  ordinary.sheets = {{.name = "S", .data = sheet_data(rows)}};
  EXPECT_EQ(markdown(ordinary), expected);

  // The longest literal a code may hold (756 bytes) in 90000 number cells would make 68 MB.
  Book literal;
  // 252 × 3 = 756 bytes of literal per cell; 90000 cells, nine rows of 10000, would add 68,040,000
  // bytes.
  literal.styles = "<numFmts><numFmt numFmtId='164' formatCode='0\"" + cjk_252() + "\"'/></numFmts>"
                   "<cellXfs><xf numFmtId='0'/><xf numFmtId='164'/></cellXfs>";
  literal.sheets = {{.name = "S", .data = rows_of(90000, "<c s='1'><v>1</v></c>")}};
  EXPECT_EQ(text_budget_detail(convert(literal)), "cell formats repeat more text than the budget");

  // A longer code is unsupported, as no spreadsheet program writes one: its cells show General.
  Book long_code;
  // A 1 MiB literal; the three cells show the plain value 1.5.
  long_code.styles = "<numFmts><numFmt numFmtId='164' formatCode='0\"" + std::string(1 << 20, 'x') + "\"'/></numFmts>"
                     "<cellXfs><xf numFmtId='0'/><xf numFmtId='164'/></cellXfs>";
  long_code.sheets = {{.name = "S", .data = rows_of(3, "<c s='1'><v>1.5</v></c>")}};
  EXPECT_EQ(markdown(long_code), "|  |  |  |\n| --- | --- | --- |\n| 1.5 | 1.5 | 1.5 |\n");

  // Each '@' after the first copies the cell's text: 255 of them over 300 KB of text would make
  // 76 MB of one cell, which is refused before it is built.
  Book copies;
  copies.styles = "<numFmts><numFmt numFmtId='164' formatCode='" + std::string(255, '@') + "'/></numFmts>"
                  "<cellXfs><xf numFmtId='0'/><xf numFmtId='164'/></cellXfs>";
  // The same 300000-byte text is given both inline and as shared string 0, so that both cell_text
  // paths, inline and shared string, meet the format limit.
  copies.shared_strings = "<si><t>" + std::string(300000, 'x') + "</t></si>";
  copies.sheets = {{.name = "S", .data = rows_of(1, "<c s='1' t='inlineStr'><is><t>" + std::string(300000, 'x') + "</t></is></c>")}};
  EXPECT_EQ(text_budget_detail(convert(copies)), "cell formats repeat more text than the budget");
  // The same cell, now as t='s' pointing at shared string 0.
  copies.sheets = {{.name = "S", .data = rows_of(1, "<c s='1' t='s'><v>0</v></c>")}};
  EXPECT_EQ(text_budget_detail(convert(copies)), "cell formats repeat more text than the budget");
}

// One sheet part of a 1 MiB inline cell listed 70 times; the 69 extra showings are charged before
// each copy and go past the budget.
TEST(XlsxReader, SheetListedManyTimesIsBudgeted) {
  Book book;
  book.sheets = {{.name = "S0", .data = sheet_data("<row r='1'><c t='inlineStr'><is><t>" + std::string(1 << 20, 'x') +
                                                   "</t></is></c></row>")}};
  for (int i = 1; i < 70; ++i) book.sheets.push_back({.name = "S" + std::to_string(i), .same_part_as_previous = true});
  EXPECT_EQ(text_budget_detail(convert(book)), "sheets shown more than once duplicate more text than the budget");
}

// Three cases: a sheet with no r:id is warned about and skipped, giving empty output and no error;
// two missing parts leave nothing readable, which is Malformed; one missing and one empty sheet
// convert to empty output.
TEST(XlsxReader, UnreadableSheets) {
  log::ScopedCapture capture;
  Book dropped;
  dropped.sheets = {{.name = "Orphan", .data = sheet_data("<row><c><v>1</v></c></row>"), .no_relationship = true}};
  EXPECT_EQ(markdown(dropped), "");
  // Warnings are filed under the xlsx log target, and exactly one is raised here.
  ASSERT_EQ(capture.warnings("ondrel::formats::sheet::xlsx").size(), 1u);
  EXPECT_EQ(capture.warnings()[0].message, "skipping sheet Orphan with no worksheet relationship");

  Book missing;
  missing.sheets = {{.name = "A", .part_missing = true}, {.name = "B", .part_missing = true}};
  auto error = convert(missing);
  ASSERT_FALSE(error);
  ASSERT_TRUE(error.error().is<Malformed>());
  EXPECT_EQ(error.error().get_if<Malformed>()->detail, "no sheet in the workbook could be read");

  // B's part is now written as a worksheet with no children, so only A is unreadable, and that is
  // not every sheet.
  missing.sheets[1] = {.name = "B"};  // present but empty
  EXPECT_EQ(markdown(missing), "");
}

// Rows 1 and 2 are empty, so the table starts at row 3.
TEST(XlsxReader, RowAndCellPositions) {
  Book book;
  book.sheets = {{.name = "S", .data = sheet_data("<row r='3'><c><v>1</v></c></row>"
                                  "<row><c r='C4'><v>2</v></c><c><v>3</v></c></row>"
                                  "<row r='0'><c><v>4</v></c><c r='$B$5'><v>9</v></c></row>"
                                  "<row r='5'><c r='A7'><v>5</v></c></row>")}};
  // Rows 3, 4 and 5 (the r='0' row takes the next index); the cell naming A7 lands there.
  EXPECT_EQ(markdown(book),
            "|  |  |  |  |\n| --- | --- | --- | --- |\n| 1 |  |  |  |\n|  |  | 2 | 3 |\n| 4 |  |  |  |\n|  |  |  |  |\n| 5 |  |  |  |\n");
}

// Traced column by column: " 1 " trims to TRUE, "yes" is blank, index 1 joins runs into "rich"
// without the phonetic text, index 5 is out of range and blank, the error stays, 1e3 shows 1000,
// "abc" is blank, and str and d show as written.
TEST(XlsxReader, CellTypes) {
  log::ScopedCapture capture;
  Book book;
  book.shared_strings = "<si><t>plain</t></si><si><r><t>ri</t></r><r><t>ch</t></r><rPh><t>phonetic</t></rPh></si>"
                        "<si><t>third</t></si>";
  book.sheets = {{.name = "S", .data = sheet_data("<row r='1'><c r='A1' t='b'><v> 1 </v></c><c r='B1' t='b'><v>yes</v></c>"
                                  "<c r='C1' t='s'><v>1</v></c><c r='D1' t='s'><v>5</v></c>"
                                  "<c r='E1' t='e'><v>#DIV/0!</v></c><c r='F1'><v>1e3</v></c>"
                                  "<c r='G1'><v>abc</v></c><c r='H1' t='str'><v>formula text</v></c>"
                                  "<c r='I1' t='d'><v>2023-03-15T00:00:00</v></c><c r='J1' t='s'><v>0</v></c></row>")}};
  EXPECT_EQ(markdown(book),
            "|  |  |  |  |  |  |  |  |  |  |\n| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |\n"
            "| TRUE |  | rich |  | #DIV/0! | 1000 |  | formula text | 2023-03-15T00:00:00 | plain |\n");
}

TEST(XlsxReader, NumberFormatsFromStyles) {
  log::ScopedCapture capture;
  Book book;
  // xf positions 0–4 hold ids 0, 14, 200, 164 and 31. s='3' names 164, which is not defined, and
  // shows General; s='9' is past the five xfs and shows General too.
  book.styles = "<numFmts><numFmt numFmtId='200' formatCode='0.0%'/></numFmts>"
                "<cellXfs><xf numFmtId='0'/><xf numFmtId='14'/><xf numFmtId='200'/><xf numFmtId='164'/>"
                "<xf numFmtId='31'/></cellXfs>";
  book.sheets = {{.name = "S", .data = sheet_data("<row r='1'><c r='A1' s='1'><v>45000</v></c><c r='B1' s='2'><v>0.5</v></c>"
                                  "<c r='C1' s='3'><v>2.5</v></c><c r='D1' s='9'><v>7</v></c>"
                                  "<c r='E1' s='4'><v>45000</v></c></row>")}};
  EXPECT_EQ(markdown(book), "|  |  |  |  |  |\n| --- | --- | --- | --- | --- |\n| 2023-03-15 | 50.0% | 2.5 | 7 | 2023-03-15 |\n");
  // Under the 1904 date system the same serial 45000 shows four years and a day later.
  book.date1904 = true;
  EXPECT_EQ(markdown(book), "|  |  |  |  |  |\n| --- | --- | --- | --- | --- |\n| 2027-03-16 | 50.0% | 2.5 | 7 | 2027-03-16 |\n");
}

TEST(XlsxReader, MergesAndHiddenColumns) {
  log::ScopedCapture capture;
  Book book;
  // Columns 3 to 99999 are hidden; the upper bound is clamped to the sheet, so C1 drops out and
  // each row keeps two columns.
  book.sheets = {{.name = "S", .data = "<cols><col min='3' max='99999' hidden='1'/></cols>" +
                           sheet_data("<row r='1'><c r='A1'><v>1</v></c><c r='C1'><v>5</v></c></row>"
                                      "<row r='2'><c r='A2'><v>2</v></c></row><row r='3'><c r='B3'><v>3</v></c></row>") +
                           "<mergeCells><mergeCell ref='B2:A1'/><mergeCell ref='A1'/><mergeCell ref='A1:'/></mergeCells>"}};
  // B2:A1 is one region over both rows; column C and beyond are hidden; A1 alone and "A1:" add nothing.
  const auto bytes = build(book);
  auto document = read_workbook(bytes);
  ASSERT_TRUE(document);
  ASSERT_EQ(document->blocks.size(), 1u);
  // Rows 1–3 give three grid rows. The B2:A1 merge, put in order, spans two rows and two columns
  // from A1 and covers B2.
  const auto& grid = document->blocks[0].get_if<model::Block::TableBlock>()->table.grid;
  ASSERT_EQ(grid.size(), 3u);
  ASSERT_EQ(grid[0].size(), 2u);
  EXPECT_EQ(grid[0][0].cell()->col_span, 2u);
  EXPECT_EQ(grid[0][0].cell()->row_span, 2u);
  EXPECT_TRUE(grid[1][1].covered());
  // A1 alone is dropped without a log; only "A1:" logs the unparseable reference.
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_EQ(capture.records()[0].message, "skipping unparseable merge reference");
}

TEST(XlsxReader, NotAWorkbook) {
  testsupport::ZipBuilder zip;
  // A part rooted in worksheet where a workbook is expected.
  zip.add("xl/workbook.xml", std::string("<worksheet xmlns='") + x_ns + "'/>");
  auto result = read_workbook(zip.build());
  ASSERT_FALSE(result);
  ASSERT_TRUE(result.error().is<Malformed>());
  EXPECT_EQ(result.error().get_if<Malformed>()->detail, "main part is not a workbook");
}

TEST(XlsxReader, CheckboxesFromVmlDrawings) {
  const std::string drawing =
      "<xml xmlns:v='urn:schemas-microsoft-com:vml' xmlns:x='urn:schemas-microsoft-com:office:excel'>"
      "<v:shape><v:textbox><div>Agree\n   </div></v:textbox><x:ClientData ObjectType='Checkbox'>"
      "<x:Anchor>2, 15, 4, 10, 3, 15, 5, 2</x:Anchor><x:Checked>1</x:Checked></x:ClientData></v:shape>"
      "<v:shape><x:ClientData ObjectType='Checkbox'><x:Anchor>2, 15, 4, 10</x:Anchor></x:ClientData></v:shape>"
      "<v:shape style='visibility: hidden'><x:ClientData ObjectType='Checkbox'><x:Anchor>0,0,0,0</x:Anchor>"
      "</x:ClientData></v:shape>"
      "<v:shape><x:ClientData ObjectType='Checkbox'><x:Anchor>0,0,0,0</x:Anchor><x:Checked>2</x:Checked>"
      "</x:ClientData></v:shape>"
      "<v:shape><x:ClientData ObjectType='Radio'><x:Anchor>0,0,0,0</x:Anchor></x:ClientData></v:shape>"
      "<v:shape><x:ClientData ObjectType='Checkbox'><x:Anchor>x,0,0</x:Anchor></x:ClientData></v:shape>"
      "</xml>";
  Book book;
  // Two relationships, one relative and one absolute, both resolve to xl/drawings/d1.vml. The rels
  // part is named sheet1.xml.rels, matching the first sheet's part.
  book.sheets = {{.name = "S", .data = sheet_data("<row r='5'><c r='A5'><v>1</v></c></row>"),
                  .rels = "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
                  "<Relationship Id='rId1' Type='" + std::string(rel_ns) + "/vmlDrawing' Target='../drawings/d1.vml'/>"
                  "<Relationship Id='rId2' Type='" + std::string(rel_ns) + "/vmlDrawing' Target='/xl/drawings/d1.vml'/>"
                  "</Relationships>"}};
  book.extra_parts = {{"xl/drawings/d1.vml", drawing}};
  const auto full = build(book);
  log::ScopedCapture capture;
  auto document = read_workbook(full);
  ASSERT_TRUE(document) << document.error().message();
  // Read once although two relationships point at it: one checked and one unchecked box in C5.
  EXPECT_EQ(render::markdown::render_markdown(*document), "|  |  |  |\n| --- | --- | --- |\n| 1 |  | [x] Agree [ ] |\n");
}

}  // namespace
}  // namespace ondrel::formats::sheet

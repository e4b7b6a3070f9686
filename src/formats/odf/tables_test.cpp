// Tables and spreadsheets: repeated rows and columns with their budgets, blank tails, typed
// values, durations, header rows, sheet headings and form check boxes.

#include <gtest/gtest.h>

#include "formats/odf/test_package.h"
#include "model/plain_text.h"

namespace ondrel::formats::odf {
namespace {

using namespace testing;

std::string cell(const std::string& text, const std::string& attrs = "") {
  // The attrs string is pasted right after the tag name, so it has to start with a space. Empty
  // text gives a cell with no children, which row_is_blank treats as blank.
  return "<table:table-cell" + attrs + ">" + (text.empty() ? "" : p(text)) + "</table:table-cell>";
}
std::string row(const std::string& cells, const std::string& attrs = "") {
  return "<table:table-row" + attrs + ">" + cells + "</table:table-row>";
}
std::string table(const std::string& rows, const std::string& name = "Sheet1", const std::string& extra = "") {
  // extra goes before the rows, and the check box test uses it for office:forms.
  return R"(<table:table table:name=")" + name + R"(">)" + extra + rows + "</table:table>";
}

Result<model::Document> read_sheets(const std::string& body) { return read(OdfPackage{body, "spreadsheet"}); }

std::string sheets_markdown(const std::string& body) { return markdown(OdfPackage{body, "spreadsheet"}); }

const model::Table& only_table(const model::Document& doc) {
  // Expects the document's first block to be the table.
  return doc.blocks.at(0).get_if<model::Block::TableBlock>()->table;
}

TEST(OdfTables, CellsValuesAndHeaders) {
  // The Qty cell has no visible text, so its float value 3 is shown.
  EXPECT_EQ(sheets_markdown(table(row(cell("Name") + cell("Qty")) + row(cell("a") + cell("", R"( office:value-type="float" office:value="3")")))),
            "| Name | Qty |\n| --- | --- |\n| a | 3 |\n");
  // Visible text wins over the value.
  EXPECT_EQ(sheets_markdown(table(row(cell("3.00", R"( office:value-type="float" office:value="3")")))),
            "|  |\n| --- |\n| 3.00 |\n");
  // An explicit header group decides, whatever the column types say.
  EXPECT_EQ(only_table(*read_sheets(table("<table:table-header-rows>" + row(cell("1")) + row(cell("2")) +
                                          "</table:table-header-rows>" + row(cell("3")))))
                .header_rows,
            2u);
}

TEST(OdfTables, ValueTexts) {
  struct Case {
    std::string attrs;
    std::string text;
  };
  const Case cases[] = {
      {R"( office:value-type="float" office:value="1e21")", "1000000000000000000000"},
      {R"( office:value-type="float" office:value="-0")", "-0"},
      {R"( office:value-type="float" office:value="+2.5")", "2.5"},
      {R"( office:value-type="float" office:value="NaN")", "NaN"},
      {R"( office:value-type="float" office:value="-Infinity")", "-inf"},
      {R"( office:value-type="percentage" office:value="0.07")", "7.000000000000001%"},
      {R"( office:value-type="currency" office:value="12.5" office:currency="EUR")", "12.5 EUR"},
      {R"( office:value-type="currency" office:value="12.5" office:currency="")", "12.5"},
      {R"( office:value-type="boolean" office:boolean-value="true")", "TRUE"},
      {R"( office:value-type="boolean" office:boolean-value="TRUE")", "FALSE"},
      {R"( office:value-type="date" office:date-value="2024-02-29")", "2024-02-29"},
      {R"( office:value-type="time" office:time-value="PT1H30M")", "1:30:00"},
      {R"( office:value-type="string" office:string-value="s")", "s"},
  };
  for (const auto& c : cases) {
    auto doc = read_sheets(table(row(cell("x") + cell("", c.attrs))));
    ASSERT_TRUE(doc) << c.attrs;
    const auto& slot = only_table(*doc).grid.at(0).at(1);
    EXPECT_EQ(slot, model::CellSlot::origin(model::Cell{{model::Block::paragraph({model::Inline::text(c.text)})}, 1, 1}))
        << c.attrs;
  }
  // Unreadable numbers and unknown types give no text.
  for (const char* attrs : {R"( office:value-type="float" office:value=" 3")", R"( office:value-type="float")",
                            R"( office:value-type="void" office:value="3")", R"( office:value-type="float" office:value="+-3")"}) {
    auto doc = read_sheets(table(row(cell("x") + cell("", attrs) + cell("y"))));
    ASSERT_TRUE(doc);
    EXPECT_TRUE(only_table(*doc).grid.at(0).at(1).cell()->blocks.empty()) << attrs;
  }
}

TEST(OdfTables, Durations) {
  const std::pair<const char*, const char*> cases[] = {
      {"PT1H30M", "1:30:00"},        {"-PT0.5S", "-0:00:00.500"}, {"P1DT2H", "26:00:00"},
      {"P1Y", "P1Y"},                {"P0Y1D", "24:00:00"},       {"PT1H30M15.25S", "1:30:15.250"},
      {"PT5M", "0:05:00"},           {"P1W", "168:00:00"},        {"PT", "0:00:00"},
      {"PT99999999999999999H", "PT99999999999999999H"},            {"P1M", "P1M"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(format_odf_duration(in), out) << in;
}

TEST(OdfTables, RepeatsMaterialiseOnlyWhatIsFollowed) {
  // A single row element that stands for 1048560 blank rows of 1024 blank cells each.
  const std::string huge_blank = row(R"(<table:table-cell table:number-columns-repeated="1024"/>)",
                                     R"( table:number-rows-repeated="1048560")");
  // Blank tails are neither materialised nor charged: ten of them would be far over budget.
  std::string tails;
  // Ten tails hold back over ten million rows, and none of them is ever charged, because no
  // content follows.
  for (int i = 0; i < 10; ++i) tails += huge_blank;
  auto tail = read_sheets(table(row(cell("a") + cell("b")) + tails));
  ASSERT_TRUE(tail) << tail.error().message();
  EXPECT_EQ(only_table(*tail).grid.size(), 1u);

  // The same gap between text rows is materialised and charged.
  auto gap = read_sheets(table(row(cell("a")) + huge_blank + row(cell("z"))));
  ASSERT_TRUE(gap) << gap.error().message();
  // 1 + 1048560 + 1 rows. The gap's cells are never pushed, because its row is blank.
  EXPECT_EQ(only_table(*gap).grid.size(), 1048562u);

  // Four such gaps exceed the budget.
  std::string rows = row(cell("a"));
  // One gap's 1048560 slots fit the budget, but four gaps charge 4194240 in all.
  for (int i = 0; i < 4; ++i) rows += huge_blank + row(cell("z"));
  auto over = read_sheets(table(rows));
  ASSERT_FALSE(over);
  const auto* limit = over.error().get_if<ResourceLimit>();
  ASSERT_NE(limit, nullptr);
  EXPECT_EQ(limit->limit, Limit::max_expansion);
  EXPECT_EQ(limit->detail, "table repeat expansion exceeds the content budget");
}

TEST(OdfTables, RowsAndCellsRepeat) {
  // "x" over three columns, twice: six cells.
  auto doc = read_sheets(table(row(cell("x", R"( table:number-columns-repeated="3")"), R"( table:number-rows-repeated="2")")));
  ASSERT_TRUE(doc);
  ASSERT_EQ(only_table(*doc).grid.size(), 2u);
  EXPECT_EQ(only_table(*doc).grid[1].size(), 3u);
  // Blank cells between contents are kept, trailing ones are not.
  auto middle = read_sheets(table(row(cell("a") + cell("", R"( table:number-columns-repeated="2")") + cell("b")) + row(cell("c") + cell("") + cell(""))));
  ASSERT_TRUE(middle);
  EXPECT_EQ(only_table(*middle).grid[0].size(), 4u);
  EXPECT_EQ(sheets_markdown(table(row(cell("a") + cell("", R"( table:number-columns-repeated="2")") + cell("b")) + row(cell("c") + cell("") + cell("")))),
            "|  |  |  |  |\n| --- | --- | --- | --- |\n| a |  |  | b |\n| c |  |  |  |\n");
  // A repeated blank cell with a huge count in the middle is charged before it is made.
  auto wide = read_sheets(table(row(cell("a") + cell("", R"( table:number-columns-repeated="5000000")") + cell("b"))));
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().get_if<ResourceLimit>()->limit, Limit::max_expansion);
}

TEST(OdfTables, DuplicatedTextIsBudgeted) {
  // 1 KiB of text repeated 70000 times duplicates more than 64 MiB.
  std::string text(1024, 'x');
  // 7 columns × 10000 rows = 70000 copies of 1024 bytes.
  auto doc = read_sheets(table(row(cell(text, R"( table:number-columns-repeated="7")"), R"( table:number-rows-repeated="10000")")));
  ASSERT_FALSE(doc);
  const auto* limit = doc.error().get_if<ResourceLimit>();
  ASSERT_NE(limit, nullptr);
  EXPECT_EQ(limit->limit, Limit::max_expansion_text_bytes);
  EXPECT_EQ(limit->detail, "table repeat expansion duplicates more text than the budget");
  // A nested table inside a repeated cell weighs its own text too.
  std::string nested = "<table:table-cell table:number-columns-repeated=\"7\">" + table(row(cell(text))) + "</table:table-cell>";
  auto nested_doc = read(OdfPackage{table(row(nested, R"( table:number-rows-repeated="10000")")), "text"});
  ASSERT_FALSE(nested_doc);
  EXPECT_EQ(nested_doc.error().get_if<ResourceLimit>()->limit, Limit::max_expansion_text_bytes);
}

TEST(OdfTables, RepeatedStructureWithoutTextIsBudgeted) {
  // Little text, much structure: a nested table of 2000 slots in a cell repeated 3000 times, and
  // a cell of 5000 paragraphs repeated 1000 times, would each build millions of nodes.
  std::string nested_rows;
  // Each nested row is 1 + 998 + 1 cells, so the two rows make 2000 slots, and the outer cell
  // repeats them 3000 times.
  for (int r = 0; r < 2; ++r) nested_rows += row(cell("a") + "<table:table-cell table:number-columns-repeated=\"998\"><text:p/></table:table-cell>" + cell("b"));
  std::string nested = "<table:table-cell table:number-columns-repeated=\"3000\">" + table(nested_rows) + "</table:table-cell>";
  auto doc = read(OdfPackage{table(row(nested)), "text"});
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().get_if<ResourceLimit>()->limit, Limit::max_expansion);

  std::string paragraphs = p("x");
  for (int i = 0; i < 5000; ++i) paragraphs += "<text:p/>";
  auto many = read_sheets(table(row("<table:table-cell table:number-columns-repeated=\"1000\">" + paragraphs + "</table:table-cell>")));
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().get_if<ResourceLimit>()->limit, Limit::max_expansion);

  // Plain repeated values stay cheap: a million copies of a one-word cell are fine.
  auto plain = read_sheets(table(row(cell("x", R"( table:number-columns-repeated="1000")"), R"( table:number-rows-repeated="1000")")));
  ASSERT_TRUE(plain) << plain.error().message();
}

TEST(OdfTables, SpansAndCoveredCells) {
  // The covered cell after the 2-column origin becomes a covered slot, and "c" lands in the third
  // column.
  auto doc = read_sheets(table(row(cell("wide", R"( table:number-columns-spanned="2")") +
                                   "<table:covered-table-cell/>" + cell("c")) +
                               row(cell("d") + cell("e") + cell("f"))));
  ASSERT_TRUE(doc);
  const auto& grid = only_table(*doc).grid;
  EXPECT_EQ(grid[0][0].cell()->col_span, 2u);
  EXPECT_EQ(grid[0][1].kind(), model::CellSlot::Kind::covered);
  EXPECT_EQ(model::slot_plain_text(grid[0][2]), "c");
  // An empty text:p keeps a row even at the end of a sheet.
  auto kept = read_sheets(table(row(cell("a")) + row("<table:table-cell><text:p/></table:table-cell>")));
  // The empty text:p is a child element, so row_is_blank treats the row as content and it is not
  // held back.
  ASSERT_TRUE(kept);
}

TEST(OdfTables, SheetsGetHeadingsOnlyWhenSeveral) {
  EXPECT_EQ(sheets_markdown(table(row(cell("a")), "One")), "|  |\n| --- |\n| a |\n");
  // "Empty" has no rows, so it gives no blocks and no heading, although there are three tables in
  // all.
  EXPECT_EQ(sheets_markdown(table(row(cell("a")), "One") + table("", "Empty") + table(row(cell("b")), "Two")),
            "## One\n\n|  |\n| --- |\n| a |\n\n## Two\n\n|  |\n| --- |\n| b |\n");
}

TEST(OdfTables, FormCheckBoxesInCells) {
  const std::string forms =
      R"(<office:forms><form:form form:name="F">)"
      R"(<form:checkbox form:id="c1" xml:id="c1" form:current-state="checked" form:label="Agree"/>)"
      R"(<form:checkbox form:id="c2" form:label=""/>)"
      R"(<form:checkbox form:id="c3" form:current-state="maybe"/>)"
      R"(<form:checkbox form:label="no id"/>)"
      R"(</form:form></office:forms>)";
  auto control = [](const char* id) { return std::string(R"(<draw:control draw:control=")") + id + R"("/>)"; };
  auto doc = read_sheets(table(row("<table:table-cell>" + p("Terms") + control("c1") + "</table:table-cell>" +
                                   "<table:table-cell>" + control("c2") + control("c3") + control("zz") +
                                   "</table:table-cell>"),
                               "S", forms));
  ASSERT_TRUE(doc) << doc.error().message();
  const auto& grid = only_table(*doc).grid;
  // The first cell's "Terms" paragraph gets a space, the box and " Agree" appended. The second
  // cell has no paragraph, so a new one holds c2's box alone.
  EXPECT_EQ(grid[0][0].cell()->blocks,
            (std::vector<model::Block>{model::Block::paragraph({model::Inline::text("Terms"), model::Inline::text(" "),
                                                                model::Inline::checkbox(true),
                                                                model::Inline::text(" Agree")})}));
  EXPECT_EQ(grid[0][1].cell()->blocks,
            (std::vector<model::Block>{model::Block::paragraph({model::Inline::checkbox(false)})}));
}

}  // namespace
}  // namespace ondrel::formats::odf

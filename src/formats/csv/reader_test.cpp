#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "formats/csv/csv.h"
#include "formats/csv/records.h"
#include "model/plain_text.h"
#include "render/markdown/render.h"

namespace ondrel::formats::csv {
namespace {

std::string read_file(std::string_view name) {
  std::ifstream in(std::string(std::getenv("TESTDATA_DIR")) + "/" + std::string(name), std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::string markdown_of(std::string_view bytes) {
  auto document = read_csv(as_bytes(bytes));
  EXPECT_TRUE(document) << document.error().message();
  return document ? render::markdown::render_markdown(*document) : "";
}

const model::Table& only_table(const model::Document& document) {
  return document.blocks.at(0).get_if<model::Block::TableBlock>()->table;
}

TEST(CsvFiles, ConvertToTheirTables) {
  struct Case {
    const char* file;
    const char* markdown;
  };
  const char* prices = "| name | price | note |\n| --- | --- | --- |\n| café | 3.5 | crème brûlée |\n| thé | 2 |  |\n";
  const Case cases[] = {
      {"bom_utf8.csv", prices},
      {"utf16le.csv", prices},
      {"utf16be.csv", prices},
      {"windows1252.csv", "| name | price | note |\n| --- | --- | --- |\n| café | 3.5 | “quoted” – dash € |\n"},
      {"comma.csv", "| city | population |\n| --- | --- |\n| Oslo | 709000 |\n| Bergen | 289000 |\n"},
      {"semicolon.csv", "| city | population |\n| --- | --- |\n| Oslo | 709000,5 |\n| Bergen | 289000,25 |\n"},
      {"tab.csv",
       "| city | population | country |\n| --- | --- | --- |\n| Oslo | 709000 | Norway |\n| Lund | 94000 | Sweden |\n"},
      {"pipe.csv", "| city | population |\n| --- | --- |\n| Oslo | 709000 |\n| Bergen | 289000 |\n"},
      {"multiline.csv",
       "| id | text |\n| --- | --- |\n| 1 | first line second line |\n| 2 | she said \"hi\" |\n| 3 | a, b |\n"},
  };
  for (const auto& c : cases) {
    const std::string bytes = read_file(c.file);
    ASSERT_FALSE(bytes.empty()) << c.file;
    EXPECT_EQ(markdown_of(bytes), c.markdown) << c.file;
  }
}

TEST(CsvSniffing, CandidatesScoreByTheirCommonFieldCount) {
  std::string ten_semicolon;
  for (int i = 0; i < 10; ++i) ten_semicolon += "x;y\n";
  std::string mixed;
  for (int i = 0; i < 5; ++i) mixed += "a;b,c\n";
  std::string widening;
  for (int i = 0; i < 20; ++i) widening += "a|b|c\n";
  for (int i = 0; i < 30; ++i) widening += "a,b,c,d,e,f\n";
  struct Case {
    std::string text;
    char delimiter;
  };
  const Case cases[] = {
      {ten_semicolon, ';'},
      {mixed, ','},                           // a tie keeps the earlier candidate
      {"one\ntwo\nthree\n", ','},             // nothing scores
      {"a\tb\tc\nd\te\tf\n", '\t'},
      {"a,b\nc,d\ne;f;g\n", ','},             // two records of 2 beat one of 3
      {"a;b;c\nd;e;f\ng,h\ni,j\n", ';'},      // equal frequencies: the larger count wins the mode
      {widening, '|'},                        // only the first 20 records are looked at
      {"\"a,b\";c\n\"d,e\";f\n", ';'},        // quoted delimiters do not count
  };
  for (const auto& c : cases) EXPECT_EQ(sniff_delimiter(c.text), c.delimiter) << c.text;
}

TEST(CsvRecords, QuotesLineEndsAndBlankLines) {
  struct Case {
    std::string text;
    std::vector<std::vector<std::string>> records;
  };
  const Case cases[] = {
      {"a,b\r\nc,d\re,f\n", {{"a", "b"}, {"c", "d"}, {"e", "f"}}},
      {"\n\r\n\na\n\n", {{"a"}}},
      {"a,,\n,\n", {{"a", "", ""}, {"", ""}}},
      {"\"x\"\"y\",\"\"\n", {{"x\"y", ""}}},
      {"\"q\"tail,b\n", {{"qtail", "b"}}},
      {"a\"b,c\n", {{"a\"b", "c"}}},
      {"\"line\r\nbreak\",z", {{"line\r\nbreak", "z"}}},
      {"\"unclosed,\nrest", {{"unclosed,\nrest"}}},
      {" \n", {{" "}}},
  };
  for (const auto& c : cases) {
    RecordReader reader(c.text, ',');
    std::vector<std::string_view> fields;
    std::vector<std::vector<std::string>> records;
    while (reader.next(fields)) records.emplace_back(fields.begin(), fields.end());
    EXPECT_EQ(records, c.records) << c.text;
  }
}

TEST(CsvDecoding, MarksAndFallbacks) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBF" "a", "a"},
      {"caf\xE9", "caf\xC3\xA9"},                             // not UTF-8: windows-1252
      {"\x80\x9F", "\xE2\x82\xAC\xC5\xB8"},
      {std::string("\xFF\xFE" "a\0\x3D\xD8\x00\xDE", 8), "a\xF0\x9F\x98\x80"},  // a surrogate pair
      {std::string("\xFF\xFE\x00\xD8" "b\0", 6), "\xEF\xBF\xBD" "b"},        // a lone high surrogate
      {std::string("\xFE\xFF\0a\0", 5), "a\xEF\xBF\xBD"},                    // an odd trailing byte
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_csv_text(as_bytes(c.bytes)), c.text) << c.bytes;
}

TEST(CsvTable, ShapeHeaderAndEmptyInputs) {
  // Short rows are padded by the table; later, wider records widen it.
  std::string text;
  for (int i = 0; i < 20; ++i) text += "a,b,c\n";
  text += "1,2,3,4,5\n";
  auto document = read_csv(as_bytes(text));
  ASSERT_TRUE(document);
  const auto& table = only_table(*document);
  EXPECT_EQ(table.grid.size(), 21u);
  EXPECT_EQ(table.grid.back().size(), 5u);
  EXPECT_EQ(table.kind, model::TableKind::data);
  EXPECT_TRUE(document->notes.empty() && document->assets.empty());

  // A text header over numbers is a header; numbers over numbers are not.
  EXPECT_EQ(only_table(*read_csv(as_bytes("name,count\nx,1\ny,2\n"))).header_rows, 1u);
  EXPECT_EQ(only_table(*read_csv(as_bytes("1,2\n3,4\n"))).header_rows, 0u);

  // An empty field is a paragraph holding one empty text.
  auto with_empty = read_csv(as_bytes("a,,b\n"));
  ASSERT_TRUE(with_empty);
  const auto& empty_cell = only_table(*with_empty).grid[0][1];
  const auto wrapped = empty_cell.cell()->wrapped_blocks();
  ASSERT_EQ(wrapped.size(), 1u);
  EXPECT_EQ(wrapped[0], model::Block::paragraph({model::Inline::text("")}));

  for (std::string_view blank : {"", "\n\n\r\n", "\xEF\xBB\xBF", ",\n\"\",\n"}) {
    auto empty = read_csv(as_bytes(blank));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->blocks.empty());
  }
  // Controls are cleaned out of cell texts.
  EXPECT_EQ(model::slot_plain_text(only_table(*read_csv(as_bytes("a\x01" "b,c\n"))).grid[0][0]), "ab");
}

TEST(CsvTable, OnlyThePaddingOfShortRowsIsLimited) {
  // Two million and one records of two fields: bounded by the size of the file, not refused.
  std::string many_rows;
  many_rows.reserve(8'000'010);
  for (int i = 0; i < 2'000'001; ++i) many_rows += "1,2\n";
  auto markdown = csv_to_markdown(as_bytes(many_rows));
  ASSERT_TRUE(markdown) << markdown.error().message();
  EXPECT_TRUE(markdown->starts_with("|  |  |\n| --- | --- |\n| 1 | 2 |\n| 1 | 2 |\n"));
  EXPECT_EQ(std::count(markdown->begin(), markdown->end(), '\n'), 2'000'003);

  // One wide record over many narrow ones: rows times the widest is far beyond the budget, the
  // padding (1,999 x 2,000 cells) is not.
  std::string ragged(1999, ',');
  ragged += "\n";
  for (int i = 0; i < 2000; ++i) ragged += "1\n";
  auto document = read_csv(as_bytes(ragged));
  ASSERT_TRUE(document) << document.error().message();
  EXPECT_EQ(only_table(*document).grid.size(), 2001u);

  // Padding beyond the budget would be output of its own: refused, in both ways of converting.
  std::string padded(3999, ',');
  padded += "x\n";
  for (int i = 0; i < 1001; ++i) padded += "1\n";
  auto refused = read_csv(as_bytes(padded));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().get_if<ResourceLimit>()->limit, Limit::max_expansion);
  auto refused_markdown = csv_to_markdown(as_bytes(padded));
  ASSERT_FALSE(refused_markdown);
  EXPECT_EQ(refused_markdown.error().message(), refused.error().message());
}

// The Markdown written straight from the records is the rendering of the document, byte for
// byte: headers found or not, blank rows at either end, ragged rows, escapes and line breaks.
TEST(CsvMarkdown, MatchesTheRenderedDocument) {
  std::string long_table = "name,count\n";
  for (int i = 0; i < 60; ++i) long_table += (i == 55 ? "name,7\n" : "row " + std::to_string(i) + "," + std::to_string(i) + "\n");
  std::vector<std::string> inputs = {
      "", "\n\r\n", ",\n\"\",\n", " , \n\t\n",
      "name,count\nx,1\ny,2\n", "1,2\n3,4\n",
      "a\nb,c,d\n", "a,b,c,d\n1\n", "a, ,\n1,2,3\n,,\n  ,\n",
      ",\nx,y\n", " \na,b\n1,2\n",
      "*x*,|y|\n# h,1.\n- item,<b>\n",
      "id,text\n1,\"first\nsecond\"\n2,\"  spaced  \"\n",
      "a\x01" "b,c\n\xEF\xBB\xBF\n",
      "caf\xE9,th\xE9\n1,2\n",
      std::string("\xFF\xFE" "a\0,\0b\0\n\0", 10),
      long_table,
  };
  for (const char* file : {"bom_utf8.csv", "windows1252.csv", "semicolon.csv", "tab.csv", "multiline.csv"}) {
    inputs.push_back(read_file(file));
  }
  for (const auto& input : inputs) {
    auto direct = csv_to_markdown(as_bytes(input));
    ASSERT_TRUE(direct) << input;
    EXPECT_EQ(*direct, markdown_of(input)) << input;
  }
}

}  // namespace
}  // namespace ondrel::formats::csv

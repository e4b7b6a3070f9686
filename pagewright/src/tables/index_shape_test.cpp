#include "tables/index_shape.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pagewright::tables {
namespace {

CellRows two_columns(std::initializer_list<std::pair<const char*, const char*>> rows) {
  CellRows out;
  for (auto [a, b] : rows) out.push_back({a, b});
  return out;
}

TEST(MakeTable, KeepsTheListsAndClassifiesOnce) {
  DetectedTable empty = make_table({}, {}, {}, {});
  EXPECT_TRUE(empty.cells.empty());
  EXPECT_FALSE(empty.is_index);

  DetectedTable toc =
      make_table({10, 200}, {700, 680, 660},
                 two_columns({{"Introduction .......", "1"}, {"Methods .......", "7"}, {"Results .......", "12"}}),
                 {0, 1, 2, 3, 4, 5});
  EXPECT_TRUE(toc.is_index);
  EXPECT_EQ(toc.column_positions, (std::vector<float>{10, 200}));
  EXPECT_EQ(toc.row_positions.size(), 3u);
  EXPECT_EQ(toc.item_indices.size(), 6u);
}

TEST(LooksLikeIndex, EntriesWithLeaders) {
  EXPECT_TRUE(looks_like_index(two_columns({{"Introduction .......", "1"},
                                            {"Methods .......", "7"},
                                            {"Some prose row", "data"},
                                            {"Another prose row", "data"},
                                            {"A third", "row"},
                                            {"Fourth", "row"}})));
  // Two entry rows of six is 0.33; without the space before the dots no row qualifies.
  EXPECT_FALSE(looks_like_index(two_columns({{"Introduction.......", "1"},
                                             {"Methods.......", "7"},
                                             {"Some prose row", "data"},
                                             {"Another prose row", "data"},
                                             {"A third", "row"},
                                             {"Fourth", "row"}})));
  // A separate leader cell counts after a cell holding a letter, not in first place.
  EXPECT_TRUE(looks_like_index({{"Preface", "........", "v"}, {"Scope", ".....", "1"}, {"x", "y", "z"}}));
  EXPECT_FALSE(looks_like_index({{"........", "Preface", "v"}, {".....", "Scope", "1"}, {"x", "y", "z"}}));
  // A page reference is needed in the row: lowercase words or «12,15» are none.
  EXPECT_FALSE(looks_like_index(two_columns({{"Introduction .......", "one"}, {"Methods .......", "12,15"}})));
  EXPECT_TRUE(looks_like_index(two_columns({{"Introduction .......", "12, 15, 103"}, {"Methods .......", "A-12"}})));
  // A cell of dots only has no byte before its run; it must not count or read outside.
  EXPECT_FALSE(looks_like_index(two_columns({{"....", "3"}, {"...", "4"}})));
}

// Row labels that lead with dots to a row of figures make a statistical table, not an index.
TEST(LooksLikeIndex, LeadersToRowsOfFiguresAreNoIndex) {
  EXPECT_FALSE(looks_like_index({{"Category", "Number", "Margin", "Percent"},
                                 {"All ages ............", "291,099", "*****", "100.0"},
                                 {"With a disability ......", "54,425", "894", "18.7"},
                                 {"Severe disability .....", "34,947", "601", "12.0"},
                                 {"Aged 6 and older .....", "266,752", "84", "(X)"}}));
  // An index whose entries carry one page list each stays an index.
  EXPECT_TRUE(looks_like_index({{"Abbreviations ......", "12"},
                                {"Budget, annual ......", "4, 9, 30"},
                                {"Census ......", "7"},
                                {"Districts ......", "15"}}));
}

TEST(LooksLikeIndex, InlineLeaders) {
  EXPECT_TRUE(has_inline_leaders({{"Chapter 1 ... 12"}, {"Chapter 2 ... 30"}, {"plain"}, {"text"}}));
  EXPECT_FALSE(has_inline_leaders({{"Chapter 1...12"}, {"Chapter 2...30"}, {"plain"}, {"text"}}));
  // Three non-empty cells are too few, whatever they hold.
  EXPECT_FALSE(has_inline_leaders({{"Chapter 1 ... 12"}, {"Chapter 2 ... 30"}, {"Chapter 3 ... 31"}, {"  "}}));
  EXPECT_TRUE(has_inline_leaders({{"... 12", "... $1,200", "x", "y"}}));
  // Text before the dots must hold a letter; the page part must hold a digit.
  EXPECT_FALSE(has_inline_leaders({{"12 ... 12", "3 ... 4", "x", "y"}}));
  EXPECT_FALSE(has_inline_leaders({{"Cost ... $", "Fee ... -", "x", "y"}}));
  EXPECT_TRUE(looks_like_index({{"Chapter 1 ... 12"}, {"Chapter 2 ... 30"}, {"plain"}, {"text"}}));
}

TEST(LooksLikeIndex, SectionNumbersWithAPageColumn) {
  EXPECT_TRUE(looks_like_index(two_columns(
      {{"1.1 Scope", "3"}, {"1.2 Terms", "4"}, {"2.1 Design", "9"}, {"2.2 Build", "15"}, {"Appendix", "20"}})));
  // «1 Scope» does not begin with a dotted number; the consecutive pages fall to Test D's word test.
  EXPECT_FALSE(looks_like_index(
      two_columns({{"1 Scope", "3"}, {"2 Terms", "4"}, {"3 Design", "5"}, {"4 Build", "6"}, {"5 Run", "7"}})));
}

TEST(LooksLikeIndex, NumberColumn) {
  struct Case {
    const char* name;
    CellRows rows;
    bool index;
  };
  const Case cases[] = {
      {"consecutive single words",
       two_columns({{"Apple", "1"}, {"Banana", "2"}, {"Cherry", "3"}, {"Plum", "4"}, {"Fig", "5"}}), false},
      {"consecutive two-word titles",
       two_columns(
           {{"Green apple", "1"}, {"Ripe banana", "2"}, {"Red cherry", "3"}, {"Dark plum", "4"}, {"Dried fig", "5"}}),
       true},
      {"gaps between pages",
       two_columns({{"Apple", "5"}, {"Banana", "9"}, {"Cherry", "14"}, {"Plum", "20"}, {"Fig", "31"}}), true},
      {"repeated page", two_columns({{"Apple", "1"}, {"Banana", "2"}, {"Cherry", "2"}, {"Plum", "3"}, {"Fig", "4"}}),
       true},
      {"roman pages",
       two_columns({{"Preface", "v"}, {"Foreword", "vii"}, {"Thanks", "ix"}, {"Notes", "xii"}, {"Intro", "xv"}}), true},
      {"falling numbers",
       two_columns({{"Apple", "31"}, {"Banana", "20"}, {"Cherry", "14"}, {"Plum", "9"}, {"Fig", "5"}}), false},
      {"header row is no page",
       two_columns({{"Item", "Qty"}, {"Apple", "5"}, {"Banana", "9"}, {"Cherry", "14"}, {"Plum", "20"}}), false},
      {"four rows", two_columns({{"Apple", "5"}, {"Banana", "9"}, {"Cherry", "14"}, {"Plum", "20"}}), false},
      {"four columns",
       {{"a", "b", "c", "5"},
        {"a", "b", "c", "9"},
        {"a", "b", "c", "14"},
        {"a", "b", "c", "20"},
        {"a", "b", "c", "31"}},
       false},
      {"numbers first", two_columns({{"5", "Apple"}, {"9", "Banana"}, {"14", "Cherry"}, {"20", "Plum"}, {"31", "Fig"}}),
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(looks_like_index(c.rows), c.index) << c.name;
}

TEST(LooksLikeIndex, ShortFirstRowsNeverReadBeforeTheirFirstCell) {
  // A first row without cells: the page column c0 - 1 does not exist.
  EXPECT_FALSE(looks_like_index({{}, {"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}}));
  EXPECT_FALSE(looks_like_index({{"only"}, {"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}}));
  // Later rows shorter than the first contribute nothing to the page column.
  EXPECT_TRUE(looks_like_index(
      {{"Apple", "5"}, {"Banana", "9"}, {"Cherry", "14"}, {"Plum", "20"}, {"Fig", "31"}, {"Extra"}, {}}));
}

TEST(ParsePageNumber, DigitsThenRomanNumerals) {
  struct Case {
    const char* text;
    std::optional<uint32_t> value;
  };
  const Case cases[] = {{"  7 ", 7},        {"0", 0},
                        {"0012", 12},       {"10000", std::nullopt},
                        {"vii", 7},         {"p. 4", std::nullopt},
                        {"", std::nullopt}, {" \u00a0", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parse_page_number(c.text), c.value) << c.text;
}

TEST(ParseRomanNumeral, CanonicalNumeralsOnly) {
  struct Case {
    const char* text;
    std::optional<uint32_t> value;
  };
  const Case cases[] = {
      {"iv", 4},
      {"IX", 9},
      {"XIV", 14},
      {"xl", 40},
      {"cccc", 400},
      {"lxxxviii", 88},
      {"xcix", 99},
      {"iiii", std::nullopt},
      {"iiv", std::nullopt},
      {"vx", std::nullopt},
      {"ivxlcivx", std::nullopt},
      {"ccccccccc", std::nullopt},
      {"vvvx", std::nullopt},
      {"iiiiix", std::nullopt},
      {"d", std::nullopt},
      {"mix", std::nullopt},
      {"", std::nullopt},
      {" xii ", 12},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_roman_numeral(c.text), c.value) << c.text;
}

TEST(IndexCounters, AlphaWordsAndNonDecreasingPairs) {
  AlphaWordCount words = first_cell_alpha_words({{"Green apple 12", "x"}, {"7", "Ripe banana"}, {}, {" Fig "}});
  EXPECT_EQ(words.words, 3u);
  EXPECT_EQ(words.rows, 2u);
  EXPECT_EQ(count_non_decreasing_pairs(std::vector<uint32_t>{1, 1, 3, 2, 5}), 3u);
  EXPECT_EQ(count_non_decreasing_pairs(std::vector<uint32_t>{}), 0u);
}

}  // namespace
}  // namespace pagewright::tables

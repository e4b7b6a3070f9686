/*
 * Tests split_stacked_tables on pages built row by row: three tables stacked with blank gaps, two
 * tables parted by a caption, single tables that must stay whole, and a stack with a paragraph end
 * above and a caption below. Each check compares the leading text of every piece or the item
 * counts.
 */
#include "tables/stacked_tables.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/table_pages.h"

namespace pagewright::tables {
namespace {

using testpages::item;
using testpages::item_pairs;

// Rows of three cells down from `top`, 12 apart; a row "" leaves 12 more.
std::vector<TextItem> rows_of(std::initializer_list<std::initializer_list<const char*>> rows, float top = 600) {
  // Text rows sit 12 apart, so a blank row makes a 24 gap. With most pitches at 12, the median
  // pitch is 12 and the splitter's threshold is 1.5 × 12 = 18, which the 24 gap passes.
  std::vector<TextItem> items;
  float y = top;
  for (const auto& row : rows) {
    float x = 100;
    for (const char* text : row) {
      // An empty cell makes no item but still moves x on by 60, so later cells keep their columns.
      if (*text) items.push_back(item(text, x, y, 30));
      x += 60;
    }
    y -= 12;
  }
  return items;
}

std::vector<std::string> first_words(const std::vector<std::vector<ItemPair>>& pieces) {
  std::vector<std::string> out;
  // The splitter sorts each piece by the pair's first member, so this is the earliest item of the
  // piece in the given order.
  for (const auto& piece : pieces) out.push_back(piece.empty() ? "" : piece.front().second->text);
  return out;
}

TEST(StackedTables, SpaceBeforeASecondHeaderSetsTablesApart) {
  const auto three = rows_of({{"Station", "Mean", "Max"}, {"Upper", "112", "240"}, {"Lower", "87", "195"}, {""},
                              {"Month", "Days", "Gaps"}, {"March", "31", "2"}, {"April", "30", "5"}, {""},
                              {"Keeper", "Rounds", "Hours"}, {"Abel", "14", "52"}, {"Berg", "11", "40"}});
  const auto pieces = split_stacked_tables(item_pairs(three));
  EXPECT_EQ(first_words(pieces), (std::vector<std::string>{"Station", "Month", "Keeper"}));
  // The middle table is three rows of three cells.
  EXPECT_EQ(pieces[1].size(), 9u);
}

TEST(StackedTables, ACaptionBetweenTablesBelongsToNeither) {
  const auto two = rows_of({{"Table 1. Heights", "", ""}, {"Station", "Mean", "Max"}, {"Upper", "112", "240"},
                            {"Lower", "87", "195"}, {"Table 2. Days read", "", ""}, {"Month", "Days", "Gaps"},
                            {"March", "31", "2"}, {"April", "30", "5"}});
  const auto pieces = split_stacked_tables(item_pairs(two));
  // The first caption opens the region and is kept with table 1. Only a caption that follows a row
  // of figures and sits between tables is dropped.
  EXPECT_EQ(first_words(pieces), (std::vector<std::string>{"Table 1. Heights", "Month"}));
  // 10 items for the first caption and table 1, plus 9 for table 2; the second caption's one item
  // goes to neither.
  EXPECT_EQ(pieces[0].size() + pieces[1].size(), 19u);
}

TEST(StackedTables, OneTableStaysWhole) {
  struct Case {
    const char* name;
    std::vector<TextItem> items;
  };
  // Each case misses one condition for a cut: "Female" is a single cell and not a header, the word
  // lists hold no figures, and "no gap" has a pitch of 12, under the 18 threshold.
  const Case cases[] = {
      // A section label after a gap is a row of the table.
      {"section row", rows_of({{"Dose", "Weight", "Change"}, {"0", "5.8", "100"}, {"250", "5.9", "102"}, {""},
                               {"Female", "", ""}, {"0", "5.4", "100"}, {"250", "5.6", "104"}})},
      // Words after a gap over words: groups of a word list.
      {"no figures", rows_of({{"Label", "Words", "Tags"}, {"noun", "dog", "NN"}, {"verb", "barks", "VBZ"}, {""},
                              {"Label", "Words", "Tags"}, {"adjective", "old", "JJ"}, {"adverb", "fast", "RB"}})},
      {"no gap", rows_of({{"Station", "Mean", "Max"}, {"Upper", "112", "240"}, {"Lower", "87", "195"},
                          {"Month", "Days", "Gaps"}, {"March", "31", "2"}, {"April", "30", "5"}})},
  };
  for (const Case& c : cases) EXPECT_EQ(split_stacked_tables(item_pairs(c.items)).size(), 1u) << c.name;
}

TEST(StackedTables, LinesOfTextAroundTheStackAreLeftOut) {
  // The end of a paragraph above the first table, a caption under the last.
  const auto page = rows_of({{"of the stations", "upstream.", ""}, {""},
                             {"Station", "Mean", "Max"}, {"Upper", "112", "240"}, {"Lower", "87", "195"}, {""},
                             {"Month", "Days", "Gaps"}, {"March", "31", "2"}, {"April", "30", "5"}, {""},
                             {"Table", "1: Heights and", "days."}});
  const auto pieces = split_stacked_tables(item_pairs(page));
  EXPECT_EQ(first_words(pieces), (std::vector<std::string>{"Station", "Month"}));
  // The pitches are 24, 12, 12, 24, 12, 12, 24, with a median of 12. The paragraph's two items and
  // the caption's three are dropped, which leaves six rows of three cells.
  EXPECT_EQ(pieces[0].size() + pieces[1].size(), 18u);
}

}  // namespace
}  // namespace pagewright::tables

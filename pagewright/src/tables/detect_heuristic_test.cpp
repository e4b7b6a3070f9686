/*
 * Checks the cell-content predicates, detect_table_in_region and find_table_regions_strict on
 * hand-built pages. add_grid lays texts out as rows and columns of TextItems, and item_pairs hands
 * them to the detectors. CapturedLog catches the log records, so tests can match rejection reasons
 * and counts by their exact text. Expected item indices refer to the order in which items were
 * pushed, so inserting an item shifts every later index.
 */
#include "tables/detect_heuristic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tables/content_tests.h"
#include "tables/grid_counts.h"
#include "testsupport/table_pages.h"

namespace pagewright::tables {
namespace {

using testpages::CapturedLog;
using testpages::item;
using testpages::item_pairs;

// Marks no item as excluded, so every item may shape the grid.
const std::function<bool(size_t)> kNoneExcluded = [](size_t) { return false; };

// A grid of texts: row r at y = top - pitch * r, column c at xs[c].
void add_grid(std::vector<TextItem>& items, const std::vector<std::vector<std::string>>& rows,
              const std::vector<float>& xs, float top, float size = 8, float pitch = 12) {
  // Rows go downward: with top 700 and pitch 12, the kSales rows sit at 700, 688 and so on down to
  // 640.
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[r].size(); ++c) {
      // An empty string adds no item, so that cell stays empty in the detected grid.
      if (rows[r][c].empty()) continue;
      // At six units per character, "Central" spans 42, well inside the 100 between the
      // kFourColumns edges.
      float width = 6.0f * static_cast<float>(rows[r][c].size());
      items.push_back(item(rows[r][c], xs[c], top - pitch * static_cast<float>(r), width, size));
    }
  }
}

// Six rows by four columns, every cell filled: 24 items, made of a header of words, row labels and
// figures.
const std::vector<std::vector<std::string>> kSales = {
    {"Region", "Q1", "Q2", "Q3"},     {"North", "12.5", "13.0", "14.1"}, {"South", "9.5", "9.9", "10.2"},
    {"East", "11.0", "11.4", "12.8"}, {"West", "7.2", "8.1", "8.8"},     {"Central", "10.1", "10.0", "9.7"}};
const std::vector<float> kFourColumns = {100, 200, 300, 400};

TEST(ContentTests, NumericCellsAndTinyNumbers) {
  for (const char* yes : {"12.5", "-3", "1.2.3.4", " +4 "}) EXPECT_TRUE(is_numeric_cell(yes)) << yes;
  for (const char* no : {"+", "12%", "$5", "1 000", ""}) EXPECT_FALSE(is_numeric_cell(no)) << no;
  // Tiny means no value has more than two digits, and the empty list passes.
  EXPECT_TRUE(is_tiny_number(std::vector<std::string>{"12", "7"}));
  EXPECT_TRUE(is_tiny_number(std::vector<std::string>{}));
  EXPECT_FALSE(is_tiny_number(std::vector<std::string>{"12", "123"}));
  // A cell holding only a space is counted and an empty one is not, which gives three here.
  EXPECT_EQ(count_text_cells({{"a", ""}, {" ", "b"}}), 3u);
}

TEST(ContentTests, KeyValueLayouts) {
  CellRows pairs;
  // Ten two-cell rows of labels that end in a colon.
  for (int i = 0; i < 10; ++i) pairs.push_back({i % 2 ? "Date:" : "Name:", "Alice"});
  EXPECT_TRUE(is_key_value_layout(pairs));
  // Padding each row to seven cells with empties turns the layout down.
  for (auto& row : pairs) row.resize(7);
  EXPECT_FALSE(is_key_value_layout(pairs));
  // Upper-case labels without colons pass too, until one of them carries a figure as "COSTS 2"
  // does.
  CellRows caps = {{"NET REVENUE (USD)", "12"}, {"COSTS", "3"}, {"Margin", "9"}};
  EXPECT_TRUE(is_key_value_layout(caps));
  caps[1][0] = "COSTS 2";
  EXPECT_FALSE(is_key_value_layout(caps));
}

TEST(ContentTests, ConsistentColumns) {
  // Builds rows of the given width whose first n cells hold "x".
  auto rows_filling = [](std::vector<size_t> counts, size_t width) {
    CellRows rows;
    for (size_t n : counts) {
      std::vector<std::string> row(width);
      for (size_t c = 0; c < n; ++c) row[c] = "x";
      rows.push_back(row);
    }
    return rows;
  };
  // Three full rows followed by two single cells pass, while two full rows of eight followed by
  // rows of 2, 2 and 1 do not.
  EXPECT_TRUE(has_consistent_columns(rows_filling({3, 3, 3, 1, 1}, 3)));
  EXPECT_FALSE(has_consistent_columns(rows_filling({8, 8, 2, 2, 1}, 8)));
  EXPECT_TRUE(has_consistent_columns(rows_filling({8, 1}, 8)));
  // Section rows of one or two cells between the row groups of a wide grid leave its columns
  // as consistent as they are without them.
  EXPECT_TRUE(has_consistent_columns(rows_filling({11, 1, 8, 8, 8, 8, 2, 11, 11, 11}, 11)));
  // Here the rows between the full ones fill 2, 4, 2, 1 and 5 cells, and the grid fails.
  EXPECT_FALSE(has_consistent_columns(rows_filling({11, 1, 8, 8, 2, 4, 2, 11, 1, 5}, 11)));
}

TEST(ContentTests, TableLikeContent) {
  CellRows words = {{"Name", "Role"}, {"Alice", "engineer"}, {"Bob", "manager"}};
  // The second argument decides for plain words: without it two columns of words are no table, and
  // with it they are.
  EXPECT_FALSE(has_table_content(words, false));
  EXPECT_TRUE(has_table_content(words, true));
  CellRows long_words = {{"Name", "Role"}, {"Alice", "a much longer description of what the role involves each day"}};
  // A cell of long prose fails even with the flag.
  EXPECT_FALSE(has_table_content(long_words, true));
  CellRows three = {{"a", "b", "c"}, {"x", "", ""}};
  // Three columns pass even when the second row fills only one cell; a single row never passes.
  EXPECT_TRUE(has_table_content(three, false));
  EXPECT_FALSE(has_table_content({{"a", "b", "c"}}, false));
  // Dates, quarters, units with figures, bracketed figures and spreads all count as data.
  for (const char* data :
       {"2021-03-04", "12/31/2020", "Q3", "3.3V", "20 mA", "(12)", "\u00B0C to \u00B0F", "0.676 \u00B1 0.074"}) {
    EXPECT_TRUE(has_table_content({{"h", "h"}, {"word", data}}, false)) << data;
  }
  // A lower-case unit after the figure fails, and so does a "±" between words.
  EXPECT_FALSE(has_table_content({{"h", "h"}, {"word", "3.3v"}}, false));
  EXPECT_FALSE(has_table_content({{"h", "h"}, {"word", "mean \u00B1 spread"}}, false));
}

TEST(ContentTests, ParagraphContent) {
  EXPECT_FALSE(is_paragraph_content({{"one", "two"}, {"three", "four"}}));
  // Ten rows of two plain words are not prose yet.
  CellRows hyphen(10, std::vector<std::string>{"plain", "word"});
  EXPECT_FALSE(is_paragraph_content(hyphen));
  // One cell ending in a hyphen makes the grid prose.
  hyphen[3][1] = "re-";
  EXPECT_TRUE(is_paragraph_content(hyphen));
  // Eleven rows that fill only the first of three cells.
  CellRows sparse(11, std::vector<std::string>{"x", "", ""});
  EXPECT_TRUE(is_paragraph_content(sparse));
  // A letter-spaced heading in the first row.
  CellRows spaced = {{"S U M M A R Y", "a"}, {"b", "c"}, {"d", "e"}, {"f", "g"}, {"h", "i"}, {"j", "k"}};
  EXPECT_TRUE(is_paragraph_content(spaced));
  // Letter-spaced names labelling rows of figures are no prose.
  CellRows names = {{"Partner", "Exports"}, {"A u s t r i a", "412"}, {"G e r m a n y", "1,906"}, {"Italy", "733"}};
  EXPECT_FALSE(is_paragraph_content(names));
  // Seventy characters count as a long cell.
  std::string sentence(70, 'a');
  CellRows prose = {{sentence, "b"}, {sentence, "c"}, {"d", "e"}, {"f", "g"}};
  EXPECT_FALSE(is_paragraph_content(prose));  // 2 of 8 long: not above 0.3
  // Now 4 of 10 cells are long, which is 0.4 and above 0.3.
  prose.push_back({sentence, sentence});
  EXPECT_TRUE(is_paragraph_content(prose));
}

TEST(ContentTests, CodeListingsFiguresAndFormulaFragments) {
  // An assignment arrow, with calls spread across the columns.
  EXPECT_TRUE(is_code_listing({{"psi_1", "<-", "readData(path)"}, {"layer", "<-", "newLayer(x)"}}));
  // Code in one column only: a table of functions and what they do.
  EXPECT_FALSE(is_code_listing({{"read_data(path)", "Reads the file"}, {"link(layer)", "Links the layer"}}));
  // Word-only data lacks figures, and "96" and "1,204" end that.
  EXPECT_TRUE(lacks_figures({{"Area", "Miles"}, {"North", "many"}, {"South", "few"}}));
  EXPECT_FALSE(lacks_figures({{"Area", "Miles"}, {"North", "96"}, {"South", "1,204"}}));
  // Indices, operators and letter fragments are fragments, but words, pure figures and repeated
  // labels beside figures are not.
  EXPECT_TRUE(is_formula_fragments({{"i=1", "n", "k\u22651"}, {"", "t 2", "s"}}));
  EXPECT_FALSE(is_formula_fragments({{"Student", "Math"}, {"Ann", "A"}, {"Bob", "B"}}));
  EXPECT_FALSE(is_formula_fragments({{"12", "7"}, {"3", "1"}}));
  EXPECT_FALSE(is_formula_fragments({{"Row", "12"}, {"Row", "7"}, {"Mon", "3"}}));
  // The argument lists of a formula's factors.
  EXPECT_TRUE(is_formula_fragments({{"P,H,w,t,,LC, Li", "P,H,w,t,,LC, Li, lti"}, {"P,H,,LC, Li", ", lti"}}));
  // Tags of a tagset are no arguments.
  EXPECT_FALSE(is_formula_fragments({{"NN", "JJ"}, {"CD", "DT"}, {"VBD", "VBN"}}));
}

// Words of justified lines that line up, an algorithm's numbered lines: no cells of a table.
TEST(ContentTests, RunningProseAndNumberedListings) {
  // Four lines of six words each, split wherever the gaps line up.
  const CellRows justified = {{"In", "the", "multiple-disk", "case,", "we", "have"},
                              {"interleaving", "results", "in", "lower", "system", "delay"},
                              {"in", "a", "video", "server", "using", "round-robin"},
                              {"addition,", "the", "use", "of", "periodic", "interleaving"}};
  EXPECT_TRUE(is_running_prose(justified));
  // Labels hold glue words too, but a table of them holds figures.
  EXPECT_FALSE(is_running_prose({{"Projections of the edition of 2017", "49,644", "49,825"},
                                 {"Projections of the edition of 2018", "49,470", "49,623"},
                                 {"Share of the pupils in the schools", "12.5", "13.1"}}));
  // A table of words without glue: the tags of a tagset.
  EXPECT_FALSE(is_running_prose({{"Tag", "Meaning", "Example"}, {"NN", "noun, singular", "dog"},
                                 {"VBD", "verb, past tense", "took"}, {"JJ", "adjective", "green"}}));
  // Numbered lines ending in a colon, holding arrows and loop keywords.
  EXPECT_TRUE(is_pseudo_code_listing({{"1:", "S ← empty set"}, {"2:", "while |S| < k do"},
                                   {"3: 4:", "v ← top node add v to S"}, {"5:", "end while"}}));
  // Numbered rows of a table carry no colon: a register of structures.
  EXPECT_FALSE(is_pseudo_code_listing({{"1", "Steel girder"}, {"2", "Concrete slab"}, {"3", "Timber deck"}}));
  EXPECT_FALSE(is_pseudo_code_listing({{"1:", "a"}, {"2:", "b"}}));  // too short to tell
  // An algorithm without numbers, its keywords torn into cells.
  EXPECT_TRUE(is_pseudo_code_listing({{"for epochs", "do"}, {"for all i ∈ {1 … T}", "do"},
                                      {"t ← 0", ""}, {"end for", ""}, {"end for", ""}}));
  // A box of the algorithm and the sentence under it: most of its rows are statements.
  EXPECT_TRUE(is_pseudo_code_listing({{"Require: S, k", "▷ the seed set"}, {"1: i ← 0", "▷ seeds taken"},
                                      {"2: while i < k do", ""}, {"3: i ← i + 1", ""},
                                      {"The share falls as the threshold grows", "For each threshold we"}}));
  // Displayed formulas numbered at the margin; a table whose last column is figures is none.
  EXPECT_TRUE(is_numbered_formulas({{"L =", "12 m,", "", "(23)"}, {"h =", "0.3 m,", "", "(24)"},
                                    {"c₀ =", "g h tanh kh,", "", "(26)"}, {"T₀ =", "2L/c₀,", "", "(27)"}}));
  EXPECT_TRUE(is_numbered_formulas({{"2", "(1)"}, {"=", "p = p, k"}, {"x", "(2)"}}));
  EXPECT_FALSE(is_numbered_formulas({{"Model", "R²", "(1)"}, {"Base", "0.41", "(12)"}, {"Full", "0.57", "(4)"}}));
  EXPECT_FALSE(is_numbered_formulas({{"Run", "Depth", "(m)"}, {"A1", "0.12", "0.54"}, {"A2", "0.18", "0.66"}}));
  // Two authors' addresses side by side repeat each other; a table of figures does not.
  EXPECT_TRUE(repeats_lines_side_by_side({{"Jan Antons", "Robert Schleicher"},
                                          {"Quality and Usability Lab", "Quality and Usability Lab"},
                                          {"TU Berlin", "TU Berlin"},
                                          {"10587 Berlin, Germany", "10587 Berlin, Germany"}}));
  EXPECT_FALSE(repeats_lines_side_by_side({{"Feature", "Ours", "Theirs"}, {"Sparse input", "yes", "yes"},
                                           {"Online", "yes", "no"}, {"Cost", "0.5", "0.5"}}));
  // Addresses of sites hold slashes, not comments.
  EXPECT_FALSE(is_pseudo_code_listing({{"Survey", "https://example.org/a"}, {"Archive", "https://example.org/b"},
                                       {"Mirror", "ftp://example.org/c"}}));
  // A bracketed range of figures is a figure cell, but volume and pages followed by a word are
  // not.
  EXPECT_TRUE(is_figure_cell("(95.1–96.0)"));
  EXPECT_FALSE(is_figure_cell("30(4):479–511 Linguistics"));
}

TEST(RegionValidation, CellTextJoinsFragments) {
  struct Case {
    std::vector<TextItem> items;
    const char* text;
  };
  // A hyphen at a line's end joins the next line's word directly, brackets join without a space
  // and separate words get one. An item 4 above "12" and smaller joins as "12a", one only 0.5
  // above keeps the space, and an item that is one space adds no second space.
  const Case cases[] = {
      {{item("co-", 0, 500, 10), item("operate", 0, 490, 10)}, "co-operate"},
      {{item("(", 0, 500, 10), item("a)", 0, 500, 10)}, "(a)"},
      {{item("Total", 0, 500, 10), item("sales", 0, 500, 10)}, "Total sales"},
      {{item("12", 0, 500, 10, 10), item("a", 0, 504, 3, 6)}, "12a"},
      {{item("12", 0, 500, 10, 10), item("a", 0, 500.5f, 3, 6)}, "12 a"},
      {{item("x", 0, 500, 10), item(" ", 0, 500, 10), item("y", 0, 500, 10)}, "x y"},
  };
  for (const auto& c : cases) {
    std::vector<const TextItem*> refs;
    // Every fragment has x 0, so only y, size and text tell them apart.
    for (const auto& i : c.items) refs.push_back(&i);
    EXPECT_EQ(join_cell_text(refs), c.text);
  }
}

TEST(RegionValidation, RowsClusterAgainstTheRunningMean) {
  std::vector<TextItem> items = {item("a", 0, 700, 5), item("b", 0, 688, 5), item("c", 0, 676, 5),
                                 item("d", 0, 671, 5)};
  // Of rows 700, 688, 676 and 671, the first three sit 12 apart and stay separate, while 671 lies
  // 5 from 676 and joins it.
  std::vector<float> rows = cluster_rows(item_pairs(items));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], 700);
  // The joined row's position is the mean of its members: (676 + 671) / 2 = 673.5.
  EXPECT_EQ(rows[2], 673.5f);
}

TEST(RegionValidation, AcceptsAnAlignedGrid) {
  std::vector<TextItem> items;
  add_grid(items, kSales, kFourColumns, 700);
  CapturedLog log;
  auto table = detect_table_in_region(item_pairs(items), false, kNoneExcluded);
  ASSERT_TRUE(table) << log.text();
  // The log reports columns, rows and items before validation, and then the accepted size.
  EXPECT_TRUE(log.contains("  detect_table_in_region: 4 cols, 6 rows, 24 items"));
  EXPECT_TRUE(log.contains("table detected: 6 rows x 4 cols, 24 items"));
  EXPECT_EQ(table->cells, kSales);
  // Column positions equal the left edges given to add_grid.
  EXPECT_EQ(table->column_positions, kFourColumns);
  // The first row position is the top row's y, 700.
  EXPECT_EQ(table->row_positions.front(), 700);
  EXPECT_EQ(table->item_indices.size(), 24u);
  EXPECT_FALSE(table->is_index);
}

TEST(RegionValidation, CaptionRowsAboveTheGridAreDropped) {
  // A caption 30 above the first row, 150 wide across the columns.
  std::vector<TextItem> items = {item("Table 3: Sales by region", 100, 730, 150)};
  add_grid(items, kSales, kFourColumns, 700);
  auto table = detect_table_in_region(item_pairs(items), false, kNoneExcluded);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->cells, kSales);
  EXPECT_EQ(table->row_positions.size(), 6u);
  // Index 0 is the caption, and it appears in neither the cells nor item_indices.
  EXPECT_EQ(std::count(table->item_indices.begin(), table->item_indices.end(), 0u), 0);
  EXPECT_EQ(table->item_indices.size(), 24u);
}

// The repeated-text test of the title rows sits under "k != 1": a row of one non-empty cell
// cannot repeat a text, so such a row is decided by its fill alone.
TEST(RegionValidation, RepeatedHeadingAboveDataRowsIsATitle) {
  std::vector<std::vector<std::string>> body(kSales.begin() + 1, kSales.end());
  for (const char* second : {"Sales", "Costs"}) {
    std::vector<TextItem> items;
    // A title row 30 above the body, with "Sales" over column 1 and either "Sales" again or
    // "Costs" over column 2.
    add_grid(items, {{"", "Sales", second, ""}}, kFourColumns, 730);
    add_grid(items, body, kFourColumns, 700);
    auto table = detect_table_in_region(item_pairs(items), false, kNoneExcluded);
    ASSERT_TRUE(table) << second;
    // The repeated text marks the row as a title, which is dropped, leaving "North" first; with
    // "Costs" the row stays as a header whose first cell is empty.
    bool repeated = std::string(second) == "Sales";
    EXPECT_EQ(table->cells.size(), repeated ? 5u : 6u) << second;
    EXPECT_EQ(table->cells.front()[0], repeated ? "North" : "") << second;
  }
  // A header naming a run of its columns again, for a second group of them, heads the table.
  const std::vector<float> six = {100, 200, 300, 400, 500, 600};
  using Heading = std::vector<std::string>;
  // The heading is kept only when Czech and Greek come back in the same order after Hindi; a
  // different second run, or one name four times, drops it.
  for (auto [heading, kept] : {std::pair{Heading{"Lang", "Czech", "Greek", "Hindi", "Czech", "Greek"}, true},
                               {Heading{"Lang", "Czech", "Greek", "Hindi", "Czech", "Hindi"}, false},
                               {Heading{"Lang", "Czech", "Czech", "Czech", "Czech", "Hindi"}, false}}) {
    std::vector<TextItem> items;
    add_grid(items, {heading}, six, 730);
    // Data rows start at 718, 12 below the heading.
    add_grid(items, {{"LAS", "81.2", "84.1", "79.6", "77.0", "83.7"}, {"UAS", "72.4", "80.3", "74.8", "70.1", "79.9"},
                     {"Avg", "76.9", "81.9", "76.5", "73.0", "81.2"}}, six, 718);
    auto table = detect_table_in_region(item_pairs(items), false, kNoneExcluded);
    ASSERT_TRUE(table) << heading[5];
    EXPECT_EQ(table->cells.front().front(), kept ? "Lang" : "LAS") << heading[2] << heading[5];
  }
  std::vector<TextItem> lone;
  add_grid(lone, {{"", "Sales", "", ""}}, kFourColumns, 730);
  // A lone "Sales" over four columns is dropped, so the body's five rows remain.
  add_grid(lone, body, kFourColumns, 700);
  auto table = detect_table_in_region(item_pairs(lone), false, kNoneExcluded);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->cells.size(), 5u);
}

TEST(RegionValidation, ExcludedItemsArePlacedButDoNotShapeTheGrid) {
  std::vector<TextItem> items;
  add_grid(items, kSales, kFourColumns, 700);
  items.push_back(item("a", 225, 692, 3, 5));  // a raised note marker after «12.5»
  size_t marker = items.size() - 1;
  // Only the marker is excluded, yet it joins the cell of «12.5» (which ends at 224) and counts
  // among the table's 25 items.
  auto table = detect_table_in_region(item_pairs(items), false, [&](size_t i) { return i == marker; });
  ASSERT_TRUE(table);
  EXPECT_EQ(table->cells[1][1], "12.5a");
  EXPECT_EQ(table->item_indices.size(), 25u);

  // Two items, both excluded by the predicate below.
  std::vector<TextItem> all_excluded = {item("a", 100, 700, 5), item("b", 200, 700, 5)};
  CapturedLog log;
  EXPECT_FALSE(detect_table_in_region(item_pairs(all_excluded), false, [](size_t) { return true; }));
  // Nothing at all is logged when every item is excluded.
  EXPECT_TRUE(log.records().empty());
}

TEST(RegionValidation, NamedRejections) {
  struct Case {
    const char* name;
    std::vector<TextItem> items;
    bool body_font;
    const char* record;
  };
  std::vector<Case> cases;
  {
    std::vector<TextItem> one_column;
    // A single column of three rows.
    add_grid(one_column, {{"a"}, {"b"}, {"c"}}, {100}, 700);
    cases.push_back({"one column", one_column, false, "  detect_table_in_region: rejected 1 cols (need 2..25)"});
  }
  {
    std::vector<TextItem> one_row;
    add_grid(one_row, {{"a", "1", "2"}}, {100, 200, 300}, 700);
    // The second row sits 3 below the first, so the two merge into one row.
    add_grid(one_row, {{"b", "3", "4"}}, {100, 200, 300}, 697);
    cases.push_back({"one row", one_row, false, "  detect_table_in_region: rejected 1 rows (need 2+)"});
  }
  {
    std::vector<TextItem> tiny;
    // Four cells of one- and two-digit numbers with body font off.
    add_grid(tiny, {{"12", "7"}, {"12", "7"}}, {100, 200}, 700);
    cases.push_back({"tiny", tiny, false, "  validation 0 fail: tiny all-numeric fragment (4 cells)"});
  }
  {
    // Twelve rows, where only the first two fill the first column.
    std::vector<std::vector<std::string>> rows(12, std::vector<std::string>{"", "12", "34"});
    rows[0][0] = "Name";
    rows[1][0] = "Other";
    std::vector<TextItem> sparse_first;
    add_grid(sparse_first, rows, {100, 200, 300}, 700);
    cases.push_back({"first column", sparse_first, false, "  validation 1 fail: 2/12 rows have first col"});
  }
  {
    std::vector<std::vector<std::string>> rows(10, std::vector<std::string>{"Name:", "Alice"});
    std::vector<TextItem> key_value;
    add_grid(key_value, rows, {100, 200}, 700);
    cases.push_back({"key-value", key_value, false, "  validation 5 fail: key-value layout"});
  }
  {
    std::vector<TextItem> words;
    add_grid(words, {{"Name", "Role"}, {"Alice", "engineer"}, {"Bob", "manager"}, {"Carl", "designer"}}, {100, 200},
             700);
    cases.push_back({"words", words, false, "  validation 7 fail: no table-like content"});
  }
  {
    std::vector<TextItem> leaders;
    // Dot leaders followed by page numbers inside the cells.
    add_grid(leaders, {{"Intro ... 1", "Scope ... 2", "x"}, {"Terms ... 3", "Design ... 4", "y"}, {"a", "b", "c"}},
             {100, 200, 300}, 700);
    cases.push_back({"leaders", leaders, false, "  validation 9 fail: inline-leader index"});
  }
  {
    std::vector<TextItem> listing;
    add_grid(listing,
             {{"psi_1", "<-", "readData(path)"}, {"layer", "<-", "newLayer(entities)"},
              {"result", "<-", "link(layer, psi_1)"}, {"total", "<-", "sum(result)"}},
             {100, 200, 300}, 700);
    cases.push_back({"code", listing, false, "  validation 10 fail: code listing"});
  }
  {
    // Aligned words in a typewriter face, without figures: an assembly listing.
    std::vector<TextItem> typed;
    add_grid(typed,
             {{"loop:", "ldr", "r3, [r0]"}, {"", "cmp", "r3, r4"}, {"", "beq", "done"}, {"skip:", "mov", "r5, r4"},
              {"done:", "bx", "lr"}},
             {100, 200, 300}, 700);
    // Every item is set in a monospace face.
    for (TextItem& t : typed) t.monospace = true;
    cases.push_back({"typewriter words", typed, false, "  validation 11 fail: typewriter text without figures"});
  }
  {
    // Justified lines whose word gaps happen to line up, between lines set as one run.
    std::vector<TextItem> justified;
    const std::vector<std::string> words[] = {{"Subbiah,", "Jared", "Kaplan,", "Arvind"},
                                              {"Askell,", "Sandhini", "Agarwal,", "Ariel"},
                                              {"Mateusz", "Litwin,", "Scott", "Gray,"}};
    // Lines of four words at 700, 676 and 652, each followed 12 lower by one long item starting at
    // column 100.
    for (int k = 0; k < 3; ++k) {
      add_grid(justified, {words[k]}, kFourColumns, 700 - 24.0f * static_cast<float>(k));
      add_grid(justified, {{"Neelakantan, Pranav Shyam, Girish Sastry, Amanda"}}, {100},
               688 - 24.0f * static_cast<float>(k));
    }
    cases.push_back({"justified", justified, false, "  validation 12 fail: running text across the columns (2 of 5 rows)"});
  }
  {
    // A justified paragraph set word by word whose words line up in every line.
    std::vector<TextItem> words;
    add_grid(words,
             {{"In", "the", "multiple-disk", "case,"}, {"interleaving", "results", "in", "lower"},
              {"in", "a", "video", "server"}, {"addition,", "the", "use", "of"}, {"operations", "such", "as", "the"}},
             kFourColumns, 700);
    cases.push_back({"sentences", words, false, "  validation 14 fail: sentences cut into cells"});
  }
  {
    // An algorithm's numbered lines beside their comments.
    std::vector<TextItem> algorithm;
    // Gets the same rejection as the arrow listing above.
    add_grid(algorithm,
             {{"1:", "S \u2190 empty set", "the seeds 1"}, {"2:", "i \u2190 0", "seeds chosen 2"},
              {"3:", "v \u2190 top node", "by degree 3"}, {"4:", "S \u2190 S + v", "kept 4"}},
             {100, 200, 300}, 700);
    cases.push_back({"algorithm", algorithm, false, "  validation 10 fail: code listing"});
  }
  {
    // Two lines of a reference whose words happen to line up.
    std::vector<TextItem> reference;
    // Two rows of words across two columns, with no figures.
    add_grid(reference, {{"Daniel M. Bikel.", "2004. Intricacies of the parsing model."},
                         {"Computational", "Linguistics, 30(4):479\u2013511."}},
             {100, 200}, 700);
    cases.push_back({"reference", reference, false, "  validation 15 fail: two rows without figures"});
  }
  for (const auto& c : cases) {
    CapturedLog log;
    // Every case is rejected, and its record must appear in the log.
    EXPECT_FALSE(detect_table_in_region(item_pairs(c.items), c.body_font, kNoneExcluded)) << c.name;
    EXPECT_TRUE(log.contains(c.record, "pagewright::tables::detect_heuristic")) << c.name << "\n" << log.text();
  }
}

TEST(RegionValidation, NoteUnderTheGridGoesBackToTheText) {
  std::vector<TextItem> items;
  add_grid(items, kSales, kFourColumns, 700);
  // A note at 628, 12 below the last row, spanning 290 from the first column.
  items.push_back(item("Note: sales in millions of euros for each region", 100, 628, 290, 8));
  auto table = detect_table_in_region(item_pairs(items), false, kNoneExcluded);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->cells, kSales);
  EXPECT_EQ(table->item_indices.size(), 24u);
  // The note, pushed last, stays out of the table.
  EXPECT_EQ(std::count(table->item_indices.begin(), table->item_indices.end(), items.size() - 1), 0);
}

TEST(RegionValidation, CentredHeadingsOverFlushRightFigures) {
  // The headings start 55 units left of their figures: too far for the figures' columns by
  // left edge, yet wholly between the text of the columns beside them.
  std::vector<TextItem> items = {item("Partner", 75, 700, 42), item("Exports", 326, 700, 43),
                                 item("Imports", 454, 700, 44)};
  // Data rows sit 13 apart from 687, with their figures starting at 381 and 509.
  const char* rows[][3] = {{"Austria", "412", "388"}, {"Germany", "1,906", "2,240"}, {"Belgium", "733", "1,012"}};
  for (int r = 0; r < 3; ++r) {
    const float y = 687 - 13.0f * static_cast<float>(r);
    items.push_back(item(rows[r][0], 75, y, 45));
    items.push_back(item(rows[r][1], 381, y, 28));
    items.push_back(item(rows[r][2], 509, y, 28));
  }
  // Run with body font on.
  auto table = detect_table_in_region(item_pairs(items), true, kNoneExcluded);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->cells.front(), (std::vector<std::string>{"Partner", "Exports", "Imports"}));
  // Three headings and nine cells, so all 12 items are placed.
  EXPECT_EQ(table->item_indices.size(), 12u);
}

TEST(RegionValidation, TypewrittenFiguresAreATable) {
  std::vector<TextItem> typed;
  add_grid(typed, kSales, kFourColumns, 700);
  // Monospace text that carries figures is accepted, unlike the assembly listing among the
  // rejections.
  for (TextItem& t : typed) t.monospace = true;
  auto table = detect_table_in_region(item_pairs(typed), true, kNoneExcluded);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->cells, kSales);
}

// A title row is dropped with the stray items near it, but an item placed in a kept row stays
// the table's even when it lies near the title: its text is in the cells.
TEST(RegionValidation, ItemsOfKeptRowsNearADroppedTitleStay) {
  std::vector<TextItem> items = {item("0", 100, 712, 6, 8)};  // an axis label 12 above the grid
  // The header is at 700 and the rows at 688 and 676; the "0" sits 12 above the header.
  add_grid(items, {{"Jan", "Feb", "Mar", "Apr"}, {"8", "9", "14", "21"}, {"7", "10", "15", "23"}}, kFourColumns, 700);
  auto table = detect_table_in_region(item_pairs(items), false, kNoneExcluded);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->cells.front(), (std::vector<std::string>{"Jan", "Feb", "Mar", "Apr"}));
  EXPECT_EQ(table->item_indices.size(), 12u);
  // Index 0, the axis label, is left out.
  EXPECT_EQ(std::count(table->item_indices.begin(), table->item_indices.end(), 0u), 0);
}

TEST(RegionValidation, BodyFontSkipsTheTinyFragmentTest) {
  std::vector<TextItem> tiny;
  add_grid(tiny, {{"12", "7"}, {"12", "7"}}, {100, 200}, 700);
  // The grid that the "tiny" case rejects passes once body font is on.
  EXPECT_TRUE(detect_table_in_region(item_pairs(tiny), true, kNoneExcluded));
}

TEST(RegionValidation, AlignmentThresholdDependsOnThePass) {
  // 69 items on three column centres, 31 excluded items between them: share 0.69.
  std::vector<TextItem> items;
  for (int r = 0; r < 12; ++r) {
    // 36 items on the three columns over 12 rows.
    for (float x : {100.0f, 200.0f, 300.0f}) items.push_back(item("7", x, 700 - 12.0f * static_cast<float>(r), 6));
  }
  for (int k = 0; k < 33; ++k) {
    // 33 more items on the same column positions over the first 11 rows, for 69 aligned items in
    // all.
    items.push_back(item("8", 100 + 100.0f * static_cast<float>(k % 3), 700 - 12.0f * static_cast<float>(k % 11), 6));
  }
  size_t aligned = items.size();
  // 31 excluded items at x 150, between the first two columns, so the aligned share is 69 of 100.
  for (int k = 0; k < 31; ++k) items.push_back(item("x", 150, 700, 6));
  auto excluded = [&](size_t i) { return i >= aligned; };
  CapturedLog log;
  // With body font on, the threshold is 0.70, so the region is turned down.
  detect_table_in_region(item_pairs(items), true, excluded);
  EXPECT_TRUE(log.contains("  detect_table_in_region: rejected alignment 0.69 < 0.70 (3 cols, 12 rows)")) << log.text();
  log.clear();
  // With body font off, the same share passes the alignment test.
  detect_table_in_region(item_pairs(items), false, excluded);
  EXPECT_FALSE(log.contains("rejected alignment"));
}

TEST(RegionValidation, MoreThan200RowsAreRejectedSilently) {
  auto rows_of = [](size_t n) {
    std::vector<std::vector<std::string>> rows(n, std::vector<std::string>{"Row", "12"});
    std::vector<TextItem> items;
    // Starting at 3000 with pitch 12 keeps even 201 rows at positive y, the last one at 600.
    add_grid(items, rows, {100, 200}, 3000);
    return items;
  };
  EXPECT_TRUE(detect_table_in_region(item_pairs(rows_of(200)), false, kNoneExcluded));
  CapturedLog log;
  EXPECT_FALSE(detect_table_in_region(item_pairs(rows_of(201)), false, kNoneExcluded));
  // 201 rows leaves no validation or detection record.
  EXPECT_FALSE(log.contains("validation"));
  EXPECT_FALSE(log.contains("table detected"));
}

TEST(FindTableRegionsStrict, FewItemsGiveNothingAndLogNothing) {
  std::vector<TextItem> items;
  // Five items over three rows give no tables and no log records.
  add_grid(items, {{"a", "1"}, {"b", "2"}, {"c", ""}}, {100, 200}, 700);
  CapturedLog log;
  EXPECT_TRUE(find_table_regions_strict(items, 10, false, 500).empty());
  EXPECT_TRUE(log.records().empty());
}

TEST(FindTableRegionsStrict, SmallFontTableGainsItsLargerHeader) {
  std::vector<TextItem> items;
  // Body rows in size 8 from 600 down, a size-10 header at 614 and a line of size-10 text at 700.
  add_grid(items, {kSales.begin() + 1, kSales.end()}, kFourColumns, 600, 8);
  add_grid(items, {kSales[0]}, kFourColumns, 614, 10);
  items.push_back(item("Some running text of the page above the table", 100, 700, 300, 10));
  CapturedLog log;
  auto tables = find_table_regions_strict(items, 10, false, 500);
  ASSERT_EQ(tables.size(), 1u) << log.text();
  EXPECT_EQ(tables[0].cells, kSales);
  // The header, 14 above the body, heads the table.
  EXPECT_EQ(tables[0].row_positions.front(), 614);
  std::vector<size_t> all(24);
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  // Items 0 to 23 are the grid, and the running text, index 24, is left out.
  EXPECT_EQ(tables[0].item_indices, all);
  // The header's items were taken by the small-font table, so the body-font pass sees too few.
  EXPECT_TRUE(log.contains("body-font pass: 1 candidates (base=10.0, range=8.5..10.5)")) << log.text();
  EXPECT_TRUE(log.contains("  heuristic table: 6x4, 24 item indices"));
}

TEST(FindTableRegionsStrict, BodyFontTablesAndTheSkipSwitch) {
  std::vector<TextItem> items;
  add_grid(items, kSales, kFourColumns, 600, 10);
  CapturedLog log;
  auto tables = find_table_regions_strict(items, 10, false, 500);
  ASSERT_EQ(tables.size(), 1u) << log.text();
  EXPECT_EQ(tables[0].cells, kSales);
  EXPECT_TRUE(log.contains("body-font: 1 strict regions found"));
  // The region spans 605 down to 535, which is 5 beyond the top row at 600 and the bottom row at
  // 540.
  EXPECT_TRUE(log.contains("  region y=535..605: 24 items of 24 candidates")) << log.text();
  // Passing true as the third argument leaves these size-10 items untabled.
  EXPECT_TRUE(find_table_regions_strict(items, 10, true, 500).empty());
}

TEST(FindTableRegionsStrict, IndicesReferToTheCallersFragments) {
  std::vector<TextItem> items;
  add_grid(items, kSales, kFourColumns, 600, 10);
  // «North» arrives as two touching fragments, and a stray item sits at NaN.
  items[4] = item("Nor", 100, 588, 18, 10);
  items.insert(items.begin() + 5, item("th", 118, 588, 12, 10));
  // Inserting at the front shifts every grid item's index by one.
  items.insert(items.begin(), item("lost", std::numeric_limits<float>::quiet_NaN(), 588, 10, 10));
  auto tables = find_table_regions_strict(items, 10, false, 500);
  ASSERT_EQ(tables.size(), 1u);
  // The two touching fragments join without a space.
  EXPECT_EQ(tables[0].cells[1][0], "North");
  std::vector<size_t> expected(25);
  // 25 indices: one per cell plus the second fragment of North, and none for the NaN item at index
  // 0.
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = i + 1;
  EXPECT_EQ(tables[0].item_indices, expected);
}

TEST(FindTableRegionsStrict, StruckThroughTextIsNeverACandidate) {
  std::vector<TextItem> items;
  add_grid(items, kSales, kFourColumns, 600, 10);
  // The full kSales grid with every item struck through.
  for (auto& i : items) i.strikethrough = true;
  EXPECT_TRUE(find_table_regions_strict(items, 10, false, 500).empty());
}

}  // namespace
}  // namespace pagewright::tables

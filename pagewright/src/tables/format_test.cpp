#include "tables/format.h"

#include <gtest/gtest.h>

#include "tables/cell_text.h"

namespace pagewright::tables {
namespace {

std::string md(CellRows cells, bool is_index = false) {
  DetectedTable table;
  table.cells = std::move(cells);
  table.is_index = is_index;
  return table_to_markdown(table);
}

TEST(TableToMarkdown, EmptyTablesPrintNothing) {
  EXPECT_EQ(md({}), "");
  EXPECT_EQ(md({}, true), "");
  EXPECT_EQ(md({{}, {"a", "b"}}), "");
  EXPECT_EQ(md({{}, {"a", "b"}}, true), "");
  // Blank rows and notes alone: the notes are discarded with the table.
  EXPECT_EQ(md({{" ", ""}, {"Note: estimated", ""}, {"(1)", "x"}}), "");
}

TEST(TableToMarkdown, HeaderSeparatorAndRowsVerbatim) {
  EXPECT_EQ(md({{"Name", "Age"}, {"Bob", "42"}}), "|Name|Age|\n|---|---|\n|Bob|42|\n");
  EXPECT_EQ(md({{" Only ", "row "}}), "|Only|row|\n|---|---|\n");
  // Empty header cells keep their separator.
  EXPECT_EQ(md({{"", "Q1", "Q2"}, {"a", "1", ""}}), "||Q1|Q2|\n|---|---|---|\n|a|1||\n");
}

TEST(TableToMarkdown, ABarInACellStaysInItsCell) {
  // Unescaped, the bar of "P(H|C)" would end the cell and push the rest into the next column;
  // a backslash at a cell's end would escape the bar that closes the cell.
  EXPECT_EQ(md({{"Level", "Estimate"}, {"1", "P(H|C)"}, {"2", "a \\"}}),
            "|Level|Estimate|\n|---|---|\n|1|P(H\\|C)|\n|2|a \\ |\n");
}

TEST(TableToMarkdown, NotesGoBelowTheTable) {
  EXPECT_EQ(md({{"Name", "Age"}, {"Bob", "42"}, {"Note: estimated", ""}}),
            "|Name|Age|\n|---|---|\n|Bob|42|\n\nNote: estimated\n");
  EXPECT_EQ(md({{"Name", "Age"}, {"(1)", "Estimated"}, {"12) Source", " census "}, {"NOTES: x", ""}, {"()", "y"}}),
            "|Name|Age|\n|---|---|\n\n(1) Estimated\n12) Source census\nNOTES: x\n() y\n");
  // A star's note alone on its row; a starred label with figures is a row.
  EXPECT_EQ(md({{"Item", "2011", "2012"}, {"TARP", "37", "*"}, {"Other", "612", "685"}, {"* $500 million or less.", "", ""}}),
            "|Item|2011|2012|\n|---|---|---|\n|TARP|37|\\*|\n|Other|612|685|\n\n\\* $500 million or less.\n");
  EXPECT_EQ(md({{"Item", "2011", "2012"}, {"TARP", "37", "28"}, {"* Adjusted", "1", "2"}}),
            "|Item|2011|2012|\n|---|---|---|\n|TARP|37|28|\n|\\* Adjusted|1|2|\n");
  // «a)» is no note marker, and a note needs its marker in the first cell (this one
  // continues the row above).
  EXPECT_EQ(md({{"Name", "Age"}, {"a)", "Estimated"}, {"", "Note: x"}}),
            "|Name|Age|\n|---|---|\n|a)|Estimated Note: x|\n");
}

TEST(TableToMarkdown, ContinuationRowsFoldIntoTheRowAbove) {
  // The second row is never merged into the first.
  EXPECT_EQ(md({{"Item", "Detail"}, {"", "more words here"}}), "|Item|Detail|\n|---|---|\n||more words here|\n");
  EXPECT_EQ(md({{"Item", "Detail", "Cost"},
                {"Pump", "Cast iron", "Low"},
                {"Valve", "Brass body", "High"},
                {"", "with a long stem", ""}}),
            "|Item|Detail|Cost|\n|---|---|---|\n|Pump|Cast iron|Low|\n|Valve|Brass body with a long stem|High|\n");
  // Short numbers in an otherwise empty-first row are a row of their own.
  EXPECT_EQ(md({{"Item", "2019", "2020"}, {"Pumps", "10", "12"}, {"Valves", "7", "9"}, {"", "17", "21"}}),
            "|Item|2019|2020|\n|---|---|---|\n|Pumps|10|12|\n|Valves|7|9|\n||17|21|\n");
}

TEST(TableToMarkdown, SectionRowsStayRows) {
  CellRows base = {{"Topic", "Text"}, {"A", "first entry"}, {"B", "second entry"}};
  CellRows section = base;
  section.push_back({"", "2.1 Methods"});
  EXPECT_EQ(md(section), "|Topic|Text|\n|---|---|\n|A|first entry|\n|B|second entry|\n||2.1 Methods|\n");
  CellRows prose = base;
  prose.push_back({"", "Revenue growth"});
  EXPECT_EQ(md(prose), "|Topic|Text|\n|---|---|\n|A|first entry|\n|B|second entry Revenue growth|\n");
}

TEST(TableToMarkdown, SectionRowsBetweenRowsOfFiguresStayRows) {
  const std::vector<std::string> header = {"Measure", "Basque", "Danish", "Greek"};
  const std::vector<std::string> figures = {"Recall", "72.40", "80.31", "79.90"};
  const std::vector<std::string> labelled = {"Recall", "fair", "good", "good"};
  // Text under a figure is a section row of its own; under text it goes on with that text.
  EXPECT_EQ(md({header, figures, figures, {"", "", "Test set", ""}, figures}),
            "|Measure|Basque|Danish|Greek|\n|---|---|---|---|\n|Recall|72.40|80.31|79.90|\n"
            "|Recall|72.40|80.31|79.90|\n|||Test set||\n|Recall|72.40|80.31|79.90|\n");
  EXPECT_EQ(md({header, labelled, labelled, {"", "", "at least", ""}}),
            "|Measure|Basque|Danish|Greek|\n|---|---|---|---|\n|Recall|fair|good|good|\n"
            "|Recall|fair|good at least|good|\n");
}

TEST(TableToMarkdown, LowercaseStartMergesOnlyAfterAConnector) {
  CellRows rows = {{"Name", "Role", "Team", "Site", "Start"},
                   {"Ann", "Lead", "Core", "Oslo", "2019"},
                   {"Bob, Carl and", "Staff Member", "", "", ""},
                   {"dave", "staff aide", "", "", ""}};
  EXPECT_EQ(md(rows),
            "|Name|Role|Team|Site|Start|\n|---|---|---|---|---|\n|Ann|Lead|Core|Oslo|2019|\n"
            "|Bob, Carl and dave|Staff Member staff aide||||\n");
  rows[2][0] = "Bob, Carl";
  EXPECT_EQ(md(rows),
            "|Name|Role|Team|Site|Start|\n|---|---|---|---|---|\n|Ann|Lead|Core|Oslo|2019|\n"
            "|Bob, Carl|Staff Member||||\n|dave|staff aide||||\n");
}

TEST(TableToMarkdown, FewerCellsThanTheRowAboveMerge) {
  CellRows rows = {{"Name", "Role", "Team", "Site", "Start"},
                   {"Ann", "Lead", "Core", "Oslo", "2019"},
                   {"Bob", "Staff", "Edge", "Rome", "2020"},
                   {"junior", "", "", "", "since May 2021"}};
  EXPECT_EQ(md(rows),
            "|Name|Role|Team|Site|Start|\n|---|---|---|---|---|\n|Ann|Lead|Core|Oslo|2019|\n"
            "|Bob junior|Staff|Edge|Rome|2020 since May 2021|\n");
  // A capitalised lone label under a wide header starts a row of its own.
  rows[3] = {"Operating costs", "", "", "", ""};
  EXPECT_EQ(md(rows),
            "|Name|Role|Team|Site|Start|\n|---|---|---|---|---|\n|Ann|Lead|Core|Oslo|2019|\n"
            "|Bob|Staff|Edge|Rome|2020|\n|Operating costs|||||\n");
}

// A label alone on its row after a row of figures: ending in a colon it heads the rows under
// it; otherwise it may finish the label above, as a wrapped label does.
TEST(TableToMarkdown, AGroupLabelAfterARowOfFiguresStartsARow) {
  struct Case {
    const char* label;
    const char* above;  // the cells of the row above after its label
    bool own_row;
  };
  const Case cases[] = {
      {"Receipts:", "3,603", true},
      {"Social insurance and retirement receipts:", "1,347", true},
      {"and retirement receipts:", "3,603", false},  // a wrapped label goes on in lower case
      {"Receipts:", "Staff", false},                 // no figures above: as before
      {"Receipts of the general fund", "3,603", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string out = md({{"", "2011", "2012", "2013"},
                                {"Net interest", "230", "225", "248"},
                                {"Total outlays", c.above, c.above, c.above},
                                {c.label, "", "", ""},
                                {"Excise taxes", "72", "79", "88"}});
    EXPECT_EQ(out.find("|" + std::string(c.label) + "||||\n") != std::string::npos, c.own_row) << out;
  }
}

TEST(TableToMarkdown, IndexTablesPrintEntryAndPage) {
  EXPECT_EQ(md({{"Introduction", ".........", "7"},
                {"Preface", "xii"},
                {"12", ""},
                {"Chapter", "12345"},
                {"", "", ""},
                {"Part A", "A-12"}},
               true),
            "Introduction\t7\nPreface\txii\n12\nChapter 12345\nPart A\tA-12\n");
  EXPECT_EQ(md({{".....", "9"}}, true), "9\n");
}

TEST(TableTextTests, Predicates) {
  EXPECT_EQ(count_alpha_words("The 2 big-dogs 42"), 2u);
  EXPECT_TRUE(has_number_prefix("  12) x"));
  EXPECT_TRUE(has_number_prefix("3:"));
  EXPECT_FALSE(has_number_prefix("123"));
  EXPECT_FALSE(has_number_prefix("1234."));
  EXPECT_TRUE(first_letter_is_upper("1. Émile"));
  EXPECT_FALSE(first_letter_is_upper("12"));
  EXPECT_TRUE(looks_like_label("2.1 Methods"));
  EXPECT_FALSE(looks_like_label("Methods."));
  EXPECT_FALSE(looks_like_label("Ab"));
  EXPECT_FALSE(looks_like_label("one two three"));
  EXPECT_TRUE(is_not_dot_leader("  "));
  EXPECT_TRUE(is_not_dot_leader("a..."));
  EXPECT_TRUE(is_not_dot_leader(".."));
  EXPECT_FALSE(is_not_dot_leader(" . . . "));
  EXPECT_FALSE(is_not_dot_leader(""));
}

}  // namespace
}  // namespace pagewright::tables

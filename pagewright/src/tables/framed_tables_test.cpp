// Tables framed by horizontal rules whose body rows have no rules between them, on synthetic
// pages: rows from the lines, columns from the whitespace, group labels over the first of
// their columns, section rows apart, and the frames that hold no table.
#include "tables/framed_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tables/detect_lines.h"
#include "tables/detect_lines_steps.h"
#include "tables/table_log.h"
#include "testsupport/table_pages.h"
#include "types/on_page.h"

namespace pagewright::tables {
namespace {

using testpages::CapturedLog;
using testpages::hline;
using testpages::item;

// A text run 5 units wide per character.
struct Run {
  std::string text;
  float x;
};

void add_line(std::vector<TextItem>& items, float y, std::initializer_list<Run> runs, bool bold = false) {
  for (const Run& r : runs) {
    TextItem i = item(r.text, r.x, y, 5.0f * static_cast<float>(r.text.size()));
    i.bold = bold;
    items.push_back(std::move(i));
  }
}

// A rule from x0 to x1, or two pieces parted at the gap between the label column and the
// figures when `broken`.
void add_rule(std::vector<PdfLine>& lines, float y, float x0, float x1, bool broken) {
  if (!broken) {
    lines.push_back(hline(y, x0, x1));
    return;
  }
  lines.push_back(hline(y, x0, 285));
  lines.push_back(hline(y, 295, x1));
}

struct Page {
  std::vector<TextItem> items;
  std::vector<PdfLine> lines;
};

// Errors by lead time: a group label over the three figure columns with a rule under it, a
// bold section row, an indented label, a label wrapped onto a second line, another section.
Page lead_times(bool broken_rules) {
  Page p;
  add_line(p.items, 760, {{"The errors grow with the lead time, as the table below shows.", 100}});
  add_rule(p.lines, 720, 100, 400, broken_rules);
  add_line(p.items, 708, {{"Lead time (years)", 305}});
  p.lines.push_back(hline(703, 296, 400));
  add_line(p.items, 692, {{"Statistic", 100}, {"1", 310}, {"2", 350}, {"3", 390}});
  add_rule(p.lines, 686, 100, 400, broken_rules);
  add_line(p.items, 674, {{"Public schools", 100}}, true);
  add_line(p.items, 662, {{"Enrollment", 100}, {"0.3", 300}, {"0.6", 340}, {"0.8", 380}});
  add_line(p.items, 650, {{"Elementary grades", 110}, {"0.3", 300}, {"0.6", 340}, {"1.0", 380}});
  add_line(p.items, 638, {{"Current expenditures per pupil in", 100}, {"1.3", 300}, {"2.1", 340}, {"2.0", 380}});
  add_line(p.items, 626, {{"fall enrollment", 110}});
  add_line(p.items, 614, {{"Private schools", 100}}, true);
  add_line(p.items, 602, {{"Enrollment", 100}, {"3.4", 300}, {"4.6", 340}, {"3.7", 380}});
  add_rule(p.lines, 596, 100, 400, broken_rules);
  add_line(p.items, 580, {{"NOTE: Errors are computed from unrounded numbers.", 100}});
  return p;
}

const CellRows kLeadTimes = {{"Statistic", "Lead time (years)", "", ""},
                             {"", "1", "2", "3"},
                             {"Public schools", "", "", ""},
                             {"Enrollment", "0.3", "0.6", "0.8"},
                             {"Elementary grades", "0.3", "0.6", "1.0"},
                             {"Current expenditures per pupil in fall enrollment", "1.3", "2.1", "2.0"},
                             {"Private schools", "", "", ""},
                             {"Enrollment", "3.4", "4.6", "3.7"}};

std::vector<DetectedTable> framed(const Page& p) {
  auto page_lines = lines_on_page(p.lines, 1);
  ClassifiedRules rules = classify_rule_segments(page_lines);
  std::vector<RuleSegment> logical = merge_collinear_rules(rules.horizontal);
  return framed_tables({p.items, logical, rules.horizontal, rules.vertical, 1}, GapText(p.items, 1));
}

TEST(FramedTables, BodyRowsAreTheLinesBetweenTheRules) {
  for (bool broken : {false, true}) {
    SCOPED_TRACE(broken ? "rules drawn in pieces" : "whole rules");
    Page p = lead_times(broken);
    auto tables = framed(p);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].cells, kLeadTimes);
    EXPECT_TRUE(tables[0].rows_final);
    // Every item between the rules and the header's, none of the paragraph or the note.
    EXPECT_EQ(tables[0].item_indices.size(), p.items.size() - 2);
    // The whole detector returns it as well, and before the grids the rule ends would give.
    auto all = detect_lines(p.items, p.lines, 1);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].cells, kLeadTimes);
  }
}

// Rules that stop at the column gap give the grid of rule ends its columns; between the
// header's rule and the bottom rule it would hold every body row in one.
TEST(FramedTables, RuleEndsGiveNoGridOverABodyOfLines) {
  Page p = lead_times(true);
  auto page_lines = lines_on_page(p.lines, 1);
  ClassifiedRules rules = classify_rule_segments(page_lines);
  CapturedLog log;
  EXPECT_TRUE(legacy_grid_step(p.items, rules.horizontal, rules.vertical, page_lines.size(), 1, {}).empty());
  EXPECT_TRUE(log.contains("rejected \u2014 4 lines of figures between two rules", kLinesTarget)) << log.text();
}

TEST(FramedTables, HeaderAboveTheRuleUnderIt) {
  Page p;
  add_line(p.items, 700, {{"Variable", 100}, {"Assumption", 330}});
  p.lines.push_back(hline(694, 100, 400));
  add_line(p.items, 682, {{"Demographic assumptions", 100}}, true);
  add_line(p.items, 670, {{"Population", 100}, {"Census estimates", 320}});
  add_line(p.items, 658, {{"Ages 18 to 24", 100}, {"Growth of 0.1%", 330}});
  add_line(p.items, 646, {{"Economic assumptions", 100}}, true);
  add_line(p.items, 634, {{"Inflation rate", 100}, {"1.0% to 2.0%", 340}});
  p.lines.push_back(hline(628, 100, 400));
  auto tables = framed(p);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].cells, (CellRows{{"Variable", "Assumption"},
                                       {"Demographic assumptions", ""},
                                       {"Population", "Census estimates"},
                                       {"Ages 18 to 24", "Growth of 0.1%"},
                                       {"Economic assumptions", ""},
                                       {"Inflation rate", "1.0% to 2.0%"}}));
}

TEST(FramedTables, LineOfTextCentredOverTheFiguresIsASectionRow) {
  Page p;
  p.lines.push_back(hline(720, 100, 400));
  add_line(p.items, 708, {{"Source", 100}, {"2008", 300}, {"2009", 340}, {"2010", 380}});
  p.lines.push_back(hline(702, 100, 400));
  add_line(p.items, 690, {{"Enrollment, thousands", 300}});
  add_line(p.items, 678, {{"Actual", 100}, {"49", 305}, {"48", 345}, {"50", 385}});
  add_line(p.items, 666, {{"Projected, thousands", 300}});
  add_line(p.items, 654, {{"Edition 2017", 100}, {"51", 305}, {"52", 345}, {"53", 385}});
  add_line(p.items, 642, {{"Edition 2018", 100}, {"50", 305}, {"51", 345}, {"52", 385}});
  p.lines.push_back(hline(636, 100, 400));
  auto tables = framed(p);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].cells, (CellRows{{"Source", "2008", "2009", "2010"},
                                       {"", "Enrollment, thousands", "", ""},
                                       {"Actual", "49", "48", "50"},
                                       {"", "Projected, thousands", "", ""},
                                       {"Edition 2017", "51", "52", "53"},
                                       {"Edition 2018", "50", "51", "52"}}));
}

// Frames of rules that hold no table: a page's text between the rule under its running head
// and the rule over its foot, and an algorithm's numbered lines between its rules.
TEST(FramedTables, FramesWithoutATable) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> lines;  // left and right column
    const char* rejection;
  };
  const Case cases[] = {
      // Sentences that each open a line, so that no line continues the one above.
      {"two columns of prose",
       {{"Periodic interleaving results in", "The use of periodic interleaving"},
        {"A video server using round-robin", "Operations such as pause and"},
        {"Scheduling balances the load of", "Resume works without extra buffers"},
        {"Disks are balanced over the cycles", "Servers we studied all gain from it"}},
       "prose"},
      // Lines that go on in lower case join the row above until a cell holds a paragraph.
      {"two columns of running text",
       {{"In the multiple-disk case, we have", "the use of periodic interleaving"},
        {"that periodic interleaving results", "allows limited interactive"},
        {"in lower system delay than striping", "operations such as pause and"},
        {"in a video server using round-robin", "resume without extra buffers, which"},
        {"scheduling, because the load of the", "makes it the better choice for the"},
        {"disks is balanced over the cycles.", "servers we have studied in this work."},
        {"Striping spreads each video over", "When a disk fails, striping loses"},
        {"all disks, so that every request", "every video, while interleaving loses"},
        {"touches every disk of the array and", "only the videos stored on that disk and"},
        {"the delay grows with their number.", "keeps the others playing as before."}},
       "prose"},
      {"numbered algorithm lines",
       {{"1:", "Compute degree of all nodes in G"},
        {"2:", "while S has fewer than k nodes do"},
        {"3:", "Select the node v of top degree"},
        {"4:", "Add v to S and mark its neighbours"},
        {"5:", "end while"}},
       "a program listing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page p;
    p.lines.push_back(hline(730, 100, 460));
    float y = 716;
    for (const auto& [left, right] : c.lines) {
      const bool numbered = left.size() <= 3;
      add_line(p.items, y, {{left, 100}, {right, numbered ? 130.0f : 290.0f}});
      y -= 12;
    }
    p.lines.push_back(hline(y + 4, 100, 460));
    CapturedLog log;
    EXPECT_TRUE(framed(p).empty());
    EXPECT_TRUE(log.contains(c.rejection, kLinesTarget)) << log.text();
  }
}

// A header of two lines in the frame's first gap, a rule under every row after it: the header
// joins into one row, each row is a line.
TEST(FramedTables, AHeaderOverRowsRuledOneByOne) {
  Page p;
  for (float y : {720.0f, 690.0f, 676.0f, 662.0f, 648.0f}) p.lines.push_back(hline(y, 100, 300));
  add_line(p.items, 709, {{"Country", 104}, {"Signed TA", 220}});
  add_line(p.items, 697, {{"(EURm)", 224}});
  add_line(p.items, 680, {{"Algeria", 104}, {"6.19", 240}});
  add_line(p.items, 666, {{"Egypt", 104}, {"6.60", 240}});
  add_line(p.items, 652, {{"Jordan", 104}, {"4.20", 240}});
  auto tables = framed(p);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].cells,
            (CellRows{{"Country", "Signed TA (EURm)"}, {"Algeria", "6.19"}, {"Egypt", "6.60"}, {"Jordan", "4.20"}}));
}

std::vector<DetectedTable> under_rules(const Page& p) {
  auto page_lines = lines_on_page(p.lines, 1);
  ClassifiedRules rules = classify_rule_segments(page_lines);
  std::vector<RuleSegment> logical = merge_collinear_rules(rules.horizontal);
  return header_rule_tables({p.items, logical, rules.horizontal, rules.vertical, 1});
}

// A table with one rule, under its header: the header over the rule, centred over its columns,
// and the lines under it as long as they keep the columns; the paragraph after it, as wide as
// the table, is no row.
TEST(HeaderRuleTables, TheBodyIsTheLinesThatKeepTheColumns) {
  Page p;
  add_line(p.items, 760, {{"We weighed two samples of each kind and counted the pieces in each.", 100}});
  add_line(p.items, 736, {{"Name", 135}, {"Count", 290}, {"Weight", 440}});
  p.lines.push_back(hline(732, 100, 500));
  add_line(p.items, 720, {{"Alpha", 104}, {"3", 260}, {"1.5 kg", 416}});
  add_line(p.items, 706, {{"Beta", 104}, {"7", 260}, {"2.25 kg", 416}});
  add_line(p.items, 690, {{"The results show that the heavier samples held more pieces than the", 100}});
  add_line(p.items, 678, {{"lighter ones.", 100}});
  auto tables = under_rules(p);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].cells, (CellRows{{"Name", "Count", "Weight"}, {"Alpha", "3", "1.5 kg"}, {"Beta", "7", "2.25 kg"}}));
  EXPECT_EQ(tables[0].item_indices.size(), 9u);
  // The detector gives it for a page whose one rule it is.
  auto all = detect_lines(p.items, p.lines, 1);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].cells, tables[0].cells);
}

TEST(HeaderRuleTables, RulesWithoutATableUnderThem) {
  struct Case {
    const char* name;
    Page page;
  };
  std::vector<Case> cases;
  {
    // A section title's rule over a paragraph.
    Page p;
    add_line(p.items, 736, {{"Results", 100}});
    p.lines.push_back(hline(732, 100, 500));
    add_line(p.items, 720, {{"The heavier samples held more pieces than the lighter ones, and the", 100}});
    add_line(p.items, 708, {{"weight of a piece changed little between the two kinds of samples.", 100}});
    add_line(p.items, 696, {{"Both held for every week of the trial.", 100}});
    cases.push_back({"a paragraph", std::move(p)});
  }
  {
    // A footnote rule: each note a mark and its text.
    Page p;
    p.lines.push_back(hline(132, 100, 220));
    add_line(p.items, 120, {{"1", 100}, {"The samples were weighed dry.", 104}});
    add_line(p.items, 108, {{"2", 100}, {"Two pieces broke in the second week.", 104}});
    cases.push_back({"footnotes", std::move(p)});
  }
  {
    // One line of several columns under the rule, then a paragraph.
    Page p;
    add_line(p.items, 736, {{"Name", 135}, {"Count", 290}});
    p.lines.push_back(hline(732, 100, 500));
    add_line(p.items, 720, {{"Alpha", 104}, {"3", 260}});
    add_line(p.items, 706, {{"The results show that the heavier samples held more pieces than the", 100}});
    cases.push_back({"one row", std::move(p)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(under_rules(c.page).empty());
  }
}

// Two tables with one rule each, a paragraph between them: the rules make no frame round the
// paragraph, each rule heads its own table.
TEST(HeaderRuleTables, AParagraphBetweenTwoRulesPartsTheirTables) {
  Page p;
  for (float top : {760.0f, 640.0f}) {
    add_line(p.items, top, {{"Method", 100}, {"Precision", 250}, {"Recall", 350}});
    p.lines.push_back(hline(top - 4, 100, 400));
    add_line(p.items, top - 16, {{"BM25", 100}, {"0.61", 260}, {"0.55", 355}});
    add_line(p.items, top - 28, {{"Dense", 100}, {"0.72", 260}, {"0.64", 355}});
    add_line(p.items, top - 52, {{"The dense retriever alone comes close at a fraction of the cost.", 100}});
    add_line(p.items, top - 64, {{"Both were run on the same questions.", 100}});
  }
  CapturedLog log;
  auto all = detect_lines(p.items, p.lines, 1);
  ASSERT_EQ(all.size(), 2u);
  for (const auto& t : all)
    EXPECT_EQ(t.cells, (CellRows{{"Method", "Precision", "Recall"}, {"BM25", "0.61", "0.55"}, {"Dense", "0.72", "0.64"}}));
  EXPECT_TRUE(log.contains("running text between its rules", kLinesTarget)) << log.text();
}

// Two framed tables side by side a few units apart, their rules at one height but the top rule
// of one of them: the rules joined across the gap are parted there again, one table each.
TEST(FramedTables, TablesSideBySideWithRulesAtOneHeight) {
  Page p;
  p.lines.push_back(hline(730, 100, 220));  // the left table's own top rule
  p.lines.push_back(hline(742, 226, 460));  // the right one's, a caption line higher
  add_line(p.items, 734, {{"Method", 230}, {"Hamming", 300}, {"Coverage", 360}, {"Rank", 420}});
  add_line(p.items, 720, {{"Method", 100}, {"Accuracy", 170}});
  for (float y : {716.0f, 660.0f}) {
    p.lines.push_back(hline(y, 100, 220));
    p.lines.push_back(hline(y, 226, 460));
  }
  const char* names[] = {"Nearest", "Boosted", "Kernel", "Metric"};
  for (int r = 0; r < 4; ++r) {
    const float y = 704.0f - 12.0f * static_cast<float>(r);
    add_line(p.items, y, {{names[r], 100}, {"0.6" + std::to_string(r), 175}, {names[r], 230}, {"0.2" + std::to_string(r), 300},
                          {"5.9" + std::to_string(r), 360}, {"0.3" + std::to_string(r), 420}});
  }
  auto tables = framed(p);
  ASSERT_EQ(tables.size(), 2u);
  for (const auto& t : tables) {
    EXPECT_EQ(t.cells.size(), 5u);
    EXPECT_EQ(t.cells[0][0], "Method");
    EXPECT_EQ(t.cells[4][0], "Metric");
  }
}
// Rules over the totals of a table's figures, with the rows' labels to their left on the same
// baselines: the rules stand over part of a table, so neither one rule nor two of one extent
// frame a table of the figures alone (the rows above a rule taken as its header, the labels
// torn off).
TEST(FramedTables, RulesOverTheFiguresOfAWiderTableFrameNone) {
  struct Case {
    const char* name;
    std::vector<int> ruled_rows;  // the rows with a rule over their figures
  };
  const Case cases[] = {
      {"one rule over a subtotal", {3}},
      {"rules over a subtotal and the total", {3, 7}},
  };
  const char* labels[] = {"Social Security", "Medicare", "Medicaid", "Subtotal, mandatory", "Net interest",
                          "Disaster costs", "Enforcement", "Total outlays"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Page p;
    add_line(p.items, 724, {{"Category", 100}, {"2011", 300}, {"2012", 340}, {"2013", 380}});
    p.lines.push_back(hline(718, 100, 400));
    add_line(p.items, 712, {{"Outlays:", 100}});
    for (int r = 0; r < 8; ++r) {
      const float y = 700.0f - 12.0f * static_cast<float>(r);
      const std::string n = std::to_string(100 + 37 * r);
      add_line(p.items, y, {{labels[r], 100}, {n, 305}, {n, 345}, {n, 385}});
    }
    for (int r : c.ruled_rows) p.lines.push_back(hline(709.0f - 12.0f * static_cast<float>(r), 295, 400));
    CapturedLog log;
    EXPECT_TRUE(under_rules(p).empty());
    EXPECT_TRUE(framed(p).empty());
    EXPECT_TRUE(log.contains("its rows run on past its rules", kLinesTarget)) << log.text();
  }
}

// A framed table in the right column of a page whose prose in the left column stands on the
// same baselines: lines of running text beside the frame are no labels of its rows.
TEST(FramedTables, ProseBesideAFrameOnItsBaselinesLeavesItATable) {
  Page p;
  const char* prose[] = {"The samples were taken in the spring and", "weighed dry before they were counted and",
                         "sorted by kind, as the table on the right", "shows for each of the three weeks of the",
                         "trial that the two kinds were kept apart."};
  p.lines.push_back(hline(726, 300, 460));
  add_line(p.items, 714, {{"Kind", 300}, {"Week 1", 360}, {"Week 2", 420}});
  p.lines.push_back(hline(708, 300, 460));
  for (int r = 0; r < 5; ++r) {
    const float y = 696.0f - 12.0f * static_cast<float>(r);
    add_line(p.items, y, {{prose[r], 60}});
    add_line(p.items, y, {{"K" + std::to_string(r), 300}, {std::to_string(10 + r), 365}, {std::to_string(20 + r), 425}});
  }
  p.lines.push_back(hline(640, 300, 460));
  auto tables = framed(p);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].cells.size(), 6u);
  EXPECT_EQ(tables[0].cells[5], (std::vector<std::string>{"K4", "14", "24"}));
}

TEST(FramedTables, ColumnsAreTheWhitespaceDownTheBody) {
  using Lines = std::vector<std::vector<std::pair<float, float>>>;
  struct Case {
    const char* name;
    Lines lines;
    std::vector<std::pair<float, float>> columns;
  };
  const Case cases[] = {
      {"right-aligned figures of varying width",
       {{{100, 160}, {210, 230}, {300, 330}}, {{100, 140}, {200, 230}, {310, 330}}},
       {{100, 160}, {200, 230}, {300, 330}}},
      {"a gap narrower than the least gap joins",
       {{{100, 160}, {163, 180}}, {{100, 150}, {165, 180}}},
       {{100, 180}}},
      // Of ten lines or more, one may cross a gap: a long label in one row.
      {"one line in ten crosses",
       {{{100, 150}, {200, 220}}, {{100, 150}, {200, 220}}, {{100, 150}, {200, 220}}, {{100, 150}, {200, 220}},
        {{100, 150}, {200, 220}}, {{100, 150}, {200, 220}}, {{100, 150}, {200, 220}}, {{100, 150}, {200, 220}},
        {{100, 150}, {200, 220}}, {{100, 220}}},
       {{100, 150}, {200, 220}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(body_columns(c.lines, 5.0f), c.columns);
  }
}

}  // namespace
}  // namespace pagewright::tables

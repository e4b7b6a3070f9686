// The ruled-line detector on synthetic pages: hypothesis scoring and selection, the legacy
// grid, anchor-column tables, caption cuts, grids of rule stacks and the driver.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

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
using testpages::vline;

DetectedTable table_of(CellRows cells, std::vector<size_t> items, float top = 0) {
  return make_table({}, {top}, std::move(cells), std::move(items));
}

// One item per non-empty text, 4 units inside the left edge of its cell and 4 above its
// bottom edge. x_edges ascending, y_edges descending.
std::vector<TextItem> fill_cells(const std::vector<float>& x_edges, const std::vector<float>& y_edges,
                                 const CellRows& texts) {
  std::vector<TextItem> out;
  for (size_t r = 0; r < texts.size(); ++r) {
    for (size_t c = 0; c < texts[r].size(); ++c) {
      if (texts[r][c].empty()) continue;
      float width = std::fmin(x_edges[c + 1] - x_edges[c] - 8, 5.0f * static_cast<float>(texts[r][c].size()));
      out.push_back(item(texts[r][c], x_edges[c] + 4, y_edges[r + 1] + 4, width));
    }
  }
  return out;
}

std::vector<DetectedTable> legacy(const std::vector<TextItem>& items, const std::vector<PdfLine>& lines,
                                  std::vector<DetectedTable> alternatives = {}) {
  auto page_lines = lines_on_page(lines, 1);
  ClassifiedRules rules = classify_rule_segments(page_lines);
  return legacy_grid_step(items, rules.horizontal, rules.vertical, page_lines.size(), 1, std::move(alternatives));
}

std::vector<float> evenly(float first, float step, int count) {
  std::vector<float> out;
  for (int i = 0; i < count; ++i) out.push_back(first + step * static_cast<float>(i));
  return out;
}

// ---- scoring and selection ----

std::vector<std::string> wide_row(std::string first, size_t cells) {
  std::vector<std::string> row(cells);
  row[0] = std::move(first);
  return row;
}

TEST(HypothesisSelection, ScoresFilledCellsRowsColumnsAndItems) {
  CellRows full = {{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}};
  EXPECT_EQ(table_score(table_of(full, {0, 1, 2, 3, 4, 5, 6, 7, 8})), 1365u);
  CellRows holes = {{"", "b", "c"}, {"d", "", "f"}, {"g", "h", ""}};
  EXPECT_EQ(table_score(table_of(holes, {0, 1, 2, 3, 4, 5})), 978u);
  // Rows longer than the first fill more cells than the grid has; empty grids score 0.
  EXPECT_EQ(table_score(table_of({{"a"}, {"b", "c", "d"}}, {0, 1, 2})), 0u);
  EXPECT_EQ(table_score(table_of({std::vector<std::string>(100)}, {})), 0u);
  EXPECT_EQ(table_score(DetectedTable{}), 0u);
}

TEST(HypothesisSelection, KeepsTheBetterOfTwoTablesSharingAnItem) {
  struct Case {
    const char* name;
    std::vector<DetectedTable> tables;
    std::vector<std::string> kept_first_cells;
  };
  const Case cases[] = {
      {"higher score wins", {table_of({{"weak"}}, {1}), table_of({{"strong", "x"}}, {1, 2})}, {"strong"}},
      // 205 each: one more item pays for 25 more empty cells.
      {"more items win a tie", {table_of({{"a"}}, {1}), table_of({wide_row("b", 26)}, {1, 2})}, {"b"}},
      {"the earlier wins a full tie", {table_of({{"first"}}, {4}), table_of({{"second"}}, {4})}, {"first"}},
      {"disjoint tables both stay", {table_of({{"low"}}, {1}, 100), table_of({{"high"}}, {2}, 500)}, {"high", "low"}},
      {"a table without items always stays", {table_of({{"bare"}}, {}), table_of({{"x", "y"}}, {1})}, {"x", "bare"}},
  };
  for (const auto& c : cases) {
    auto kept = select_hypotheses(c.tables);
    std::vector<std::string> firsts;
    for (const auto& t : kept) firsts.push_back(t.cells[0][0]);
    EXPECT_EQ(firsts, c.kept_first_cells) << c.name;
  }
  EXPECT_EQ(table_score(table_of({{"a"}}, {1})), table_score(table_of({wide_row("b", 26)}, {1, 2})));
}

TEST(HypothesisSelection, CombiningLegacyAndAlternatives) {
  CapturedLog log;
  // Without alternatives the legacy list comes back as it is, overlaps and all.
  auto unchanged = combine_hypotheses({table_of({{"a"}}, {1}), table_of({{"b"}}, {1})}, {}, 3);
  EXPECT_EQ(unchanged.size(), 2u);
  EXPECT_TRUE(log.records().empty());

  auto only_alternatives = combine_hypotheses({}, {table_of({{"a"}}, {1}), table_of({{"b"}}, {1})}, 3);
  EXPECT_EQ(only_alternatives.size(), 1u);
  EXPECT_TRUE(log.contains("detect_lines p3: accepted 1 alternative table(s) (no legacy candidate)", kLinesTarget));

  auto both = combine_hypotheses({table_of({{"legacy", "x"}}, {1, 2}, 100)},
                                 {table_of({{"alt"}}, {2}, 50), table_of({{"apart"}}, {7}, 700)}, 3);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].cells[0][0], "apart");
  EXPECT_EQ(both[1].cells[0][0], "legacy");
  EXPECT_TRUE(log.contains("detect_lines p3: selected 2 table(s) from 3 legacy and alternative hypotheses"))
      << log.text();
}

TEST(HypothesisSelection, MergingAndDroppingByOverlap) {
  std::vector<DetectedTable> primary = {table_of({{"p"}}, {1, 2}, 100)};
  std::vector<DetectedTable> other = {table_of({{"clash"}}, {2}, 900), table_of({{"o1"}}, {5}, 300),
                                      table_of({{"o2"}}, {5, 6}, 50), table_of({{"bare"}}, {}, 200)};
  auto merged = merge_without_overlap(primary, other);
  std::vector<std::string> firsts;
  for (const auto& t : merged) firsts.push_back(t.cells[0][0]);
  // The appended tables are measured against the primary ones only: o1 and o2 both stay.
  EXPECT_EQ(firsts, (std::vector<std::string>{"o1", "bare", "p", "o2"}));

  EXPECT_TRUE(overlaps_any(other[0], primary));
  EXPECT_FALSE(overlaps_any(other[3], primary));
  // Unsorted item lists are compared as sets too.
  EXPECT_TRUE(overlaps_any(table_of({{"u"}}, {9, 2}), primary));
  drop_overlapping(other, primary);
  EXPECT_EQ(other.size(), 3u);
}

// ---- legacy grid ----

TEST(LegacyGrid, AcceptsARuledGridCellByCell) {
  const std::vector<float> xs = {100, 200, 300, 400};
  const std::vector<float> ys = {700, 680, 660, 630};
  const CellRows texts = {{"Name", "Qty", "Price"}, {"Apple", "3", "1.20"}, {"Pear", "", "0.90"}};
  CapturedLog log;
  auto tables = legacy(fill_cells(xs, ys, texts), testpages::line_grid(xs, ys));
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].cells, texts);
  EXPECT_EQ(tables[0].column_positions, xs);
  EXPECT_EQ(tables[0].row_positions, (std::vector<float>{700, 680, 660}));
  EXPECT_EQ(tables[0].item_indices, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_TRUE(log.contains("detect_lines p1: 4 horiz, 4 vert lines (of 8 total on page)", kLinesTarget));
  EXPECT_TRUE(
      log.contains("detect_lines p1: 4 row_edges, 4 col_edges, table=(100,630)-(400,700), spanning_h=4, "
                   "spanning_v=4"))
      << log.text();
  EXPECT_TRUE(
      log.contains("detect_lines p1: ACCEPTED 3x3 grid, 8 items captured of 8 on page, non_empty_rows=3, "
                   "cols_with_content=3"));
}

TEST(LegacyGrid, NamedRejections) {
  struct Case {
    const char* name;
    std::vector<PdfLine> lines;
    const char* record;  // nullptr: rejected without a record of its own
  };
  std::vector<PdfLine> frame3 = {hline(760, 0, 600), hline(400, 0, 600),  hline(10, 0, 600),
                                 vline(0, 10, 760),  vline(300, 10, 760), vline(600, 10, 760)};
  std::vector<PdfLine> wide = testpages::line_grid(evenly(10, 25, 22), {700, 680, 650});
  std::vector<PdfLine> short_h = {hline(700, 100, 120), hline(680, 180, 200), hline(660, 280, 300),
                                  vline(100, 600, 700), vline(200, 600, 700), vline(300, 600, 700)};
  std::vector<PdfLine> short_v = {hline(700, 100, 300), hline(680, 100, 300), hline(600, 100, 300),
                                  vline(100, 679, 701), vline(200, 679, 701), vline(300, 679, 701)};
  const Case cases[] = {
      {"a frame of two and two rules",
       {hline(760, 0, 600), hline(10, 0, 600), vline(0, 10, 760), vline(600, 10, 760)},
       nullptr},
      {"a page-spanning frame", frame3,
       "detect_lines p1: rejected \u2014 page-spanning frame (600\u00d7750, 3 h + 3 v)"},
      {"22 column edges", wide, "detect_lines p1: rejected \u2014 too many edges (3x22)"},
      {"short horizontal rules", short_h, "detect_lines p1: rejected \u2014 0 spanning + 0 partial H lines"},
      {"short vertical rules", short_v, "detect_lines p1: rejected \u2014 0 spanning + 3 partial V lines"},
  };
  for (const auto& c : cases) {
    CapturedLog log;
    std::vector<TextItem> items = {item("a", 20, 500, 10), item("b", 400, 500, 10), item("c", 20, 300, 10),
                                   item("d", 400, 300, 10)};
    EXPECT_TRUE(legacy(items, c.lines).empty()) << c.name;
    if (c.record) {
      EXPECT_TRUE(log.contains(c.record, kLinesTarget)) << c.name << "\n" << log.text();
    } else {
      EXPECT_FALSE(log.contains("rejected")) << c.name << "\n" << log.text();
    }
  }
  // With five horizontal rules the same frame is no longer taken for a page frame.
  CapturedLog log;
  frame3.push_back(hline(600, 0, 600));
  frame3.push_back(hline(200, 0, 600));
  legacy({}, frame3);
  EXPECT_FALSE(log.contains("page-spanning frame")) << log.text();
  // 21 column edges pass the edge count.
  log.clear();
  legacy({}, testpages::line_grid(evenly(10, 25, 21), {700, 680, 650}));
  EXPECT_FALSE(log.contains("too many edges")) << log.text();
}

TEST(LegacyGrid, SilentRejectionsOfSparseAndUncapturedGrids) {
  const std::vector<float> xs = {100, 200, 300, 400};
  const std::vector<float> ys = {700, 680, 650, 630};
  auto lines = testpages::line_grid(xs, ys);
  // One row of text only.
  EXPECT_TRUE(legacy(fill_cells(xs, ys, {{"a", "b", "c"}}), lines).empty());
  // One column of text only.
  EXPECT_TRUE(legacy(fill_cells(xs, ys, {{"a", "", ""}, {"b", "", ""}}), lines).empty());
  // The grid holds fewer than a fifth of the page's items.
  auto items = fill_cells(xs, ys, {{"a", "b", "c"}, {"d", "e", "f"}});
  for (int i = 0; i < 30; ++i) items.push_back(item("prose", 100, 500 - 12.0f * static_cast<float>(i), 200));
  EXPECT_TRUE(legacy(items, lines).empty());
}

TEST(LegacyGrid, TwoRuledTablesWithAParagraphBetweenAreTwoGrids) {
  const std::vector<float> xa = {100, 200, 300, 400}, ya = {700, 680, 660};
  const std::vector<float> xb = {100, 250, 400}, yb = {620, 600, 580};
  const CellRows a = {{"Name", "Qty", "Price"}, {"Apple", "3", "1.20"}};
  const CellRows b = {{"Fruit", "Origin"}, {"Pear", "Kent"}};
  std::vector<TextItem> items = fill_cells(xa, ya, a);
  items.push_back(item("A paragraph about pears runs between the tables.", 100, 640, 290));
  for (TextItem& t : fill_cells(xb, yb, b)) items.push_back(t);
  std::vector<PdfLine> lines = testpages::line_grid(xa, ya);
  for (const PdfLine& l : testpages::line_grid(xb, yb)) lines.push_back(l);
  auto tables = legacy(items, lines);
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0].cells, a);
  EXPECT_EQ(tables[1].cells, b);
  for (const auto& t : tables) EXPECT_EQ(std::count(t.item_indices.begin(), t.item_indices.end(), 6u), 0);
}

// Column rules drawn in the header row only (the body's pieces are too short to count), rules
// under every row: one grid, its header included.
TEST(LegacyGrid, ColumnRulesInTheHeaderOnlyMakeOneGrid) {
  const std::vector<float> xs = {100, 300, 400, 500}, ys = {740, 712, 696, 680, 664};
  const CellRows texts = {{"Roles and tasks", "Teachers", "Trainers"},
                          {"Curriculum", "x", ""},
                          {"Assessment", "x", "x"},
                          {"Evaluation", "x", ""}};
  std::vector<PdfLine> lines;
  for (float y : ys) lines.push_back(hline(y, 100, 500));
  for (float x : xs) lines.push_back(testpages::vline(x, 712, 740));
  auto tables = legacy(fill_cells(xs, ys, texts), lines);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].cells, texts);
}

TEST(LegacyGrid, RulesDrawnCellByCell) {
  // Twelve rows whose every cell edge is its own short segment: none is a tenth as tall as
  // the grid, yet together they rule it.
  const std::vector<float> xs = {100, 200, 300, 400};
  const std::vector<float> ys = evenly(700, -20, 13);
  std::vector<PdfLine> lines;
  for (size_t r = 0; r + 1 < ys.size(); ++r) {
    for (size_t c = 0; c + 1 < xs.size(); ++c) {
      lines.push_back(hline(ys[r], xs[c], xs[c + 1]));
      lines.push_back(vline(xs[c], ys[r + 1], ys[r]));
    }
    lines.push_back(vline(xs.back(), ys[r + 1], ys[r]));
  }
  for (size_t c = 0; c + 1 < xs.size(); ++c) lines.push_back(hline(ys.back(), xs[c], xs[c + 1]));
  CellRows texts;
  for (int r = 0; r < 12; ++r) texts.push_back({"Bridge " + std::to_string(r), std::to_string(20 + r), "Good"});
  auto tables = legacy(fill_cells(xs, ys, texts), lines);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].cells, texts);
}

// Rules across the head and foot of the page around a grid whose column rules are drawn row
// by row: the paragraphs between them and the grid are no rows of it.
TEST(LegacyGrid, RulesAtTheHeadAndFootOfThePageFrameNoTable) {
  const std::vector<float> xs = {100, 200, 300, 400}, ys = {600, 580, 560, 540};
  const CellRows texts = {{"Name", "Qty", "Price"}, {"Apple", "3", "1.20"}, {"Pear", "5", "0.80"}};
  std::vector<PdfLine> lines;
  for (size_t r = 0; r + 1 < ys.size(); ++r) {
    lines.push_back(hline(ys[r], xs.front(), xs.back()));
    for (float x : xs) lines.push_back(vline(x, ys[r + 1], ys[r]));
  }
  lines.push_back(hline(ys.back(), xs.front(), xs.back()));
  lines.push_back(hline(740, 98, 402));
  lines.push_back(hline(60, 98, 402));
  std::vector<TextItem> items = fill_cells(xs, ys, texts);
  const size_t first_paragraph = items.size();
  items.push_back(item("Fruit prices this spring ran high across the whole county market.", 100, 700, 290));
  items.push_back(item("The survey counted the stalls of every market in the county.", 100, 500, 290));
  auto tables = legacy(items, lines);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].cells, texts);
  for (size_t i = first_paragraph; i < items.size(); ++i)
    EXPECT_EQ(std::count(tables[0].item_indices.begin(), tables[0].item_indices.end(), i), 0) << i;
}

TEST(LegacyGrid, RowsWithoutRulesBetweenThemSplitAtTheirKeyEntries) {
  // A boxed table ruled under its header only: the body's lines share one band of rules.
  const std::vector<float> xs = {100, 250, 400};
  const std::vector<float> ys = {700, 684, 628};
  std::vector<TextItem> items = {item("Category", 104, 688, 40), item("Breaches", 254, 688, 40),
                                 item("Area sources", 104, 672, 60), item("14", 254, 672, 10),
                                 item("Minor point", 104, 660, 55),  item("6", 254, 660, 5),
                                 item("sources", 104, 648, 35),      item("Major sources", 104, 636, 65),
                                 item("2", 254, 636, 5)};
  auto tables = legacy(items, testpages::line_grid(xs, ys));
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].cells, (CellRows{{"Category", "Breaches"},
                                       {"Area sources", "14"},
                                       {"Minor point sources", "6"},
                                       {"Major sources", "2"}}));
  EXPECT_EQ(tables[0].row_positions.size(), 4u);
  // Wrapped cells of one ruled row stay one row: their second lines open no entry of the key.
  std::vector<TextItem> wrapped = {item("Category", 104, 688, 40), item("Threshold", 254, 688, 40),
                                   item("Minor point", 104, 672, 55), item("Less than 100", 254, 672, 60),
                                   item("sources", 104, 660, 35),     item("tons a year", 254, 660, 55),
                                   item("Area", 104, 640, 20),        item("none", 254, 640, 20)};
  auto ruled = legacy(wrapped, testpages::line_grid(xs, {700, 684, 652, 628}));
  ASSERT_EQ(ruled.size(), 1u);
  EXPECT_EQ(ruled[0].cells, (CellRows{{"Category", "Threshold"},
                                      {"Minor point sources", "Less than 100 tons a year"},
                                      {"Area", "none"}}));
}

TEST(LegacyGrid, EvenlyRuledPaperIsRejectedUnlessItsCellsAreFilled) {
  // Ten rules at one pitch crossed by three vertical rules: writing lines of a form.
  const std::vector<float> xs = {100, 250, 400};
  std::vector<float> ys = evenly(700, -20, 10);
  auto lines = testpages::line_grid(xs, ys);
  CellRows sparse(9, {"", ""});
  sparse[0] = {"Name", "Date"};
  sparse[3] = {"signed", "today"};
  sparse[6] = {"x", ""};
  CapturedLog log;
  EXPECT_TRUE(legacy(fill_cells(xs, ys, sparse), lines).empty());
  EXPECT_FALSE(log.contains("ACCEPTED")) << log.text();
  // The same rules around a table whose rows all hold text: an ordinary table.
  CellRows full;
  for (int r = 0; r < 9; ++r) full.push_back({"row " + std::to_string(r), std::to_string(r * 7)});
  auto tables = legacy(fill_cells(xs, ys, full), lines);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].cells, full);
}

TEST(LegacyGrid, ColumnsFromTheEndsOfHorizontalRules) {
  // Rules under every row that stop at each column gap: no vertical rule at all.
  std::vector<PdfLine> lines;
  for (float y : {700.0f, 680.0f, 660.0f, 640.0f}) {
    lines.push_back(hline(y, 100, 195));
    lines.push_back(hline(y, 205, 295));
    lines.push_back(hline(y, 305, 400));
  }
  auto items = fill_cells({100, 200, 300, 400}, {700, 680, 660, 640},
                          {{"Town", "Km", "Hours"}, {"Ayr", "12", "0.5"}, {"Troon", "31", "1.2"}});
  CapturedLog log;
  auto tables = legacy(items, lines);
  EXPECT_TRUE(log.contains("(of 12 total on page) \u2014 columns from horizontal segments")) << log.text();
  ASSERT_EQ(tables.size(), 1u);
  // The gaps between the rules' ends hold no text: they go into the column after them.
  EXPECT_EQ(tables[0].column_positions, (std::vector<float>{100, 195, 295, 400}));
  EXPECT_EQ(tables[0].cells[1], (std::vector<std::string>{"Ayr", "12", "0.5"}));

  // Three full-width rules (top, header and bottom rules) give only their two common ends.
  ClassifiedRules booktabs = classify_rule_segments(
      lines_on_page(std::vector<PdfLine>{hline(700, 100, 400), hline(680, 100, 400), hline(600, 100, 400)}, 1));
  EXPECT_TRUE(columns_from_rule_ends(booktabs.horizontal).empty());
  // An end position needs the support of half the rule rows (rounded up).
  std::vector<RuleSegment> rules = {{700, 100, 400}, {680, 100, 250}, {660, 100, 400}, {640, 100, 250}};
  EXPECT_EQ(columns_from_rule_ends(rules), (std::vector<float>{100, 250, 400}));
  rules[3].end = 254.9f;
  EXPECT_EQ(columns_from_rule_ends(rules), (std::vector<float>{100, 250, 400}));
  rules[3].end = 255;  // snaps into 250, but lies 5 from it: 250 keeps one rule row of four
  EXPECT_EQ(columns_from_rule_ends(rules), (std::vector<float>{100, 400}));
}

// ---- anchor-column tables ----

// Rules from 70 to 470 at the given heights, and a header with a numeric body between them.
struct AnchorPage {
  std::vector<TextItem> items;
  std::vector<RuleSegment> horizontal;
  std::vector<RuleSegment> vertical;
};

AnchorPage anchor_page(const std::vector<float>& rule_ys, const std::vector<std::vector<std::string>>& rows) {
  AnchorPage p;
  for (float y : rule_ys) p.horizontal.push_back({y, 70, 470});
  const float xs[] = {72, 200, 300, 400};
  float y = rule_ys.front() - 12;
  for (const auto& row : rows) {
    for (size_t c = 0; c < row.size(); ++c) {
      if (!row[c].empty()) p.items.push_back(item(row[c], xs[c], y, 30));
    }
    y -= 14;
  }
  return p;
}

const std::vector<std::vector<std::string>> kPrices = {{"Fruit", "2019", "2020", "2021"},
                                                       {"Apples", "1.10", "1.25", "1.30"},
                                                       {"Pears", "0.95", "1.05", "1.10"},
                                                       {"Plums", "2.00", "2.20", "2.35"}};

TEST(AnchorColumnTables, ColumnsFromTheAnchorsOfTheWidestRow) {
  AnchorPage p = anchor_page({700, 683, 630, 600}, kPrices);
  auto table = anchor_column_table(p.items, p.horizontal, p.vertical, 1);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->column_positions, (std::vector<float>{70, 136, 250, 350, 470}));
  EXPECT_EQ(table->cells, (CellRows{kPrices.begin(), kPrices.end()}));
  EXPECT_EQ(table->row_positions, (std::vector<float>{688, 674, 660, 646}));
  EXPECT_EQ(table->item_indices.size(), 16u);
  // One vertical rule through the band (or several within 3 units) says nothing about columns.
  p.vertical = {{180, 600, 700}, {182, 600, 700}};
  EXPECT_TRUE(anchor_column_table(p.items, p.horizontal, p.vertical, 1));
}

TEST(AnchorColumnTables, Rejections) {
  struct Case {
    const char* name;
    std::vector<float> rule_ys;
    std::vector<std::vector<std::string>> rows;
    std::vector<RuleSegment> vertical;
  };
  const std::vector<std::vector<std::string>> words = {{"Fruit", "Colour", "Taste", "Shape"},
                                                       {"Apples", "red", "sweet", "round"},
                                                       {"Pears", "green", "mild", "long"},
                                                       {"Plums", "blue", "tart", "oval"}};
  const Case cases[] = {
      {"three rules", {700, 683, 600}, kPrices, {}},
      {"ruled paper", {700, 686, 672, 658, 644, 630}, kPrices, {}},
      {"four rules at one pitch", {700, 686, 672, 658}, kPrices, {}},
      {"a tall gap", {700, 683, 670, 560}, kPrices, {}},
      {"two vertical positions", {700, 683, 630, 600}, kPrices, {{180, 600, 700}, {260, 600, 700}}},
      {"a body of words", {700, 683, 630, 600}, words, {}},
      {"two rows", {700, 683, 630, 600}, {kPrices[0], kPrices[1]}, {}},
  };
  for (const auto& c : cases) {
    AnchorPage p = anchor_page(c.rule_ys, c.rows);
    EXPECT_FALSE(anchor_column_table(p.items, p.horizontal, c.vertical, 1)) << c.name;
  }
  // Pieces of one dashed rule leave a single y: no gap to take a median of, no table.
  std::vector<RuleSegment> dashes;
  for (int i = 0; i < 12; ++i)
    dashes.push_back({500, 70 + 30.0f * static_cast<float>(i), 90 + 30.0f * static_cast<float>(i)});
  AnchorPage p = anchor_page({700, 683, 630, 600}, kPrices);
  EXPECT_FALSE(anchor_column_table(p.items, dashes, {}, 1));
}

TEST(AnchorColumnTables, AnchorsAndNearestAnchor) {
  std::vector<TextItem> items = {item("a", 100, 10, 20), item("b", 125, 10, 10), item("c", 142, 10, 5),
                                 item("d", 90, 10, -5)};
  BandRow row{10, {{0, &items[0]}, {1, &items[1]}, {2, &items[2]}, {3, &items[3]}}};
  // «d» (no width) ends at 90, 10 before «a»; «b» starts 5 after «a» ends and joins it; «c»
  // starts 7 after «b» ends.
  EXPECT_EQ(row_anchors(row), (std::vector<float>{90, 100, 142}));
  std::vector<float> anchors = {100, 200};
  EXPECT_EQ(nearest_anchor(150, anchors), 0u);
  EXPECT_EQ(nearest_anchor(151, anchors), 1u);
  EXPECT_EQ(nearest_anchor(5, std::vector<float>{42}), 0u);
  BandRow short_row{20, {{0, &items[0]}}};
  // Of equally wide rows the later one gives the anchors.
  BandRow other{30, {{2, &items[2]}, {3, &items[3]}, {1, &items[1]}}};
  std::vector<BandRow> rows = {row, short_row, other};
  EXPECT_EQ(widest_row_anchors(rows), row_anchors(other));
  EXPECT_EQ(widest_row_anchors(rows), (std::vector<float>{90, 125, 142}));
  EXPECT_EQ(rows_hitting_anchors(rows, std::vector<float>{90, 140}, 2), 2u);
  EXPECT_TRUE(widest_row_anchors({}).empty());
}

// ---- caption cuts ----

TEST(Captions, CaptionNumbers) {
  struct Case {
    const char* text;
    std::optional<uint32_t> number;
  };
  const Case cases[] = {
      {"Table 3: Results", 3},
      {"TABLE 12.", 12},
      {"Table (4)", 4},
      {"table a.1", 1},
      {"Table A1", 1},
      {"  Table 2  ", 2},
      {"Table IV", {}},
      {"Table 1.2", {}},
      {"Tables 3", {}},
      {"Table", {}},
      {"Table ", {}},
      {"table 99999999999", {}},
      {"Table 4294967295", 4294967295u},
      {"Table 4294967296", {}},
      {"Tablet 2", {}},
      {"The table 2", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(table_caption_number(c.text), c.number) << c.text;
}

std::vector<float> positions(const std::vector<RuleSegment>& piece) {
  std::vector<float> out;
  for (const auto& r : piece) out.push_back(r.position);
  return out;
}

std::vector<std::vector<float>> cut(const std::vector<float>& ys, const std::vector<TextItem>& items) {
  std::vector<RuleSegment> rules;
  for (float y : ys) rules.push_back({y, 100, 400});
  std::vector<std::vector<float>> out;
  for (const auto& piece : split_rules_at_captions(rules, items, 1)) out.push_back(positions(piece));
  return out;
}

std::vector<TextItem> rows_at(const std::vector<float>& ys) {
  std::vector<TextItem> out;
  for (float y : ys) out.push_back(item("cell", 150, y, 30));
  return out;
}

TEST(Captions, StacksCutAtCaptionsAndEmptyGaps) {
  using Pieces = std::vector<std::vector<float>>;
  EXPECT_TRUE(cut({}, {}).empty());
  EXPECT_EQ(cut({500}, {}), (Pieces{{500}}));
  // An inner gap 80 tall without text is an empty band; outer gaps are never tested.
  EXPECT_EQ(cut({700, 680, 600, 580}, {}), (Pieces{{700, 680}, {600, 580}}));
  EXPECT_EQ(cut({700, 600, 500}, {}), (Pieces{{700, 600, 500}}));
  // A caption cuts any gap, the first included; on a rule it does not.
  EXPECT_EQ(cut({700, 680, 660}, {item("Table 2: Results", 120, 690, 80)}), (Pieces{{700}, {680, 660}}));
  EXPECT_EQ(cut({700, 680, 660}, {item("Table 2: Results", 120, 680, 80)}), (Pieces{{700, 680, 660}}));
  EXPECT_EQ(cut({700, 680, 660}, {item("Table 2: Results", 120, 670, 80, 10, 2)}), (Pieces{{700, 680, 660}}));
  // The inner gap 0..100: rows at 40..90 leave 40 empty (under 45), rows at 50..90 leave 50.
  EXPECT_EQ(cut({130, 100, 0, -30}, rows_at({40, 50, 60, 70, 80, 90})), (Pieces{{130, 100, 0, -30}}));
  EXPECT_EQ(cut({130, 100, 0, -30}, rows_at({50, 60, 70, 80, 90})), (Pieces{{130, 100}, {0, -30}}));
  // Marks within 2.5 of each other are one: 40 and 42 leave the stretch 42..100 alone.
  EXPECT_EQ(cut({130, 100, 0, -30}, rows_at({10, 20, 30, 40, 42})), (Pieces{{130, 100}, {0, -30}}));
  // Text beside the rules does not fill the gap.
  auto beside = rows_at({40, 50, 60, 70, 80, 90});
  for (auto& i : beside) i.x = 500;
  EXPECT_EQ(cut({130, 100, 0, -30}, beside), (Pieces{{130, 100}, {0, -30}}));
}

// ---- grids of rule stacks ----

struct StackPage {
  std::vector<TextItem> items;
  std::vector<RuleSegment> group;
  std::vector<RuleSegment> vertical;
  std::vector<RuleSegment> logical;
};

// Rules at 500, 480, 460 from 100 to 300, one vertical rule at 200, body text in both
// columns and a header 10 above the top rule.
StackPage stack_page() {
  StackPage p;
  p.group = {{500, 100, 300}, {480, 100, 300}, {460, 100, 300}};
  p.logical = p.group;
  p.vertical = {{200, 460, 500}};
  p.items = {item("Score", 210, 510, 30), item("Ann", 110, 490, 20), item("12", 210, 490, 10),
             item("Bob", 110, 470, 20),   item("9", 210, 470, 5),    item("Name", 110, 510, 30)};
  return p;
}

std::optional<DetectedTable> grid_of(const StackPage& p) {
  return grid_from_segments({p.items, p.logical, p.vertical, 1}, p.group);
}

TEST(SegmentGrids, HeaderAboveTheTopRule) {
  auto table = grid_of(stack_page());
  ASSERT_TRUE(table);
  EXPECT_EQ(table->cells, (CellRows{{"Name", "Score"}, {"Ann", "12"}, {"Bob", "9"}}));
  EXPECT_EQ(table->column_positions, (std::vector<float>{100, 200, 300}));
  EXPECT_EQ(table->row_positions, (std::vector<float>{510, 500, 480}));
  EXPECT_EQ(table->item_indices, (std::vector<size_t>{0, 1, 2, 3, 4, 5}));
}

TEST(SegmentGrids, Rejections) {
  struct Case {
    const char* name;
    void (*change)(StackPage&);
    bool table;
  };
  const Case cases[] = {
      {"99 wide",
       [](StackPage& p) {
         for (auto& r : p.group) r.end = 199;
       },
       false},
      {"19 tall",
       [](StackPage& p) {
         p.group = {{500, 100, 300}, {490, 100, 300}, {481, 100, 300}};
       },
       false},
      {"no interior vertical", [](StackPage& p) { p.vertical.clear(); }, false},
      {"vertical 5 inside the left end",
       [](StackPage& p) {
         p.vertical = {{105, 460, 500}};
       },
       false},
      {"25 interior positions",
       [](StackPage& p) {
         for (int i = 0; i < 24; ++i) p.vertical.push_back({104 + 7.5f * static_cast<float>(i), 460, 500});
       },
       false},
      {"short vertical",
       [](StackPage& p) {
         p.vertical = {{200, 468, 500}};
       },
       false},
      {"rules that snap to two edges", [](StackPage& p) { p.group[1].position = 497.5f; }, false},
      {"an empty column",
       [](StackPage& p) {
         p.items[2].x = 150;
         p.items[4].x = 150;
       },
       false},
      {"no header",
       [](StackPage& p) {
         p.items[0].y = 535;
         p.items[5].y = 535;
       },
       false},
      {"header with an empty second cell", [](StackPage& p) { p.items[0].x = 120; }, false},
      {"stub column", [](StackPage& p) { p.items[5].text = " "; }, true},
      {"header item centred left of the grid", [](StackPage& p) { p.items[5].x = 80; }, false},
      {"foreign rule inside the box",
       [](StackPage& p) {
         p.logical.push_back({470, 150, 250});
       },
       false},
      {"foreign rule beside the box",
       [](StackPage& p) {
         p.logical.push_back({470, 320, 400});
       },
       true},
      // A caption or paragraph line above the rules runs across the column edge at 200.
      {"text across a column edge above the rules",
       [](StackPage& p) {
         p.items[0] = item("The scores of the two players.", 150, 510, 150);
         p.items[5].text = " ";
       },
       false},
  };
  for (const auto& c : cases) {
    StackPage p = stack_page();
    c.change(p);
    EXPECT_EQ(grid_of(p).has_value(), c.table) << c.name;
  }
  // A stub column lets another stack's rule through only when its header cell is empty.
  StackPage stub = stack_page();
  stub.items[5].text = " ";
  stub.logical.push_back({470, 150, 250});
  EXPECT_TRUE(grid_of(stub));
}

TEST(SegmentGrids, EveryGroupTopFirst) {
  // One stack of six rules holding two tables, cut at the caption between them.
  StackPage p = stack_page();
  std::vector<RuleSegment> stack = {{600, 100, 300}, {580, 100, 300}, {560, 100, 300},
                                    {500, 100, 300}, {480, 100, 300}, {460, 100, 300}};
  std::vector<TextItem> items = p.items;
  for (const TextItem& i : p.items) {
    TextItem upper = i;
    upper.y += 100;
    items.push_back(upper);
  }
  items[5].text = " ";  // the lower table's header cell above its stub column
  // Out of reach of the lower header, which would otherwise take it in.
  items.push_back(item("Table 2: Marks", 100, 540, 80));
  std::vector<RuleSegment> vertical = {{200, 460, 500}, {200, 560, 600}};
  std::vector<DetectedTable> found = grids_from_stacks({items, stack, vertical, 1}, GapText(items, 1));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].row_positions.front(), 610);
  EXPECT_EQ(found[1].row_positions.front(), 510);
  EXPECT_EQ(found[1].cells[0], (std::vector<std::string>{"", "Score"}));
}

// ---- the driver ----

TEST(DetectLines, PagesWithoutEnoughRules) {
  std::vector<TextItem> items = fill_cells({100, 200, 300}, {700, 680, 660}, {{"a", "b"}, {"c", "d"}});
  CapturedLog log;
  EXPECT_TRUE(detect_lines(items, {}, 1).empty());
  EXPECT_TRUE(detect_lines(items, testpages::line_grid({100, 200, 300}, {700, 680, 660}, 2), 1).empty());
  // One underline and a few vertical strokes; and a grid of strokes too short to be rules.
  std::vector<PdfLine> underline = {hline(650, 100, 300), vline(100, 600, 700), vline(200, 600, 700)};
  EXPECT_TRUE(detect_lines(items, underline, 1).empty());
  EXPECT_TRUE(detect_lines(items, testpages::line_grid({100, 110, 119}, {700, 690, 681}), 1).empty());
  EXPECT_TRUE(log.records().empty()) << log.text();
}

// A boxed table whose rows are each shorter than a rule, ruled cell by cell: its rows' rules run
// across it, its column rules come one piece per row. Open at its sides, its columns come from
// its text.
TEST(DetectLines, BoxedGridWithColumnRulesOnePiecePerRow) {
  const std::vector<float> xs = {72, 160, 260, 380, 520};
  const std::vector<float> ys = evenly(720, -14, 6);
  const CellRows texts = {{"Step", "Head", "Modifier", "Relation"}, {"1", "A,w,t", "A,B,w,t", "A,B,w,t,C"},
                          {"2", "A,t", "A,B,t", "A,B,t,C"},        {"3", "A", "A,B", "A,B,C"},
                          {"4", "-", "-", "Ri"}};
  std::vector<PdfLine> lines;
  for (float y : ys) lines.push_back(hline(y, xs.front(), xs.back()));
  for (size_t r = 0; r + 1 < ys.size(); ++r)
    for (float x : xs) lines.push_back(vline(x, ys[r + 1], ys[r]));
  const std::vector<TextItem> items = fill_cells(xs, ys, texts);
  auto tables = detect_lines(items, lines, 1);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].cells, texts);
}

TEST(DetectLines, TextAnchorTableAboveARuledGrid) {
  // Upper: a table ruled above and below its header and below its body, no vertical rules.
  std::vector<TextItem> items = {item("Model", 100, 745, 30), item("Speed", 220, 745, 30), item("Range", 340, 745, 30),
                                 item("Alpha", 100, 725, 30), item("fast", 220, 725, 20),  item("short", 340, 725, 25),
                                 item("Beta", 100, 710, 25),  item("slow", 220, 710, 20),  item("long", 340, 710, 20)};
  std::vector<PdfLine> lines = {hline(760, 95, 420), hline(738, 95, 420), hline(700, 95, 420)};
  // Lower: a fully ruled grid of different width.
  const std::vector<float> xs = {100, 180, 260};
  const std::vector<float> ys = {600, 580, 560, 540};
  auto grid_items = fill_cells(xs, ys, {{"Key", "Value"}, {"k1", "v1"}, {"k2", "v2"}});
  items.insert(items.end(), grid_items.begin(), grid_items.end());
  auto grid_lines = testpages::line_grid(xs, ys);
  lines.insert(lines.end(), grid_lines.begin(), grid_lines.end());

  CapturedLog log;
  auto tables = detect_lines(items, lines, 1);
  ASSERT_EQ(tables.size(), 2u) << log.text();
  EXPECT_EQ(tables[0].cells,
            (CellRows{{"Model", "Speed", "Range"}, {"Alpha", "fast", "short"}, {"Beta", "slow", "long"}}));
  EXPECT_EQ(tables[1].cells, (CellRows{{"Key", "Value"}, {"k1", "v1"}, {"k2", "v2"}}));
  EXPECT_EQ(tables[0].item_indices, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(tables[1].item_indices, (std::vector<size_t>{9, 10, 11, 12, 13, 14}));
  EXPECT_TRUE(log.contains("detect_lines p1: accepted text-anchor rule table 3x3 from 3 rules")) << log.text();
  // The follow-up runs see the grid's rules only: 4 horizontal, 3 vertical.
  EXPECT_TRUE(log.contains("detect_lines p1: 4 horiz, 3 vert lines (of 7 total on page)")) << log.text();
}

TEST(DetectLines, NoItemInTwoTables) {
  // A fully ruled grid whose rules also make a stack with a header above it: the legacy
  // grid and the stack's grid claim the same body items; one of them is returned.
  const std::vector<float> xs = {100, 200, 300};
  const std::vector<float> ys = {700, 680, 660};
  auto items = fill_cells(xs, ys, {{"a1", "b1"}, {"a2", "b2"}});
  items.push_back(item("Head", 110, 710, 20));
  items.push_back(item("Tail", 210, 710, 20));
  CapturedLog log;
  auto tables = detect_lines(items, testpages::line_grid(xs, ys), 1);
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].cells, (CellRows{{"Head", "Tail"}, {"a1", "b1"}, {"a2", "b2"}}));
  EXPECT_TRUE(log.contains("ACCEPTED 2x2 grid")) << log.text();
  EXPECT_TRUE(log.contains("selected 1 table(s) from 2 legacy and alternative hypotheses")) << log.text();
}

TEST(GroupRulesByExtent, ClosestGroupAcrossNeighbouringCells) {
  struct Case {
    const char* name;
    std::vector<RuleSegment> rules;
    std::vector<size_t> group_sizes;
  };
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"exactly 8 apart", {{1, 15, 100}, {2, 23, 108}}, {2}},
      {"just over 8 apart", {{1, 15, 100}, {2, 23.01f, 100}}, {1, 1}},
      {"the closer of two fitting groups", {{1, 0, 100}, {2, 0, 108.5f}, {3, 0, 104.5f}}, {1, 2}},
      {"a tie keeps the earlier group", {{1, 0, 100}, {2, 0, 108.5f}, {3, 0, 104.25f}}, {2, 1}},
      {"no number fits nothing", {{1, kNaN, 100}, {2, kNaN, 100}, {3, 0, kInf}, {4, 0, kInf}}, {1, 1, 1, 1}},
      {"far coordinates", {{1, 3e37f, 3.1e37f}, {2, 3e37f, 3.1e37f}, {3, -3e38f, 3e38f}}, {2, 1}},
  };
  for (const auto& c : cases) {
    std::vector<size_t> sizes;
    for (const auto& g : group_rules_by_extent(c.rules)) sizes.push_back(g.size());
    EXPECT_EQ(sizes, c.group_sizes) << c.name;
  }
  // A dashed rule of 10,000 pieces: every piece its own group, found without a quadratic walk.
  std::vector<RuleSegment> dashes;
  for (int i = 0; i < 10000; ++i)
    dashes.push_back({300, 30.0f * static_cast<float>(i), 30.0f * static_cast<float>(i) + 20});
  EXPECT_EQ(group_rules_by_extent(dashes).size(), 10000u);
}

}  // namespace
}  // namespace pagewright::tables

// Tables drawn with horizontal rules only, on synthetic pages: the band's table anchored on
// its header row, and the bands a page's rules make.
#include <gtest/gtest.h>

#include <string>

#include "tables/table_log.h"
#include "tables/text_anchor.h"
#include "testsupport/table_pages.h"
#include "types/on_page.h"

namespace pagewright::tables {
namespace {

using testpages::CapturedLog;
using testpages::hline;
using testpages::item;
using testpages::vline;

// Each height becomes one horizontal rule from x0 to x1, in the order given, so callers list them
// top to bottom. The default span of 60 to 420 is where the expected outer column boundaries fall
// in the tests below.
std::vector<RuleSegment> rules_at(const std::vector<float>& ys, float x0 = 60, float x1 = 420) {
  std::vector<RuleSegment> out;
  for (float y : ys) out.push_back({y, x0, x1});
  return out;
}

// Rows of texts at the given x positions, the first row 10 below `top`, 15 apart.
std::vector<TextItem> rows_of(const std::vector<std::vector<std::string>>& rows, const std::vector<float>& xs,
                              float top = 700, float width = 30) {
  std::vector<TextItem> out;
  float y = top - 10;
  for (const auto& row : rows) {
    for (size_t c = 0; c < row.size(); ++c) {
      // An empty string leaves its column without an item, so a row can fill fewer columns than
      // the header does.
      if (!row[c].empty()) out.push_back(item(row[c], xs[c], y, width));
    }
    // The height drops by 15 for each row, even a row with no items. With top 700, rows sit at
    // 690, 675, 660, 645 and 630.
    y -= 15;
  }
  return out;
}

// Runs the same two steps that text_anchor_rule_tables runs on each band, on page 1. The
// page-level skips (even spacing, crowding, vertical rules) are left out.
std::optional<DetectedTable> band_table(const std::vector<TextItem>& items, const std::vector<RuleSegment>& rules) {
  auto rows = text_rows_in_band(items, rules, 1);
  return table_from_anchor_band(rules, rows, 1);
}

const std::vector<std::vector<std::string>> kShapes = {{"Name", "Colour", "Size"},
                                                       {"Ball", "red", "small"},
                                                       {"Box", "blue", "large"},
                                                       {"Cone", "green", "tall"},
                                                       {"Disc", "white", "flat"}};
// The header's x positions are the anchors. Body items share these x positions.
const std::vector<float> kShapeXs = {72, 180, 300};

TEST(AnchorBand, GridAnchoredOnTheHeaderRow) {
  auto table = band_table(rows_of(kShapes, kShapeXs), rules_at({700, 685, 620}));
  ASSERT_TRUE(table);
  EXPECT_EQ(table->cells, (CellRows{kShapes.begin(), kShapes.end()}));
  // Inner boundaries are midpoints of neighbouring anchors: (72 + 180) / 2 = 126 and (180 + 300) /
  // 2 = 240. The outer boundaries are the rule ends.
  EXPECT_EQ(table->column_positions, (std::vector<float>{60, 126, 240, 420}));
  // One position per text row, at the items' heights.
  EXPECT_EQ(table->row_positions, (std::vector<float>{690, 675, 660, 645, 630}));
  // Five rows of three items each.
  EXPECT_EQ(table->item_indices.size(), 15u);
  // The boundaries reach the anchors when the rules stop short of them.
  auto inside = band_table(rows_of(kShapes, kShapeXs), rules_at({700, 685, 620}, 80, 295));
  ASSERT_TRUE(inside);
  // The left boundary is the smaller of rule start 80 and first anchor 72. The right boundary is
  // the larger of rule end 295 and last anchor 300.
  EXPECT_EQ(inside->column_positions, (std::vector<float>{72, 126, 240, 300}));
}

TEST(AnchorBand, AnchorsJoinWithinSixAndTiesGoLeft) {
  // Header items at 72, 75 and 200 give the anchors 72 and 200; a body item halfway between
  // them (at 136) goes to the left column. Two anchors need five rules and at most v + 2 rows.
  std::vector<TextItem> items = {item("Part", 72, 740, 20), item("no.", 75, 740, 15), item("Count", 200, 740, 30)};
  // Six body rows, at 725 down to 650.
  for (int r = 0; r < 6; ++r) {
    float y = 725 - 15 * static_cast<float>(r);
    items.push_back(item("p" + std::to_string(r), 72, y, 10));
    // Only row 2 moves its count to 136, the midpoint (72 + 200) / 2, so it joins "p2" in the left
    // cell and leaves the right cell empty.
    items.push_back(item(std::to_string(r * 3), r == 2 ? 136 : 200, y, 10));
  }
  // The header plus six body rows make seven rows, exactly the 5 + 2 allowed.
  auto table = band_table(items, rules_at({750, 733, 700, 680, 635}));
  ASSERT_TRUE(table);
  EXPECT_EQ(table->column_positions, (std::vector<float>{60, 136, 420}));
  EXPECT_EQ(table->cells[0], (std::vector<std::string>{"Part no.", "Count"}));
  EXPECT_EQ(table->cells[3], (std::vector<std::string>{"p2 6", ""}));
  // Eight rows are too many for five rules; three rules are too few for two anchors.
  items.push_back(item("p6", 72, 636, 10));
  EXPECT_FALSE(band_table(items, rules_at({750, 733, 700, 680, 635})));
  items.pop_back();
  // With p6 removed, the rows fit again, so only the number of rules decides this case.
  EXPECT_FALSE(band_table(items, rules_at({750, 733, 635})));
}

TEST(AnchorBand, Rejections) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> rows;
    std::vector<float> xs;
    std::vector<float> rule_xs;
    bool table;
  };
  auto with_header = [](std::vector<std::string> header) {
    auto rows = kShapes;
    rows[0] = std::move(header);
    return rows;
  };
  // Anchors at 72, 85 and 97 are 25 apart from first to last. The spans of 72 to 121 and 72 to 122
  // are 49 and 50 wide, since the anchors stay inside both.
  const Case cases[] = {
      {"a header of years", with_header({"2019", "2020", "2021"}), kShapeXs, {60, 420}, false},
      {"a mostly numeric header", with_header({"Name", "2020", "2021"}), kShapeXs, {60, 420}, false},
      {"one numeric header cell", with_header({"Name", "Colour", "2021"}), kShapeXs, {60, 420}, true},
      {"anchors 25 apart", kShapes, {72, 85, 97}, {60, 420}, false},
      {"an extent of 49", kShapes, {72, 90, 105}, {72, 121}, false},
      {"an extent of 50", kShapes, {72, 90, 105}, {72, 122}, true},
  };
  for (const auto& c : cases) {
    // Items are 5 wide here, narrower than the default 30.
    EXPECT_EQ(
        band_table(rows_of(c.rows, c.xs, 700, 5), rules_at({700, 685, 620}, c.rule_xs[0], c.rule_xs[1])).has_value(),
        c.table)
        << c.name;
  }
  // A body item more than 6 left of the first anchor.
  auto items = rows_of(kShapes, kShapeXs);
  // Item 3 is "Ball", the first item of the second row. At 65.9 it is more than 6 left of anchor
  // 72. At exactly 66 it is 6 away and is kept.
  items[3].x = 65.9f;
  EXPECT_FALSE(band_table(items, rules_at({700, 685, 620})));
  items[3].x = 66;
  EXPECT_TRUE(band_table(items, rules_at({700, 685, 620})));
  // Four rules and three anchors fit no shape.
  EXPECT_FALSE(band_table(rows_of(kShapes, kShapeXs), rules_at({700, 685, 650, 620})));
}

TEST(AnchorBand, TwoRulesAroundAShortList) {
  // A header of several columns over one left-aligned column of short entries.
  std::vector<std::vector<std::string>> rows = {{"Term", "Meaning", "Since"}};
  // Each entry is a row of one item, so the body fills only the first column.
  for (const char* t : {"alpha", "beta gamma", "delta", "epsilon zeta eta theta"}) rows.push_back({t});
  EXPECT_TRUE(band_table(rows_of(rows, kShapeXs), rules_at({700, 620})));
  rows[2] = {"a phrase of five words"};
  // One entry of five words rejects the band, while the four-word "epsilon zeta eta theta" did
  // not.
  EXPECT_FALSE(band_table(rows_of(rows, kShapeXs), rules_at({700, 620})));
}

TEST(AnchorBand, SingleAnchorHeadingOverIdentifiers) {
  std::vector<std::vector<std::string>> rows = {{"Fields"},        {"user_id"}, {"created_at"},
                                                {"email_address"}, {"status"},  {"org:name"}};
  auto items = rows_of(rows, {100});
  auto table = band_table(items, rules_at({700, 686, 600}, 100, 300));
  ASSERT_TRUE(table);
  // The heading and all five identifiers form a single row. The identifiers are joined with spaces
  // into one cell beside the heading.
  EXPECT_EQ(table->cells, (CellRows{{"Fields", "user_id created_at email_address status org:name"}}));
  EXPECT_EQ(table->column_positions, (std::vector<float>{100, 170, 300}));
  EXPECT_EQ(table->row_positions, (std::vector<float>{690}));
  EXPECT_EQ(table->item_indices, (std::vector<size_t>{0, 1, 2, 3, 4, 5}));
  // Three of five identifiers are too few.
  rows[2] = {"created"};
  rows[3] = {"email"};
  EXPECT_FALSE(band_table(rows_of(rows, {100}), rules_at({700, 686, 600}, 100, 300)));
}

TEST(AnchorBand, UnboundedAndProseCandidatesAreNamed) {
  CapturedLog log;
  // Ten rows of prose under a three-column header, between three rules.
  std::vector<std::vector<std::string>> prose = {{"When", "What", "Where"}};
  for (int r = 0; r < 9; ++r) prose.push_back({"the river rose again", "late", ""});
  // Ten rows sit under three rules. There are 21 items, since each body row's empty third cell
  // makes none: 3 + 9 × 2.
  EXPECT_FALSE(band_table(rows_of(prose, kShapeXs, 700, 10), rules_at({700, 685, 540})));
  EXPECT_TRUE(log.contains("detect_lines p1: rejected unbounded text-anchor candidate (10 rows, 0 wide of 21 items)",
                           kLinesTarget))
      << log.text();
  // Items filling most of their column's width.
  log.clear();
  // Only the item width changes from the accepted shape table, from 30 to 90.
  EXPECT_FALSE(band_table(rows_of(kShapes, kShapeXs, 700, 90), rules_at({700, 685, 620})));
  EXPECT_TRUE(log.contains("rejected unbounded text-anchor candidate (5 rows, 10 wide of 15 items)")) << log.text();

  log.clear();
  auto overlong = kShapes;
  // One cell of 241 characters is enough; CellCounts below shows 241 characters as overlong.
  overlong[2][1] = std::string(241, 'x');
  EXPECT_FALSE(band_table(rows_of(overlong, kShapeXs, 700, 5), rules_at({700, 685, 620})));
  EXPECT_TRUE(log.contains("detect_lines p1: rejected prose-like text-anchor candidate (1 long of 15 cells)"))
      << log.text();
  // Two long cells among ten filled cells are prose-like; among eleven they are not.
  std::vector<std::vector<std::string>> rows = {{"Name", "Colour", "Size"},
                                                {"Ball", std::string(120, 'r'), std::string(120, 's')},
                                                {"Box", "blue", "large"},
                                                {"Cone", "", ""}};
  log.clear();
  // Filled cells are three in each of the first three rows and only "Cone" in the last: ten in
  // all. The two 120-character cells are the long ones.
  EXPECT_FALSE(band_table(rows_of(rows, kShapeXs, 700, 5), rules_at({700, 685, 620})));
  EXPECT_TRUE(log.contains("rejected prose-like text-anchor candidate (2 long of 10 cells)")) << log.text();
  rows[3][1] = "green";
  EXPECT_TRUE(band_table(rows_of(rows, kShapeXs, 700, 5), rules_at({700, 685, 620})));
}

TEST(AnchorBand, CellCounts) {
  std::vector<std::string> cells = {"the river rose", "river rose", "a b c d e f", std::string(101, 'x'),
                                    "\u00e9t\u00e9 \u00e0 Paris ici"};
  EXPECT_EQ(count_prose_cells(cells), 2u);
  EXPECT_EQ(count_long_cells(cells), 1u);
  EXPECT_FALSE(has_overlong_cell(cells));
  // Characters, not bytes: 121 two-byte letters are 121 characters.
  std::string accented;
  for (int i = 0; i < 121; ++i) accented += "\u00e9";
  EXPECT_EQ(count_long_cells(std::vector<std::string>{accented, std::string(100, 'x')}), 1u);
  cells.push_back(std::string(241, 'x'));
  // Without this cell the longest is 101 characters, which is long but not overlong.
  EXPECT_TRUE(has_overlong_cell(cells));
}

// ---- the bands of a page ----

struct RulePage {
  std::vector<TextItem> items;
  std::vector<PdfLine> lines;
};

// The same three rules and five rows as the band tests, drawn as page lines on page 1.
RulePage shapes_page() {
  return {rows_of(kShapes, kShapeXs), {hline(700, 60, 420), hline(685, 60, 420), hline(620, 60, 420)}};
}

std::vector<TextAnchorTable> page_tables(const RulePage& p) {
  // Keeps only page 1's lines, so strokes of other pages neither form rules nor crowd a band.
  std::vector<const PdfLine*> page_lines = lines_on_page(p.lines, 1);
  ClassifiedRules rules = classify_rule_segments(page_lines);
  return text_anchor_rule_tables(p.items, rules.horizontal, rules.vertical, page_lines, 1);
}

TEST(TextAnchorRuleTables, BandWithItsRuleBox) {
  CapturedLog log;
  auto found = page_tables(shapes_page());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].table.cells, (CellRows{kShapes.begin(), kShapes.end()}));
  // The rule box spans the rules' ends and heights, not the text.
  EXPECT_EQ(found[0].rules.x_min, 60);
  EXPECT_EQ(found[0].rules.x_max, 420);
  EXPECT_EQ(found[0].rules.y_min, 620);
  EXPECT_EQ(found[0].rules.y_max, 700);
  // The size reads rows by columns: five rows of three cells.
  EXPECT_TRUE(log.contains("detect_lines p1: accepted text-anchor rule table 5x3 from 3 rules", kLinesTarget));
  EXPECT_TRUE(
      log.contains("detect_lines p1: logical horizontal rules: [(700, 60, 420), (685, 60, 420), (620, 60, "
                   "420)]"))
      << log.text();
}

TEST(TextAnchorRuleTables, BandsSkipped) {
  struct Case {
    const char* name;
    std::vector<PdfLine> extra;
    bool table;
  };
  std::vector<PdfLine> six_short;
  // Each of these rules runs from 630 to 655, inside the band from 620 to 700 but short of
  // spanning it. Being 50 apart, they stay six distinct positions.
  for (int i = 0; i < 6; ++i) six_short.push_back(vline(100 + 50 * static_cast<float>(i), 630, 655));
  std::vector<PdfLine> five_short(six_short.begin(), six_short.end() - 1);
  auto strokes = [](int count, uint32_t page) {
    std::vector<PdfLine> out;
    // A short stroke inside the band's box.
    for (int i = 0; i < count; ++i) out.push_back(PdfLine{100, 650, 103, 652, page});
    return out;
  };
  // 196 strokes plus the three rules make 199 lines near the band on page 1. The ten page-2
  // strokes would push the total past 200 if they counted.
  auto with_other_page = strokes(196, 1);
  auto other = strokes(10, 2);
  with_other_page.insert(with_other_page.end(), other.begin(), other.end());
  const Case cases[] = {
      {"three full-height vertical rules", {vline(60, 620, 700), vline(200, 620, 700), vline(420, 620, 700)}, false},
      {"two full-height vertical rules", {vline(60, 620, 700), vline(420, 620, 700)}, true},
      {"six short vertical rules", six_short, false},
      {"five short vertical rules", five_short, true},
      // The three rules count among the lines around the band.
      {"199 lines around the band", strokes(196, 1), true},
      {"200 lines around the band", strokes(197, 1), false},
      {"lines of another page", with_other_page, true},
  };
  for (const auto& c : cases) {
    RulePage p = shapes_page();
    p.lines.insert(p.lines.end(), c.extra.begin(), c.extra.end());
    EXPECT_EQ(page_tables(p).size(), c.table ? 1u : 0u) << c.name;
  }
  // A single ruled line of text between two rules.
  RulePage single = {rows_of({{"Name", "Colour", "Size"}}, kShapeXs), {hline(700, 60, 420), hline(680, 60, 420)}};
  EXPECT_TRUE(page_tables(single).empty());
}

TEST(TextAnchorRuleTables, EvenlySpacedStacksAreSkipped) {
  // Two anchors under five rules: at an exact pitch of 20 the stack reads as ruled paper.
  std::vector<std::vector<std::string>> rows = {{"Key", "Value"}, {"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}};
  RulePage p{rows_of(rows, {72, 200}), {}};
  // Rules 20 apart, from 700 down to 620.
  for (float y : {700.0f, 680.0f, 660.0f, 640.0f, 620.0f}) p.lines.push_back(hline(y, 60, 420));
  EXPECT_TRUE(page_tables(p).empty());
  // The last gap becomes 25, so the spacing is no longer even and the band is kept.
  p.lines.back() = hline(615, 60, 420);
  EXPECT_EQ(page_tables(p).size(), 1u);
}

TEST(TextAnchorRuleTables, TwoTablesOfOneStackCutAtTheCaption) {
  RulePage p = shapes_page();
  // The lower table's rows sit at 550 down to 490, under rules at 560, 545 and 480.
  auto lower = rows_of(kShapes, kShapeXs, 560);
  p.items.insert(p.items.end(), lower.begin(), lower.end());
  // The caption at 590 lies between the upper band's last rule (620) and the lower band's first
  // (560). All six rules share one extent and form one stack, which is split at this caption.
  p.items.push_back(item("Table 2: More shapes", 72, 590, 100));
  for (float y : {560.0f, 545.0f, 480.0f}) p.lines.push_back(hline(y, 60, 420));
  auto found = page_tables(p);
  ASSERT_EQ(found.size(), 2u);
  // Tables come sorted by their top row, highest first: 690 before 550.
  EXPECT_EQ(found[0].rules.y_max, 700);
  EXPECT_EQ(found[0].rules.y_min, 620);
  EXPECT_EQ(found[1].rules.y_max, 560);
  EXPECT_EQ(found[1].rules.y_min, 480);
  EXPECT_EQ(found[0].table.item_indices.front(), 0u);
  // The lower table's items were appended after the upper table's 15, so its first index is 15.
  EXPECT_EQ(found[1].table.item_indices.front(), 15u);
}

}  // namespace
}  // namespace pagewright::tables

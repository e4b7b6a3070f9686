/*
 * Tests the heuristic steps of table detection, each on small pages built from the item helper,
 * which takes text, x, y, width and optionally a font size. The steps covered are struck zones and
 * their underline columns, work items (merged row fragments, split figure runs, cut typewriter
 * lines, eligibility), raised fragments, aligned regions and their score, column boundaries,
 * header-row and label-column recovery, and the FirstNearKey row keys. Several steps feed later
 * ones: find_struck_zones gives the zones that zone_allows, protected_items and build_work_items
 * take, and a YOrder is built from the same items handed to recover_header_row. Some tests also
 * check log text through CapturedLog.
 */
#include "tables/heuristic_steps.h"

#include <gtest/gtest.h>

#include <limits>

#include "tables/grid.h"
#include "tables/position_index.h"
#include "testsupport/table_pages.h"

namespace pagewright::tables {
namespace {

using testpages::CapturedLog;
using testpages::item;
using testpages::item_pairs;

// Returns the same item that item builds, with only its strikethrough flag set.
TextItem struck(std::string text, float x, float y, float w) {
  TextItem out = item(std::move(text), x, y, w);
  out.strikethrough = true;
  return out;
}

// Returns the same item that item builds, with only its underline flag set.
TextItem underlined(std::string text, float x, float y, float w) {
  TextItem out = item(std::move(text), x, y, w);
  out.underline = true;
  return out;
}

// Rows at 700 and 636 are exactly 64 apart and form one zone padded by 36 on each side, 600..736.
// Its x extent 100..150 is padded by 12 to 88..162. Moving the second row to 635.5 widens the gap
// to 64.5, and then no zone forms.
TEST(StruckZones, ZonesNeedTwoStruckRowsWithin64) {
  std::vector<TextItem> plain = {item("a", 100, 700, 50), item("b", 100, 600, 50)};
  StruckZones none = find_struck_zones(plain, 400);
  EXPECT_TRUE(none.zones.empty());
  EXPECT_TRUE(zone_allows(plain[0], none));
  EXPECT_TRUE(protected_items(plain, none).empty());

  std::vector<TextItem> one_row = {struck("gone", 100, 700, 50), item("kept", 100, 690, 50)};
  StruckZones single = find_struck_zones(one_row, 400);
  EXPECT_TRUE(single.zones.empty());
  // A struck item is refused by zone_allows even when no zone formed, while the plain item just
  // below it passes.
  EXPECT_FALSE(zone_allows(one_row[0], single));
  EXPECT_TRUE(zone_allows(one_row[1], single));

  std::vector<TextItem> two = {struck("x", 100, 700, 50), struck("y", 100, 636, 50)};
  StruckZones zone = find_struck_zones(two, 400);
  ASSERT_EQ(zone.zones.size(), 1u);
  EXPECT_EQ(zone.zones[0].y_min, 600);
  EXPECT_EQ(zone.zones[0].y_max, 736);
  EXPECT_EQ(zone.zones[0].intervals, (std::vector<XRange>{{88, 162}}));
  EXPECT_FALSE(zone.zones[0].wide);
  two[1].y = 635.5f;
  EXPECT_TRUE(find_struck_zones(two, 400).zones.empty());
}

// The struck lines span 200 of a page width of 400 and make a wide zone. «inside far right» at y
// 694 lies within 652..736 and is refused, even though it sits right of the struck text; the item
// at 600 lies below the zone and passes.
TEST(StruckZones, WideZonesRefuseEverythingWithoutAnUnderlineColumn) {
  std::vector<TextItem> items = {struck("struck across the page", 50, 700, 200), struck("more", 50, 688, 200),
                                 item("inside far right", 500, 694, 40), item("below the zone", 50, 600, 40)};
  StruckZones zones = find_struck_zones(items, 400);
  ASSERT_EQ(zones.zones.size(), 1u);
  EXPECT_TRUE(zones.zones[0].wide);
  EXPECT_FALSE(zone_allows(items[2], zones));
  EXPECT_TRUE(zone_allows(items[3], zones));
}

// With a page width of 1000 the 60-wide struck lines make a narrow zone with the interval 88..172.
// x 300 falls outside it and passes; x 120 falls inside it and is refused.
TEST(StruckZones, NarrowZonesRefuseOnlyTextOverTheStruckExtent) {
  std::vector<TextItem> items = {struck("old", 100, 700, 60), struck("old", 100, 680, 60),
                                 item("right of it", 300, 690, 40), item("over it", 120, 690, 40)};
  StruckZones zones = find_struck_zones(items, 1000);
  ASSERT_EQ(zones.zones.size(), 1u);
  EXPECT_FALSE(zones.zones[0].wide);
  EXPECT_TRUE(zone_allows(items[2], zones));
  EXPECT_FALSE(zone_allows(items[3], zones));
}

TEST(StruckZones, UnderlineColumnsLetAlignedTextThrough) {
  // A left-aligned column over three rows with underlined text, inside a narrow zone.
  std::vector<TextItem> items = {struck("old", 100, 700, 80),     struck("old", 100, 676, 80),
                                 underlined("new", 102, 700, 30), item("new", 103, 688, 30),
                                 item("new", 101, 676, 30),       item("beside", 150, 688, 20)};
  StruckZones zones = find_struck_zones(items, 1000);
  ASSERT_EQ(zones.underline_columns.size(), 1u);
  // The column is the members' x from 101 to 103, widened by 4 on each side, which gives 97..107.
  EXPECT_EQ(zones.underline_columns[0], (std::vector<XRange>{{97, 107}}));
  EXPECT_TRUE(zone_allows(items[2], zones));
  EXPECT_TRUE(zone_allows(items[3], zones));
  EXPECT_FALSE(zone_allows(items[5], zones));
  // protected_items returns item indices. Only the underlined item 2 is kept, although plain items
  // 3 and 4 sit in the same column.
  auto kept = protected_items(items, zones);
  EXPECT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept.contains(2));

  // In a wide zone one underlined line is not enough; two lines more than 8 apart are.
  StruckZones wide = find_struck_zones(items, 100);
  ASSERT_TRUE(wide.zones[0].wide);
  EXPECT_TRUE(wide.underline_columns[0].empty());
  // Underlining item 4 at y 676 gives two underlined lines, 700 and 676, which are 24 apart. The
  // wide zone then gains a column; underline_columns is indexed like zones.
  items[4].underline = true;
  EXPECT_FALSE(find_struck_zones(items, 100).underline_columns[0].empty());
}

TEST(StruckZones, ColumnRunsAreMeasuredFromTheirFirstMember) {
  // Members at 100, 103, 106: the run of 100 stops before 106, which starts its own run.
  std::vector<TextItem> items = {struck("old", 90, 700, 80),  struck("old", 90, 660, 80), underlined("a", 100, 700, 5),
                                 item("b", 103, 688, 5),      item("c", 106, 676, 5),     item("d", 106, 664, 5),
                                 underlined("e", 106, 652, 5)};
  // 106 falls outside the run begun at 100, though it is only 3 from 103, so it starts a run of
  // its own. Its three members, one of them underlined, give 106−4..106+4 = 102..110.
  StruckZones zones = find_struck_zones(items, 1000);
  // 100 and 103 span two rows only; 106 spans three with an underlined member.
  EXPECT_EQ(zones.underline_columns[0], (std::vector<XRange>{{102, 110}}));
}

TEST(StruckZones, OverlappingZonesMeetHalfway) {
  // Row runs 70 apart make two zones whose padded ranges (564..646, 644..726) overlap.
  std::vector<TextItem> items = {struck("a", 100, 600, 50), struck("b", 100, 610, 50), struck("c", 100, 680, 50),
                                 struck("d", 100, 690, 50)};
  // Struck rows 610 and 680 are 70 apart, more than 64, so they make two zones. The stretch
  // 644..646 that both padded ranges share is split at its midpoint, 645.
  StruckZones zones = find_struck_zones(items, 400);
  ASSERT_EQ(zones.zones.size(), 2u);
  EXPECT_EQ(zones.zones[0].y_min, 564);
  EXPECT_EQ(zones.zones[0].y_max, 645);
  EXPECT_EQ(zones.zones[1].y_min, 645);
  EXPECT_EQ(zones.zones[1].y_max, 726);
}

TEST(WorkItems, FragmentsOfARowMerge) {
  struct Case {
    std::vector<TextItem> items;
    std::vector<std::string> texts;
  };
  // At the default size of 10, «Tot» ends at 115. A gap of 0 joins the two without a space, gaps
  // of 1 and 5 join them with one, and 5.5 splits them; a size of 7.5 never joins a size of 10. In
  // the last case c is 9.8 from a, the row key, so it opens a new row, and that row comes out
  // first.
  const Case cases[] = {
      {{item("Tot", 100, 500, 15), item("al", 115, 500, 10)}, {"Total"}},
      {{item("Tot", 100, 500, 15), item("al", 116, 500, 10)}, {"Tot al"}},
      {{item("Tot", 100, 500, 15), item("al", 120, 500, 10)}, {"Tot al"}},  // gap exactly 0.5 x size
      {{item("Tot", 100, 500, 15), item("al", 120.5f, 500, 10)}, {"Tot", "al"}},
      {{item("Big", 100, 500, 15), item("small", 115, 500, 10, 7.5f)}, {"Big", "small"}},
      // 4.9 apart share a row keyed by the first; a third 4.9 further opens a new row.
      {{item("a", 100, 500, 10), item("b", 110, 504.9f, 10), item("c", 120, 509.8f, 10)}, {"c", "ab"}},
  };
  for (const auto& c : cases) {
    MergedItems merged = merge_row_fragments(c.items, {});
    std::vector<std::string> texts;
    for (const auto& m : merged.items) texts.push_back(m.text);
    EXPECT_EQ(texts, c.texts) << c.items[0].text << "+" << c.items[1].text;
  }
  // Typewriter words one space (0.6 em) apart join; two spaces apart they stay two columns.
  auto typed = [](std::string text, float x) {
    // Each typed character is 6 wide. «Rain» ends at 124 and «(in)» starts at 130, a gap of 6,
    // which is 0.6 of size 10, so they join. «(in)» ends at 154 and «Frost» starts at 166, a gap
    // of 12, so it stays apart.
    const float width = 6.0f * static_cast<float>(text.size());
    TextItem t = item(std::move(text), x, 500, width);
    t.monospace = true;
    return t;
  };
  std::vector<std::string> typed_texts;
  for (const auto& m : merge_row_fragments(std::vector<TextItem>{typed("Rain", 100), typed("(in)", 130),
                                                                  typed("Frost", 166)},
                                           {})
                           .items)
    typed_texts.push_back(m.text);
  EXPECT_EQ(typed_texts, (std::vector<std::string>{"Rain (in)", "Frost"}));
  MergedItems total =
      merge_row_fragments(std::vector<TextItem>{item("Tot", 100, 500, 15), item("al", 115, 500, 10)}, {});
  // The merged item runs from 100 to 125, a width of 25, and lists both source indices in their
  // order.
  EXPECT_EQ(total.items[0].width, 25);
  EXPECT_EQ(total.source_indices[0], (std::vector<size_t>{0, 1}));
}

TEST(WorkItems, StyleDifferencesSplitOnlyProtectedItems) {
  // Underlined «Head» and plain «ing» join when neither index is protected. Naming either index as
  // protected keeps them apart.
  std::vector<TextItem> items = {underlined("Head", 100, 500, 20), item("ing", 120, 500, 15)};
  EXPECT_EQ(merge_row_fragments(items, {}).items.size(), 1u);
  EXPECT_EQ(merge_row_fragments(items, {0}).items.size(), 2u);
  EXPECT_EQ(merge_row_fragments(items, {1}).items.size(), 2u);
}

TEST(WorkItems, WideNumericRunsSplitIntoSlots) {
  // The 300-wide run of three figures yields pieces at x 150, 250 and 350, each 90 wide and each
  // keeping its own figure text.
  auto pieces = split_numeric_run(item("12.5 13.0 14.2", 100, 500, 300));
  ASSERT_TRUE(pieces);
  ASSERT_EQ(pieces->size(), 3u);
  EXPECT_EQ((*pieces)[0].x, 150);
  EXPECT_EQ((*pieces)[1].x, 250);
  EXPECT_EQ((*pieces)[2].x, 350);
  EXPECT_EQ((*pieces)[1].width, 90);
  EXPECT_EQ((*pieces)[2].text, "14.2");

  // A currency sign stays with the figure after it, and a lone dash fills a slot of its own.
  auto money = split_numeric_run(item("$ 45 12 \u2014", 100, 500, 300));
  ASSERT_TRUE(money);
  EXPECT_EQ((*money)[0].text, "$ 45");
  EXPECT_EQ((*money)[2].text, "\u2014");
  // Each of these stays whole: only two figures, a leading word, a trailing sign, a sign before a
  // word, or a letter before the figures.
  for (const char* whole : {"1.5 2.5", "Net 12 14 16", "12 14 $", "$ x 12 14", "a 1 2 3"}) {
    EXPECT_FALSE(split_numeric_run(item(whole, 100, 500, 300))) << whole;
  }
  EXPECT_FALSE(split_numeric_run(item("12.5 13.0 14.2", 100, 500, 200)));  // not 20 x size wide
}

// A typewriter line is one run whose columns are spaces: it is cut at runs of two spaces, and
// figures parted by one space (too wide for their column, or after a dot leader) apart too.
TEST(WorkItems, TypewriterLinesCutAtTheirSpacedColumns) {
  struct Case {
    const char* line;
    std::vector<std::string> pieces;  // empty: the line stays whole
    std::vector<float> xs;
  };
  // Each piece's x is 100 + 6 × its character index: «1.0» begins at index 13, giving 178, and
  // «1.2» at 19, giving 214. A sentence with single spaces stays whole, while two spaces after a
  // full stop split it.
  const Case cases[] = {
      // 6 units a character at x 100.
      {"Proportion   1.0   1.2", {"Proportion", "1.0", "1.2"}, {100, 178, 214}},
      {"0.99 ....... 800   960 1,200", {"0.99 .......", "800", "960", "1,200"}, {100, 178, 214, 238}},
      {"0.50 .......  30    36", {"0.50 .......", "30", "36"}, {100, 184, 220}},
      {"Plain words of one sentence.", {}, {}},
      {"End of a sentence.  Next one starts", {"End of a sentence.", "Next one starts"}, {100, 220}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    TextItem line = item(c.line, 100, 500, 6.0f * static_cast<float>(std::string_view(c.line).size()));
    line.monospace = true;
    auto pieces = split_at_spaced_columns(line);
    if (c.pieces.empty()) {
      EXPECT_FALSE(pieces);
      continue;
    }
    ASSERT_TRUE(pieces);
    std::vector<std::string> texts;
    std::vector<float> xs;
    for (const auto& p : *pieces) texts.push_back(p.text), xs.push_back(p.x);
    EXPECT_EQ(texts, c.pieces);
    EXPECT_EQ(xs, c.xs);
  }
  // A proportional face gives no advance per character to place the pieces by.
  EXPECT_FALSE(split_at_spaced_columns(item("Proportion   1.0   1.2", 100, 500, 132)));
  // A typed rule of dashes parts a typewriter table: it is no work item.
  TextItem rule = item("--------------------", 100, 480, 120);
  rule.monospace = true;
  std::vector<TextItem> items = {rule, item("kept", 100, 400, 20)};
  // build_work_items drops the typed rule of dashes and keeps only «kept».
  WorkItems work = build_work_items(items, find_struck_zones(items, 400));
  ASSERT_EQ(work.items.size(), 1u);
  EXPECT_EQ(work.items[0].text, "kept");
}

TEST(WorkItems, StruckSourcesMakeWorkItemsIneligible) {
  std::vector<TextItem> items = {struck("12.5 13.0 14.2", 100, 500, 300), item("kept", 100, 400, 20)};
  // The struck figure run still splits into three work items. merged_index maps all three back to
  // merged item 0, and each is ineligible; «kept» maps to 1 and stays eligible.
  WorkItems work = build_work_items(items, find_struck_zones(items, 400));
  ASSERT_EQ(work.items.size(), 4u);
  EXPECT_EQ(work.merged_index, (std::vector<size_t>{0, 0, 0, 1}));
  EXPECT_EQ(work.eligible, (std::vector<bool>{false, false, false, true}));
}

TEST(WorkItems, TextTurnedOnItsSideIsIneligible) {
  // A side label drawn a quarter round has no width across the page.
  std::vector<TextItem> items = {item("Pupils", 90, 500, 0), item("Level 1", 110, 500, 35), item("12.4", 300, 500, 20)};
  // «Pupils» has zero width while the other widths are measured, so it alone is ineligible.
  WorkItems work = build_work_items(items, find_struck_zones(items, 400));
  EXPECT_EQ(work.eligible, (std::vector<bool>{false, true, true}));
  // Where most widths are zero they were not measured: nothing is told from them.
  for (TextItem& t : items) t.width = 0;
  work = build_work_items(items, find_struck_zones(items, 400));
  EXPECT_EQ(work.eligible, (std::vector<bool>{true, true, true}));
}

TEST(RaisedFragments, SmallTextBesideLargerTextOffItsBaseline) {
  std::vector<TextItem> page = {item("word", 100, 500, 40, 10), item("2", 141, 504, 3, 6), item("2", 141, 500, 3, 6),
                                item("near", 300, 500, 20, 10), item("bigger", 321, 503, 20, 11)};
  // «word» spans 100..140 at size 10. The first «2», at 141 and size 6, sits 4 above that baseline
  // and counts as raised; the second «2», at 500, does not.
  LargeTextIndex index(page);
  EXPECT_TRUE(index.is_raised_fragment(page[1], 0));
  // With 10 as the second argument the fragment is still found; with 11.5 it is not.
  EXPECT_TRUE(index.is_raised_fragment(page[1], 10));
  EXPECT_FALSE(index.is_raised_fragment(page[1], 11.5f));
  EXPECT_FALSE(index.is_raised_fragment(page[2], 0));  // on the baseline
  EXPECT_FALSE(index.is_raised_fragment(page[3], 0));  // 11 < 1.2 x 10
  EXPECT_FALSE(index.is_raised_fragment(page[0], 0));  // not against itself

  // Before the larger item: within 0.6 x 6 = 3.6 of its left edge.
  std::vector<TextItem> before = {item("word", 100, 500, 40, 10), item("a", 93.5f, 504, 3, 6)};
  // «a» at 93.5 with width 3 ends at 96.5, which is 3.5 from 100 and within the 3.6 allowed. At
  // 93.3 it ends 3.7 away.
  LargeTextIndex left(before);
  EXPECT_TRUE(left.is_raised_fragment(before[1], 0));
  before[1].x = 93.3f;
  EXPECT_FALSE(LargeTextIndex(before).is_raised_fragment(before[1], 0));

  std::vector<TextItem> small = {item("a", 100, 500, 40, 7.1f), item("2", 141, 503, 3, 5)};
  // Size 7.1 above size 5 is refused, although it is 1.42 times larger; size 7.2 above size 4
  // passes.
  EXPECT_FALSE(LargeTextIndex(small).is_raised_fragment(small[1], 0));
  small[0].font_size = 7.2f;
  small[1].font_size = 4;
  EXPECT_TRUE(LargeTextIndex(small).is_raised_fragment(small[1], 0));
}

TEST(AlignedRegions, RowsThatBreakIntoTheSameColumns) {
  std::vector<TextItem> items;
  for (float y : {100.0f, 112.0f, 124.0f, 136.0f}) {
    items.push_back(item("a", 100, y, 10));
    items.push_back(item("b", 115, y, 10));  // within 20 of 100: same cluster
    items.push_back(item("c", 130, y, 10));
  }
  CapturedLog log;
  auto regions = find_aligned_regions(item_pairs(items));
  // Rows from 100 to 136, padded by 5, give the region 95..141. Every row breaks at 100 and 130,
  // so the score is 1.00.
  EXPECT_EQ(regions, (std::vector<YRange>{{95, 141}}));
  EXPECT_TRUE(log.contains("find_table_regions_strict: 4 row groups, 4 qualifying (2+ X-clusters)"));
  EXPECT_TRUE(log.contains("  candidate region: 4 rows, avg alignment score=1.00"));
}

TEST(AlignedRegions, RegionsSplitAtLargeGapsAndNeedThreeRows) {
  std::vector<TextItem> items;
  for (float y : {100.0f, 110.0f, 120.0f, 200.0f, 210.0f, 220.0f}) {
    items.push_back(item("a", 100, y, 10));
    items.push_back(item("b", 200, y, 10));
  }
  // The gap of 80 between y 120 and y 200 splits the rows into two regions, each padded by 5.
  EXPECT_EQ(find_aligned_regions(item_pairs(items)), (std::vector<YRange>{{95, 125}, {195, 225}}));
  // Only two rows remain here. Both qualify, but a region needs three rows.
  std::vector<TextItem> two(items.begin(), items.begin() + 4);
  CapturedLog log;
  EXPECT_TRUE(find_aligned_regions(item_pairs(two)).empty());
  EXPECT_TRUE(log.contains("2 qualifying"));
}

TEST(AlignedRegions, ScoreCountsStartsMatchedWithinTen) {
  std::vector<AlignedRow> half = {{0, {100, 200}}, {10, {100, 300}}};
  // In the second row 100 finds a match and 300 does not, so half the starts match.
  EXPECT_FLOAT_EQ(alignment_score(half), 0.5f);
  std::vector<AlignedRow> near = {{0, {100, 200}}, {10, {109.9f, 200}}};
  EXPECT_FLOAT_EQ(alignment_score(near), 1.0f);
  std::vector<AlignedRow> ten = {{0, {100, 200}}, {10, {110, 200}}};
  // A difference of exactly 10 is no match.
  EXPECT_FLOAT_EQ(alignment_score(ten), 0.5f);
  // Figures set flush right line up by their ends, however their starts differ.
  const float words = -std::numeric_limits<float>::infinity();
  std::vector<AlignedRow> flush_right = {{0, {100, 300}, {words, 321}}, {10, {100, 308}, {words, 321}}};
  EXPECT_FLOAT_EQ(alignment_score(flush_right), 1.0f);
}

TEST(AlignedRegions, FiguresFlushRightAlignButJustifiedLineEndsDoNot) {
  auto rows_of = [](std::vector<std::vector<std::pair<std::string, float>>> rows) {
    std::vector<TextItem> items;
    for (size_t r = 0; r < rows.size(); ++r) {
      for (const auto& [text, x] : rows[r]) {
        const float width = 6.0f * static_cast<float>(text.size());
        items.push_back(item(text, x, 100.0f + 12.0f * static_cast<float>(r), width));
      }
    }
    return items;
  };
  // Figures of varying width ending at 321 and 421: their starts are up to 18 apart.
  std::vector<TextItem> figures =
      rows_of({{{"North", 75}, {"1,204", 291}, {"26", 409}}, {{"South", 75}, {"26", 309}, {"2,310", 391}},
               {{"East", 75}, {"412", 303}, {"9", 415}}});
  // «1,204» (291 + 30), «26» (309 + 12) and «412» (303 + 18) all end at 321. Their starts differ
  // by up to 18, more than the start tolerance of 10, yet one region forms.
  EXPECT_EQ(find_aligned_regions(item_pairs(figures)).size(), 1u);
  // Justified lines whose last words end at the margin, their other gaps anywhere.
  std::vector<TextItem> justified =
      rows_of({{{"the", 75}, {"retriever", 130}, {"ranks", 232}, {"passages", 333}},
               {{"against", 75}, {"query", 160}, {"vectors", 270}, {"kept", 357}},
               {{"when", 75}, {"their", 112}, {"scores", 190}, {"exceed", 333}}});
  // Every row starts at 75 and two rows share a word at 333, yet no region forms.
  EXPECT_TRUE(find_aligned_regions(item_pairs(justified)).empty());
}

TEST(ColumnBoundaries, SmallNumericClusterMergesIntoItsNeighbour) {
  std::vector<TextItem> items;
  for (int i = 0; i < 12; ++i) items.push_back(item("word", 100, 500 - 12.0f * static_cast<float>(i), 30));
  for (int i = 0; i < 12; ++i) items.push_back(item("12", 300, 500 - 12.0f * static_cast<float>(i), 10));
  for (int i = 0; i < 3; ++i) items.push_back(item("7", 326, 500 - 12.0f * static_cast<float>(i), 10));
  CapturedLog log;
  // The 3-item cluster at 326 lies 26 from 300, beyond the threshold of 25, but both clusters are
  // all figures, so they merge. The merged position 305.2 is the count-weighted mean, (12 × 300 +
  // 3 × 326) / 15.
  auto columns = find_column_boundaries(item_pairs(items), false);
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_EQ(columns[0], 100);
  EXPECT_FLOAT_EQ(columns[1], 305.2f);
  EXPECT_TRUE(
      log.contains("  merging column clusters: center 300.0 (12 items, 100% numeric) + 326.0 (3 items, "
                   "100% numeric), dist=26.0"))
      << log.text();
  EXPECT_TRUE(log.contains("  find_column_boundaries: 2 columns (merged from 3), threshold=25.0, 27 items"));

  // When the 12 figures become words, the three clusters stay apart.
  for (int i = 12; i < 24; ++i) items[static_cast<size_t>(i)].text = "word";
  auto words = find_column_boundaries(item_pairs(items), false);
  EXPECT_EQ(words, (std::vector<float>{100, 300, 326}));
}

TEST(ColumnBoundaries, SupportAndBodyFontDominance) {
  std::vector<TextItem> one = {item("a", 100, 500, 10)};
  // A lone item gives no column, and neither do two items at different x; two items at x 100 give
  // one column.
  EXPECT_TRUE(find_column_boundaries(item_pairs(one), false).empty());
  std::vector<TextItem> two = {item("a", 100, 500, 10), item("b", 200, 500, 10)};
  EXPECT_TRUE(find_column_boundaries(item_pairs(two), false).empty());
  std::vector<TextItem> same = {item("a", 100, 500, 10), item("b", 100, 480, 10)};
  EXPECT_EQ(find_column_boundaries(item_pairs(same), false), (std::vector<float>{100}));

  std::vector<TextItem> lopsided;
  for (int i = 0; i < 7; ++i) lopsided.push_back(item("a", 100, 500 - 12.0f * static_cast<float>(i), 10));
  for (int i = 0; i < 3; ++i) lopsided.push_back(item("b", 300, 500 - 12.0f * static_cast<float>(i), 10));
  EXPECT_EQ(find_column_boundaries(item_pairs(lopsided), false).size(), 2u);
  // 7 items at 100 and 3 at 300 give two columns when the flag is false and none when it is true.
  EXPECT_TRUE(find_column_boundaries(item_pairs(lopsided), true).empty());
}

TEST(ColumnBoundaries, DenseRegionsChainOnTheGapJump) {
  // 600 items: runs of words 3 apart, columns 12 apart (mid 7.5): chain mode at T = 8.
  std::vector<TextItem> items;
  float x = 0;
  for (int i = 0; i < 600; ++i) {
    items.push_back(item("w", x, 500, 2));
    // Every sixth step is 12 instead of 3.
    x += (i % 6 == 5) ? 12.0f : 3.0f;
  }
  CapturedLog log;
  find_column_boundaries(item_pairs(items), false);
  EXPECT_TRUE(log.contains("threshold=8.0, 600 items")) << log.text();
}

TEST(HeaderRow, LargerLineAboveFillsTwoColumns) {
  std::vector<TextItem> work = {item("Region", 98, 528, 30, 10), item("Sales", 203, 528, 30, 10),
                                item("far", 420, 528, 20, 10), item("tiny", 150, 528, 20, 7),
                                item("Old title", 100, 560, 60, 10)};
  YOrder order(work);
  DetectedTable table;
  table.column_positions = {100, 200};
  table.row_positions = {500, 480, 460};
  table.cells = {{"a", "1"}, {"b", "2"}, {"c", "3"}};
  // The line at 528 lies above the top row at 500. «Region» at 98 and «Sales» at 203 fill both
  // columns; «far» at 420 is near no column, «tiny» at size 7 is below the 7.2 minimum, and «Old
  // title» sits on a higher line. The new row is put first, and item_indices lists the two items
  // used.
  recover_header_row(table, work, order, 7.2f);
  ASSERT_EQ(table.row_positions.size(), 4u);
  EXPECT_EQ(table.row_positions[0], 528);
  EXPECT_EQ(table.cells[0], (std::vector<std::string>{"Region", "Sales"}));
  EXPECT_EQ(table.item_indices, (std::vector<size_t>{0, 1}));
}

TEST(HeaderRow, ReachToleranceAndLineChoice) {
  DetectedTable one_row;
  one_row.column_positions = {100, 160, 300};
  one_row.row_positions = {500};
  one_row.cells = {{"1", "2", "3"}};
  // 30 above a single row: exactly at the reach counts, at the top row does not.
  std::vector<TextItem> work = {item("A", 131, 530, 10), item("B", 99, 530, 10), item("C", 231, 530, 10),
                                item("D", 300, 500, 10)};
  DetectedTable t = one_row;
  // «B» at 99 goes to column 100 and «A» at 131 to column 160, which is 29 away. «D» lies on the
  // top row and is not taken.
  recover_header_row(t, work, YOrder(work), 5);
  ASSERT_EQ(t.cells.size(), 2u);
  EXPECT_EQ(t.cells[0], (std::vector<std::string>{"B", "A", ""}));  // 231 is 69 from 300: nowhere

  // A word at 130 is as far from 100 as from 160: the first wins, but 30 is not under the
  // tolerance of 30.
  std::vector<TextItem> tie = {item("A", 130, 520, 10), item("B", 300, 520, 10)};
  t = one_row;
  recover_header_row(t, tie, YOrder(tie), 5);
  EXPECT_EQ(t.cells.size(), 1u);

  // Two lines above: only the lower one is tried.
  std::vector<TextItem> lines = {item("Top", 100, 525, 10), item("Line", 300, 525, 10), item("Low", 100, 512, 10)};
  t = one_row;
  // The lower line has only «Low», which fills a single column, so no row is added.
  recover_header_row(t, lines, YOrder(lines), 5);
  EXPECT_EQ(t.cells.size(), 1u);

  // Text of exactly the minimum size is no candidate; struck words are ignored.
  std::vector<TextItem> sized = {item("A", 100, 520, 10, 9), item("B", 160, 520, 10, 9)};
  t = one_row;
  recover_header_row(t, sized, YOrder(sized), 9);
  EXPECT_EQ(t.cells.size(), 1u);
  sized[1] = struck("B", 160, 520, 10);
  t = one_row;
  recover_header_row(t, sized, YOrder(sized), 5);
  EXPECT_EQ(t.cells.size(), 1u);
}

TEST(LabelColumn, NumericCellsCount) {
  // Across both rows, four of the seven cells count as numeric.
  EXPECT_EQ(count_numeric_cells({{"1,234.5", "(12%)", "\u20AC40", "a123"}, {"ab12", " ", "x"}}), 4u);
}

// Builds a two-column table, with columns at 200 and 260 and rows 12 apart from y 500, in which
// every cell is a figure.
DetectedTable numeric_table(size_t rows) {
  DetectedTable t;
  t.column_positions = {200, 260};
  for (size_t r = 0; r < rows; ++r) {
    t.row_positions.push_back(500 - 12.0f * static_cast<float>(r));
    t.cells.push_back({"12", "34"});
  }
  return t;
}

TEST(LabelColumn, LabelsLeftOfANarrowNumericTable) {
  std::vector<TextItem> items = {item("Wheat", 40, 500, 20, 7), item("Spring", 10, 500, 25, 7),
                                 item("Corn", 40, 488, 20, 7),  item("near", 191, 476, 5, 7),
                                 item("Oats", 40, 471, 20, 7),  item("Rye", 40, 464.1f, 20, 7),
                                 item("taken", 40, 452, 20, 7)};
  auto pairs = item_pairs(items);
  DetectedTable t = numeric_table(5);
  CapturedLog log;
  // Index 6 is passed in as already used. The two labels on row 500 join in x order, «Spring» at
  // 10 first, and the new first column sits at 10. «Rye» at 464.1 lies 0.1 from its row.
  recover_label_column(t, {400, 600}, pairs, {6});
  EXPECT_TRUE(log.contains("recovering label column: 3/5 rows have labels to the left")) << log.text();
  EXPECT_EQ(t.column_positions, (std::vector<float>{10, 200, 260}));
  EXPECT_EQ(t.cells[0][0], "Spring Wheat");
  EXPECT_EQ(t.cells[1][0], "Corn");
  EXPECT_EQ(t.cells[2][0], "");  // «near» is 9 left of the first column; «Oats» is 5 away
  EXPECT_EQ(t.cells[3][0], "Rye");
  EXPECT_EQ(t.cells[4][0], "");  // «taken» is consumed
  EXPECT_EQ(t.item_indices, (std::vector<size_t>{1, 0, 2, 5}));
}

TEST(LabelColumn, OnlyNarrowMostlyNumericTablesWithEnoughLabels) {
  std::vector<TextItem> items = {item("A", 40, 500, 20, 7), item("B", 40, 488, 20, 7)};
  auto pairs = item_pairs(items);
  DetectedTable four_rows = numeric_table(4);
  // With four rows nothing is added, even though both labels match rows.
  recover_label_column(four_rows, {0, 1000}, pairs, {});
  EXPECT_EQ(four_rows.column_positions.size(), 2u);
  DetectedTable wordy = numeric_table(5);
  // With four of five rows holding words in the second column, the table is no longer mostly
  // numeric.
  for (size_t r = 0; r < 4; ++r) wordy.cells[r][1] = "words";
  recover_label_column(wordy, {0, 1000}, pairs, {});
  EXPECT_EQ(wordy.column_positions.size(), 2u);
  DetectedTable eight = numeric_table(8);
  recover_label_column(eight, {0, 1000}, pairs, {});
  EXPECT_EQ(eight.column_positions.size(), 2u);  // 2 of 8 rows: 3 needed
  DetectedTable five = numeric_table(5);
  recover_label_column(five, {0, 1000}, pairs, {});
  EXPECT_EQ(five.column_positions.size(), 3u);  // 2 of 5 suffice
}

TEST(FirstNearKey, FirstRowInCreationOrderWithinTheTolerance) {
  // Tolerance 5: 104.9 joins key 100, while 105 opens key 1. 101 lies within 5 of both keys but
  // matches the one made first. find(109) is 4 from 105, so it finds key 1. A NaN is found
  // nowhere, yet add still gives it the new index 2.
  FirstNearKey rows(5.0f);
  EXPECT_EQ(rows.find_or_add(100), 0u);
  EXPECT_EQ(rows.find_or_add(104.9f), 0u);
  EXPECT_EQ(rows.find_or_add(105), 1u);
  EXPECT_EQ(rows.find_or_add(101), 0u);  // both within 5: the first made wins
  EXPECT_EQ(rows.find(109), 1u);
  EXPECT_EQ(rows.find(std::numeric_limits<float>::quiet_NaN()), FirstNearKey::npos);
  EXPECT_EQ(rows.add(std::numeric_limits<float>::quiet_NaN()), 2u);
  EXPECT_EQ(rows.find(1e30f), FirstNearKey::npos);
}

}  // namespace
}  // namespace pagewright::tables

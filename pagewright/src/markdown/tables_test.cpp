// The table search of a page with stand-in detectors, strict-table placement, the
// parallel-prose test and tables continued over pages.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "layout/synthetic_pages.h"
#include "markdown/font_stats.h"
#include "markdown/strict_tables.h"
#include "markdown/table_candidates.h"
#include "markdown/tables_continued.h"

namespace pagewright::markdown {
namespace {

TextItem item(std::string text, float x, float y) {
  return layout::synthetic::text_item(std::move(text), x, y, static_cast<float>(text.size()) * 5.0f);
}

DetectedTable table(std::vector<size_t> items, size_t columns = 2, size_t rows = 2) {
  DetectedTable t;
  for (size_t c = 0; c < columns; ++c) t.column_positions.push_back(72.0f + 100.0f * static_cast<float>(c));
  for (size_t r = 0; r < rows; ++r) t.row_positions.push_back(700.0f - 12.0f * static_cast<float>(r));
  t.cells.assign(rows, std::vector<std::string>(columns, "x"));
  t.item_indices = std::move(items);
  return t;
}

// A page of prose items with prose indices 100, 101, ...; detectors that find nothing unless
// a case says otherwise, counting their calls.
struct Page {
  std::vector<TextItem> items;
  std::vector<PageEntry> entries;
  std::vector<PdfRect> rects;
  std::vector<structure::TaggedTable> tagged;
  std::vector<BoundingBox> hints;
  TableDetectors detectors;
  std::map<std::string, int> calls;
  std::unordered_set<size_t> consumed;
  BlockMap blocks;

  explicit Page(size_t n) {
    for (size_t i = 0; i < n; ++i)
      items.push_back(item("cell" + std::to_string(i), 72 + 60.0f * (i % 4), 700 - 12.0f * (i / 4)));
    for (size_t i = 0; i < n; ++i) entries.push_back({100 + i, &items[i]});
    detectors.struct_tables = [this](auto, auto, auto) { return ++calls["struct"], std::vector<DetectedTable>{}; };
    detectors.rect_tables = [this](auto, auto, auto) { return ++calls["rect"], RectTables{}; };
    detectors.lines = [this](auto, auto, auto, auto, auto) { return ++calls["lines"], std::vector<DetectedTable>{}; };
    detectors.item_group = [this](auto, auto) { return ++calls["group"], std::optional<DetectedTable>{}; };
    detectors.strict = [this](auto, auto, auto, auto) { return ++calls["strict"], std::vector<DetectedTable>{}; };
    detectors.column_tables = [this](auto, auto) { return ++calls["columns"], std::optional<DetectedTable>{}; };
    detectors.to_markdown = [](const DetectedTable& t) {
      return "| table of " + std::to_string(t.item_indices.size()) + " |";
    };
  }

  void search(const PageSplit& split) {
    find_page_tables({1, &split, items, entries, hints, 10, 300, &tagged, rects, {}, &detectors}, consumed, blocks);
  }
  PageSplit whole() const { return split_page({1, items, hints, rects, {}}); }
  size_t tables() const { return blocks.contains(1) ? blocks.at(1).size() : 0; }
};

TEST(PageTables, StructureTablesNeedHalfTheRegion) {
  for (auto [indices, accepted] : {std::pair{std::vector<size_t>{0, 1}, true}, {std::vector<size_t>{0}, false}}) {
    Page page(4);
    page.tagged.emplace_back();
    page.detectors.struct_tables = [&](auto, auto, auto) { return std::vector<DetectedTable>{table(indices)}; };
    page.search(page.whole());
    EXPECT_EQ(page.tables(), accepted ? 1u : 0u);
    EXPECT_EQ(page.consumed.contains(100), accepted);
    EXPECT_EQ(page.consumed.contains(101), accepted && indices.size() == 2);
  }
}

TEST(PageTables, RectangleTablesYieldToStructureAndStopLaterDetectors) {
  Page both(4);
  both.tagged.emplace_back();
  both.detectors.struct_tables = [](auto, auto, auto) { return std::vector<DetectedTable>{table({0, 1})}; };
  both.detectors.rect_tables = [](auto, auto, auto) { return RectTables{{table({1, 2})}, {}}; };
  both.search(both.whole());
  EXPECT_EQ(both.tables(), 1u);
  EXPECT_FALSE(both.consumed.contains(102));

  // A ruled grid beside the rectangle table is kept; one that shares its items is not.
  Page rect_only(4);
  rect_only.detectors.rect_tables = [](auto, auto, auto) { return RectTables{{table({1, 2})}, {}}; };
  rect_only.detectors.lines = [](auto, auto, auto, auto, auto) {
    return std::vector<DetectedTable>{table({2, 3}), table({0})};
  };
  rect_only.search(rect_only.whole());
  EXPECT_EQ(rect_only.tables(), 2u);
  EXPECT_EQ(rect_only.consumed, (std::unordered_set<size_t>{100, 101, 102}));
  EXPECT_EQ(rect_only.calls["group"], 0);
  EXPECT_EQ(rect_only.calls["columns"], 0);
  EXPECT_EQ(rect_only.calls["struct"], 0);  // no tagged tables: no structure search
}

TEST(PageTables, HintBoxMaskingAndClusters) {
  Page masked(8);
  masked.hints.push_back({60, 695, 120, 705});  // around item 0 only
  masked.detectors.rect_tables = [](auto, auto, auto) {
    return RectTables{{}, {RectCluster{{{70, 690, 200, 710}}, 710, 690, 70, 200}}};
  };
  masked.detectors.lines = [](auto, auto, auto, auto, auto) {
    return std::vector<DetectedTable>{table({0, 1}), table({5, 6})};
  };
  masked.search(masked.whole());
  EXPECT_EQ(masked.consumed, (std::unordered_set<size_t>{105, 106}));  // the grid over the masked item goes
  EXPECT_EQ(masked.calls["group"], 0);

  // A cluster's table takes only its own items, but every gathered item leaves the strict search.
  Page clustered(8);
  std::vector<size_t> strict_sizes;
  clustered.detectors.rect_tables = [](auto, auto, auto) {
    return RectTables{{}, {RectCluster{{{60, 695, 100, 705}}, 700, 700, 60, 100}}};
  };
  clustered.detectors.item_group = [](std::span<const TextItem> gathered, auto) {
    return std::optional<DetectedTable>(table({0, 1}, 1, gathered.size()));
  };
  clustered.detectors.strict = [&](std::span<const TextItem> items, auto, auto, auto) {
    strict_sizes.push_back(items.size());
    return std::vector<DetectedTable>{};
  };
  clustered.search(clustered.whole());
  EXPECT_EQ(clustered.tables(), 1u);
  EXPECT_EQ(clustered.consumed, (std::unordered_set<size_t>{100, 104}));  // the first column's two items
  EXPECT_EQ(strict_sizes, std::vector<size_t>{6});                        // the items not gathered
}

TEST(PageTables, OverlappingClusterBandsSearchEachItemOnce) {
  // Rows of four items at y 700, 688, ..., 640. The first cluster's band (its extent grown
  // by 15) holds the rows 700 to 676, the second's the rows 676 to 640: the row at 676 is
  // searched with the first band only.
  Page page(24);
  page.detectors.rect_tables = [](auto, auto, auto) {
    return RectTables{
        {},
        {RectCluster{{{60, 690, 300, 705}}, 705, 690, 60, 300}, RectCluster{{{60, 650, 300, 665}}, 665, 650, 60, 300}}};
  };
  std::vector<std::vector<float>> searched;
  page.detectors.strict = [&](std::span<const TextItem> items, auto, auto, auto) {
    std::vector<float> ys;
    for (const TextItem& it : items) ys.push_back(it.y);
    searched.push_back(ys);
    // One table of every item handed over: an item searched twice would be written twice.
    std::vector<size_t> all(items.size());
    std::iota(all.begin(), all.end(), size_t{0});
    return std::vector<DetectedTable>{table(all)};
  };
  page.search(page.whole());
  auto rows = [](std::vector<float> ys) {
    std::vector<float> out;
    for (float y : ys) out.insert(out.end(), 4, y);
    return out;
  };
  ASSERT_EQ(searched.size(), 2u);  // nothing is left for a search of the rest
  EXPECT_EQ(searched[0], rows({700, 688, 676}));
  EXPECT_EQ(searched[1], rows({664, 652, 640}));
  ASSERT_EQ(page.tables(), 2u);
  EXPECT_EQ(page.blocks[1][0].markdown, "| table of 12 |");
  EXPECT_EQ(page.blocks[1][1].markdown, "| table of 12 |");
  EXPECT_EQ(page.consumed.size(), 24u);
}

TEST(PageTables, ColumnTablesOnlyOnUntouchedRegions) {
  Page page(8);
  PageSplit split;
  split.regions = {{{0, 1, 2, 3, 4, 5, 6}, {}, {}}, {{6, 7}, {}, {}}};  // item 6 lies in both
  split.was_split = true;
  split.merged = page.whole().regions[0];
  std::vector<size_t> column_sizes;
  page.detectors.strict = [](std::span<const TextItem> items, auto, auto, auto) {
    return items.size() >= 7 ? std::vector<DetectedTable>{table({6})} : std::vector<DetectedTable>{};
  };
  page.detectors.column_tables = [&](std::span<const TextItem> items, auto) {
    column_sizes.push_back(items.size());
    return std::optional<DetectedTable>{};
  };
  page.search(split);
  EXPECT_TRUE(page.consumed.contains(106));
  EXPECT_TRUE(column_sizes.empty());  // both regions hold the consumed item 6
  EXPECT_EQ(page.tables(), 1u);
}

TEST(PageTables, RuledTableAcrossTheRegionsOfADividedPage) {
  Page page(8);  // items 0..3 on the top row at x 72, 132, 192, 252; 4..7 below
  PageSplit split;
  split.regions = {{{0, 1, 4, 5}, {}, {}}, {{2, 3, 6, 7}, {}, {}}};
  split.was_split = true;
  split.merged = page.whole().regions[0];
  // Over the whole page the rules give a grid of the top row, drawn across both regions; each
  // region alone holds only part of it.
  page.detectors.lines = [](std::span<const TextItem> items, auto, auto, auto, auto) {
    return items.size() == 8 ? std::vector<DetectedTable>{table({0, 1, 2, 3}, 4, 1)} : std::vector<DetectedTable>{};
  };
  std::vector<size_t> column_sizes;
  page.detectors.column_tables = [&](std::span<const TextItem> items, auto) {
    column_sizes.push_back(items.size());
    return std::optional<DetectedTable>{};
  };
  page.search(split);
  EXPECT_EQ(page.tables(), 1u);
  EXPECT_EQ(page.consumed, (std::unordered_set<size_t>{100, 101, 102, 103}));
  EXPECT_EQ(column_sizes, (std::vector<size_t>{2, 2}));  // each region without the table's items
}

TEST(PageTables, AlignedTableAcrossTheGutterReplacesItsHalves) {
  struct Case {
    const char* name;
    bool figures_past_the_gutter;
    bool right_half_found;
    size_t tables;
    int strict_calls;
  };
  const Case cases[] = {
      {"one table across both regions", true, true, 1, 3},
      {"two tables side by side", false, true, 2, 3},
      {"a table in one region only: no search over the page", true, false, 1, 2},
  };
  for (const Case& c : cases) {
    Page page(12);  // rows of four at x 72, 132 | 192, 252 and y 700, 688, 676
    if (c.figures_past_the_gutter) {
      for (size_t i : {2u, 6u, 10u}) page.items[i].text = "12.5";
    }
    PageSplit split;
    split.regions = {{{0, 1, 4, 5, 8, 9}, {}, {}}, {{2, 3, 6, 7, 10, 11}, {}, {}}};
    split.was_split = true;
    split.merged = page.whole().regions[0];
    // Each region gives a table of all its items; so does the whole page.
    page.detectors.strict = [&](std::span<const TextItem> items, auto, auto, auto) {
      ++page.calls["strict"];
      if (!c.right_half_found && items.front().x > 150) return std::vector<DetectedTable>{};
      std::vector<size_t> all(items.size());
      std::iota(all.begin(), all.end(), size_t{0});
      return std::vector<DetectedTable>{table(all, items.size() / 3, 3)};
    };
    page.search(split);
    EXPECT_EQ(page.tables(), c.tables) << c.name;
    EXPECT_EQ(page.calls["strict"], c.strict_calls) << c.name;
    // The table across took every item once; side by side each half took its own.
    EXPECT_EQ(page.consumed.size(), c.right_half_found ? 12u : 6u) << c.name;
  }
}

TEST(PageTables, ThinRectanglesAsRulesAndMergedRetry) {
  for (size_t n : {9u, 10u}) {
    Page page(8);
    for (size_t i = 0; i < n; ++i) page.rects.push_back({50, 600 - 10.0f * static_cast<float>(i), 300, 0.5f, 1});
    page.search(page.whole());
    EXPECT_EQ(page.calls["lines"], n == 10 ? 2 : 1) << n;  // the region's pass, then the rules
  }
  EXPECT_EQ(thin_rect_rules(std::vector<PdfRect>{{10, 10, 0.5f, -40, 1}, {0, 0, 5, 5, 1}, {0, 0, 20, 1, 2}}, 1),
            (std::vector<PdfLine>{{10.25f, -30, 10.25f, 10, 1}}));

  Page split_page_without_tables(8);
  PageSplit split;
  split.regions = {{{0, 1, 2, 3}, {}, {}}, {{4, 5, 6, 7}, {}, {}}};
  split.was_split = true;
  split.merged = split_page_without_tables.whole().regions[0];
  std::vector<size_t> strict_sizes;
  split_page_without_tables.detectors.strict = [&](std::span<const TextItem> items, auto, auto, auto) {
    strict_sizes.push_back(items.size());
    return items.size() == 8 ? std::vector<DetectedTable>{table({0, 7})} : std::vector<DetectedTable>{};
  };
  split_page_without_tables.search(split);
  EXPECT_EQ(strict_sizes, std::vector<size_t>{8});  // bands under 6 items are not searched
  EXPECT_EQ(split_page_without_tables.consumed, (std::unordered_set<size_t>{100, 107}));
}

// Thin rectangles as rules are searched over the whole page. On a divided page a table found
// there inside one region is left out: written apart from its region's lines, it would break
// their reading order.
TEST(PageTables, ThinRectangleTablesOfADividedPageReachAcrossItsRegions) {
  struct Case {
    const char* name;
    bool divided;
    std::vector<float> columns;
    size_t tables;
  };
  const Case cases[] = {
      {"across both regions", true, {72, 132, 192, 252}, 1},
      {"inside the right region", true, {192, 252}, 0},
      {"on an undivided page", false, {192, 252}, 1},
  };
  for (const Case& c : cases) {
    Page page(8);  // items 0..3 on the top row at x 72, 132, 192, 252; 4..7 below
    for (size_t i = 0; i < 10; ++i) page.rects.push_back({50, 600 - 10.0f * static_cast<float>(i), 300, 0.5f, 1});
    PageSplit split = page.whole();
    if (c.divided) {
      split.regions = {{{0, 1, 4, 5}, {}, {}}, {{2, 3, 6, 7}, {}, {}}};
      split.was_split = true;
      split.merged = page.whole().regions[0];
    }
    // Only the rules made of the thin rectangles give the table.
    page.detectors.lines = [&](std::span<const TextItem>, std::span<const PdfLine> lines, auto, auto, auto) {
      if (lines.size() < 10) return std::vector<DetectedTable>{};
      DetectedTable t = table({2, 3, 6, 7}, c.columns.size());
      t.column_positions = c.columns;
      return std::vector<DetectedTable>{t};
    };
    page.search(split);
    EXPECT_EQ(page.tables(), c.tables) << c.name;
    EXPECT_EQ(page.consumed.size(), 4 * c.tables) << c.name;
  }
}

// Items `width` wide at the given x values, one per baseline 12 units apart.
std::vector<TextItem> at_x(std::vector<float> xs, float width = 100, const char* text = "words") {
  std::vector<TextItem> items;
  for (size_t i = 0; i < xs.size(); ++i)
    items.push_back(layout::synthetic::text_item(text, xs[i], 700 - 12.0f * static_cast<float>(i % 40), width));
  return items;
}

std::vector<float> spread(size_t n, float from, float to) {
  std::vector<float> xs;
  for (size_t i = 0; i < n; ++i) xs.push_back(from + (to - from) * static_cast<float>(i) / static_cast<float>(n - 1));
  return xs;
}

std::vector<float> join(std::vector<float> a, const std::vector<float>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ColumnSplitHint, GapsBalanceCrossingsAndVeto) {
  using Ranges = std::vector<layout::ColumnRange>;
  EXPECT_EQ(column_split_hint(at_x(join(spread(20, 50, 60), spread(20, 300, 320)))), (Ranges{{50, 180}, {180, 320}}));
  EXPECT_TRUE(column_split_hint(at_x(join(spread(19, 50, 60), spread(20, 300, 320)))).empty());  // 39 items
  EXPECT_TRUE(column_split_hint(at_x(join(spread(19, 50, 60), spread(21, 300, 320)))).empty());  // 19 left of the gap
  // The gap's middle (22.5) lies in the outer fifth of the range 0..1000.
  EXPECT_TRUE(column_split_hint(at_x(join(join(spread(20, 0, 5), spread(19, 40, 45)), {1000}))).empty());
  // Two gutters 56 apart are ambiguous; 35 apart they count as one.
  EXPECT_TRUE(
      column_split_hint(at_x(join(join(spread(20, 0, 10), spread(5, 60, 61)), spread(20, 121, 130)), 5)).empty());
  EXPECT_EQ(column_split_hint(at_x(join(join(spread(20, 0, 10), spread(5, 45, 45)), spread(20, 80, 90)), 5)).size(),
            2u);
  // Crossings: with 100 items up to 5 may cross the gutter, with 45 up to 2.
  for (auto [n, crossing, split] : {std::tuple{100u, 5u, true}, {100u, 6u, false}, {45u, 2u, true}, {45u, 3u, false}}) {
    std::vector<TextItem> items = at_x(join(spread(n / 2, 50, 60), spread(n - n / 2, 300, 320)), 40);
    for (size_t i = 0; i < crossing; ++i) items[i].width = 200;
    EXPECT_EQ(column_split_hint(items).size(), split ? 2u : 0u) << n << " " << crossing;
  }
  // Word labels left, amounts right on the same baselines: a two-column table, not two halves.
  std::vector<TextItem> labels = at_x(spread(20, 50, 60), 100, "Description");
  std::vector<TextItem> amounts = at_x(spread(20, 300, 320), 40, "1,234.50");
  std::vector<TextItem> both = labels;
  both.insert(both.end(), amounts.begin(), amounts.end());
  EXPECT_TRUE(column_split_hint(both).empty());
  for (TextItem& a : amounts) a.y -= 6;
  both = labels;
  both.insert(both.end(), amounts.begin(), amounts.end());
  EXPECT_EQ(column_split_hint(both).size(), 2u);
}

TEST(PageSplit, ProseColumnsAreSearchedOneByOne) {
  std::vector<TextItem> items = layout::synthetic::column_page({1, {{50, 290}, {320, 560}}});
  PageSplit split = split_page({1, items, {}, {}, {}});
  ASSERT_EQ(split.regions.size(), 2u);
  EXPECT_TRUE(split.prose_columns);
  EXPECT_TRUE(split.side_by_side.empty());
  std::vector<TextItem> one_column = layout::synthetic::column_page({1, {{50, 560}}});
  EXPECT_EQ(split_page({1, one_column, {}, {}, {}}).regions.size(), 1u);

  // Without a table in either column, the whole page is searched once more, without the pass
  // over body-size text that reads aligned words of neighbouring prose lines as cells.
  Page page(0);
  page.items = items;
  for (size_t i = 0; i < items.size(); ++i) page.entries.push_back({i, &page.items[i]});
  std::vector<std::pair<size_t, bool>> strict_calls;
  page.detectors.strict = [&](std::span<const TextItem> searched, auto, bool skip_body_pass, auto) {
    strict_calls.emplace_back(searched.size(), skip_body_pass);
    return std::vector<DetectedTable>{};
  };
  page.search(split);
  ASSERT_FALSE(strict_calls.empty());
  EXPECT_EQ(strict_calls.back(), std::make_pair(items.size(), true));
}

// n prose items (long lines of words) at x, one per baseline from `top` down, 12 apart.
std::vector<TextItem> prose_lines(size_t n, float x, float top = 700) {
  std::vector<TextItem> items;
  for (size_t i = 0; i < n; ++i)
    items.push_back(
        layout::synthetic::text_item("words of running prose here", x, top - 12.0f * static_cast<float>(i), 200));
  return items;
}

std::vector<TextItem> concat(std::vector<TextItem> a, const std::vector<TextItem>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ProseColumnSplit, TwoColumnsOfProse) {
  EXPECT_EQ(prose_column_split(concat(prose_lines(6, 50), prose_lines(6, 320))), 185.0f);
  EXPECT_FALSE(prose_column_split(concat(prose_lines(6, 50), prose_lines(5, 320))));  // 11 prose items
  EXPECT_FALSE(prose_column_split(concat(concat(prose_lines(6, 50), prose_lines(6, 320)), prose_lines(6, 600))));
  EXPECT_FALSE(prose_column_split(concat(prose_lines(6, 50), prose_lines(6, 169))));            // means 119 apart
  EXPECT_FALSE(prose_column_split(concat(prose_lines(6, 50, 700), prose_lines(6, 320, 500))));  // no overlap
  std::vector<TextItem> short_words = concat(prose_lines(6, 50), prose_lines(6, 320));
  for (TextItem& item : short_words) item.text = "two words";
  EXPECT_FALSE(prose_column_split(short_words));
}

TEST(TableHints, MergeAndGate) {
  std::vector<TextItem> one_column = prose_lines(20, 50);
  using Raw = std::vector<std::array<float, 4>>;
  EXPECT_EQ(merge_hint_boxes(Raw{{0, 0, 10, 10}, {12.5f, 0, 20, 10}}, {}, one_column),
            (std::vector<BoundingBox>{{0, 0, 20, 10}}));
  EXPECT_EQ(merge_hint_boxes(Raw{{0, 0, 10, 10}, {13.5f, 0, 20, 10}}, {}, one_column).size(), 2u);
  // A ruled box counts only where two prose columns run beside it with their gutter inside it.
  EXPECT_TRUE(merge_hint_boxes({}, Raw{{100, 100, 400, 300}}, one_column).empty());
  EXPECT_EQ(merge_hint_boxes(Raw{{20, 20, 30, 30}}, Raw{{100, 100, 400, 300}}, one_column).size(), 1u);
  std::vector<TextItem> two_columns = concat(prose_lines(10, 50), prose_lines(10, 320));
  EXPECT_EQ(merge_hint_boxes({}, Raw{{100, 10, 400, 60}}, two_columns), (std::vector<BoundingBox>{{100, 10, 400, 60}}));
  EXPECT_TRUE(merge_hint_boxes({}, Raw{{150, 10, 220, 60}}, two_columns).empty());  // gutter 35 from the right side
}

TEST(TableHints, NearBox) {
  std::vector<BoundingBox> box = {{100, 100, 300, 200}};
  auto at = [](const char* text, float x, float y, float width) {
    return layout::synthetic::text_item(text, x, y, width);
  };
  EXPECT_FALSE(is_near_box(at("\u2022", 150, 95, 5), box));
  EXPECT_TRUE(is_near_box(at("\u2022", 150, 150, 5), box));
  EXPECT_TRUE(is_near_box(at("Figure 3: Monthly totals", 120, 215, 150), box));
  EXPECT_FALSE(is_near_box(at("x", 316, 150, 10), box));  // centre 21 beyond the right side
  EXPECT_TRUE(is_near_box(at("x", 314, 150, 10), box));
  EXPECT_FALSE(is_near_box(at("x", 150, 150, 10), {}));
}

TEST(TableHints, IndexedBoxesAnswerLikeTheList) {
  // Overlapping, nested, far apart, unnormalised and not-a-number boxes; items on a grid over
  // and around them, in and beyond the 20-unit margins, short and wide, captions and bullets.
  const std::vector<BoundingBox> boxes = {{100, 100, 300, 200}, {120, 150, 180, 400}, {400, 600, 500, 610},
                                          {50, 700, 60, 690},   {0, NAN, 10, 20},     {200, 180, 260, NAN}};
  const NearBoxIndex index(boxes);
  const char* texts[] = {"x", "\u2022", "Figure 2: Totals by year", "a much longer line of running prose text"};
  size_t near = 0;
  for (float y = 40; y <= 760; y += 3.5f) {
    for (float x = -10; x <= 560; x += 23) {
      for (const char* text : texts) {
        for (float width : {8.0f, 120.0f, 260.0f}) {
          TextItem it = layout::synthetic::text_item(text, x, y, width);
          ASSERT_EQ(index.near(it), is_near_box(it, boxes)) << text << " at " << x << "," << y << " w " << width;
          near += index.near(it) ? 1 : 0;
        }
      }
    }
  }
  EXPECT_GT(near, 100u);
  TextItem lost = layout::synthetic::text_item("x", 150, NAN, 10);
  EXPECT_FALSE(index.near(lost));
  EXPECT_FALSE(NearBoxIndex().near(layout::synthetic::text_item("x", 150, 150, 10)));
  PageNearBoxes pages({{2, boxes}});
  EXPECT_TRUE(pages.near(layout::synthetic::text_item("x", 150, 150, 10, 10, 2)));
  EXPECT_FALSE(pages.near(layout::synthetic::text_item("x", 150, 150, 10, 10, 1)));
}

TEST(FontStats, BodySizeIsTheMostFrequentCountedSize) {
  auto sized = [](std::vector<float> sizes) {
    std::vector<TextItem> items;
    for (float s : sizes) items.push_back(layout::synthetic::text_item("w", 0, 0, 5, s));
    return compute_font_stats(items);
  };
  struct Case {
    std::vector<float> sizes;
    float body;
    uint64_t counted;
  } cases[] = {{{}, 12.0f, 0},
               {{8.0f, 8.9f, NAN}, 12.0f, 0},
               {{10, 10, 10, 12, 12, 12}, 10.0f, 6},  // a tie goes to the smaller size
               {{12, 12, 12, 12, 10, 10, 10}, 12.0f, 7},
               {{9.99f}, 9.9f, 1},  // truncated, not rounded
               {{11.96f, 11.96f, 12.0f}, 11.9f, 3}};
  for (const Case& c : cases) {
    FontStats stats = sized(c.sizes);
    EXPECT_EQ(stats.body_size, c.body) << c.sizes.size();
    EXPECT_EQ(stats.counted_items, c.counted) << c.sizes.size();
  }
  EXPECT_EQ(sized({11.96f}).size_counts, (std::unordered_map<int32_t, uint64_t>{{119, 1}}));
}

DetectedTable prose_table(std::vector<std::vector<std::string>> cells, size_t columns = 2) {
  DetectedTable t = table({}, columns, cells.size());
  t.cells = std::move(cells);
  return t;
}

const std::string kLong1 = "the survey teams walked every transect twice during";
const std::string kLong2 = "the morning hours while the recorders logged all calls";
const std::string kEnd = "the last counts were entered into the shared sheet.";

TEST(ChartTableHypothesis, ParallelProseIsRejected) {
  // Seven rows, sentences running on in both columns, one empty cell.
  std::vector<std::vector<std::string>> running = {{kLong1, kLong1},  {kLong2, kLong2}, {kLong1, kLong1},
                                                   {kLong2, kLong2},  {kLong1, kLong1}, {kEnd, kEnd},
                                                   {"", "Short tail"}};
  EXPECT_TRUE(chart_table_hypothesis(prose_table(running)));
  auto one_column = running;
  for (auto& row : one_column) row[1] = row[1].empty() ? "" : kEnd;
  EXPECT_FALSE(chart_table_hypothesis(prose_table(one_column)));
  auto full = running;
  full[6][0] = "Filled";
  EXPECT_FALSE(chart_table_hypothesis(prose_table(full)));
  auto header = running;
  header.insert(header.begin(), {"Site", "Notes"});
  EXPECT_FALSE(chart_table_hypothesis(prose_table(header)));
  EXPECT_FALSE(chart_table_hypothesis(prose_table(running, 4)));
  EXPECT_FALSE(chart_table_hypothesis(prose_table({running[0], running[1]})));
  DetectedTable index = prose_table(running);
  index.is_index = true;
  EXPECT_FALSE(chart_table_hypothesis(index));
  EXPECT_FALSE(chart_table_hypothesis(table({}, 2, 3)));
}

TEST(ChartTableHypothesis, SectionHeadingCells) {
  struct Case {
    const char* text;
    bool expected;
  } cases[] = {{"2.1. Results Of The Survey", true},
               {"12 Methods of analysis", true},
               {"1.2.3.4.5 Far Too Deep", false},
               {"2024 Annual Report Summary", false},
               {"3 results of the", false},
               {"4 Results", false},
               {"", false},
               {"\u00C9tude 3 des sites", false},
               {"5 \u00C9tude des sites", true}};
  for (const Case& c : cases) EXPECT_EQ(is_section_heading_cell(c.text), c.expected) << c.text;
}

TEST(StrictTables, PlacementAndTheChartGate) {
  Page page(8);
  std::vector<size_t> band_positions = {0, 1, 2, 3, 4, 5, 6, 7};
  std::vector<std::vector<std::string>> prose = {{kLong1, kLong1},  {kLong2, kLong2}, {kLong1, kLong1},
                                                 {kLong2, kLong2},  {kLong1, kLong1}, {kEnd, kEnd},
                                                 {"", "Short tail"}};
  page.detectors.strict = [&](auto, auto, auto, auto) {
    DetectedTable t = prose_table(prose);
    t.item_indices = {0, 1, 20};
    return std::vector<DetectedTable>{t};
  };
  ChartSplit chart{{100, 300, 400, 500}, 250};
  auto run = [&](bool chart_present, bool was_split, size_t n) {
    page.consumed.clear();
    page.blocks.clear();
    StrictTableBand band{chart_present,
                         was_split,
                         10,
                         300,
                         1,
                         band_positions,
                         page.entries,
                         chart_present ? std::optional<ChartSplit>(chart) : std::nullopt,
                         &page.detectors,
                         &page.consumed,
                         &page.blocks};
    std::vector<size_t> positions(band_positions.begin(), band_positions.begin() + static_cast<long>(n));
    place_strict_tables(band, std::span<const TextItem>(page.items).first(n), positions);
    return page.tables();
  };
  EXPECT_EQ(run(false, false, 5), 0u);
  EXPECT_EQ(run(false, false, 8), 1u);
  EXPECT_EQ(page.consumed, (std::unordered_set<size_t>{100, 101}));  // the stray index 20 is skipped
  EXPECT_EQ(page.blocks[1][0].y, 700.0f);
  EXPECT_EQ(run(true, false, 8), 0u);  // parallel prose beside a chart
  EXPECT_EQ(run(true, true, 8), 1u);   // a divided page is not tested
}

// A table found in the text alone is dropped when its items are a figure's: labels set on two
// photographs or more, or the text of a graphic included as a form on a page of text.
TEST(StrictTables, LabelsOfPicturesAndIncludedGraphics) {
  Page page(24);
  const DetectedTable t = table({0, 1, 2, 3, 4, 5, 6, 7});
  const std::vector<layout::CornerBox> two = {{60, 680, 200, 710}, {200, 680, 300, 710}};
  EXPECT_TRUE(lies_on_chart_marks(t, page.items, {}, {}, two, 10, 1));
  // One picture under the whole table is a background it is set on.
  const std::vector<layout::CornerBox> one = {{60, 680, 300, 710}};
  EXPECT_FALSE(lies_on_chart_marks(t, page.items, {}, {}, one, 10, 1));
  EXPECT_FALSE(lies_on_chart_marks(t, page.items, {}, {}, {}, 10, 1));
  for (size_t i = 0; i < 8; ++i) page.items[i].in_form = true;
  EXPECT_TRUE(lies_on_chart_marks(t, page.items, {}, {}, {}, 10, 1));
  // A page drawn wholly in forms shows no text around the graphic: nothing is told from it.
  for (TextItem& i : page.items) i.in_form = true;
  EXPECT_FALSE(lies_on_chart_marks(t, page.items, {}, {}, {}, 10, 1));
}

TEST(ContinuedTables, JoinedOverTableOnlyPages) {
  const char* four = "| a | b | c | d |\n|---|---|---|---|\n| 1 | 2 | 3 | 4 |\n";
  auto block = [](std::string text) { return PlacedBlock{std::move(text), std::nullopt, 0, 0}; };
  EXPECT_EQ(table_column_count(four), 4u);
  EXPECT_EQ(table_column_count("| a |\n| b |\n"), 0u);
  EXPECT_EQ(table_column_count("no newline"), 0u);

  BlockMap blocks{{3, {block(four)}}, {4, {block(four)}}, {5, {block(four)}}};
  join_continued_tables(blocks, {});
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[3][0].markdown, std::string(four) + "| 1 | 2 | 3 | 4 |\n| 1 | 2 | 3 | 4 |\n");

  BlockMap with_prose{{3, {block(four)}}, {4, {block(four)}}, {5, {block(four)}}};
  join_continued_tables(with_prose, {4});
  EXPECT_EQ(with_prose.size(), 3u);
  EXPECT_EQ(with_prose[3][0].markdown, four);
}

// A table broken by a page or a column goes on under its header set again: one table, unless
// text stands between the parts or the second has a caption of its own.
TEST(ContinuedTables, JoinedOverAPageOrAColumnBreak) {
  const std::string head = "|Station|Height|\n|---|---|\n";
  auto part = [&](const char* rows, float top, float bottom, float x, float x_max) {
    PlacedBlock b{head + rows, std::nullopt, top, x};
    b.x_max = x_max;
    b.y_min = bottom;
    return b;
  };
  auto at = [](const std::string& text, float x, float y, uint32_t page) {
    TextItem i = layout::synthetic::text_item(text, x, y, 5.0f * static_cast<float>(text.size()));
    i.page = page;
    return i;
  };
  struct Case {
    const char* name;
    BlockMap blocks;
    std::vector<TextItem> items;
    size_t tables;
  } cases[] = {
      {"onto the next page", {{1, {part("|A|1|\n", 700, 80, 100, 300)}}, {2, {part("|B|2|\n", 740, 500, 100, 300)}}},
       {at("The stations are listed below.", 100, 720, 1), at("The higher stations are colder.", 100, 480, 2)}, 1},
      {"text under the first part", {{1, {part("|A|1|\n", 700, 80, 100, 300)}}, {2, {part("|B|2|\n", 740, 500, 100, 300)}}},
       {at("Note: heights above sea level.", 100, 60, 1)}, 2},
      {"a caption of its own", {{1, {part("|A|1|\n", 700, 80, 100, 300)}}, {2, {part("|B|2|\n", 740, 500, 100, 300)}}},
       {at("Table 5: Stations of the second survey.", 100, 486, 2)}, 2},
      {"a caption saying it goes on", {{1, {part("|A|1|\n", 700, 80, 100, 300)}}, {2, {part("|B|2|\n", 740, 500, 100, 300)}}},
       {at("Table 4 (continued)", 100, 752, 2)}, 1},
      {"another header", {{1, {part("|A|1|\n", 700, 80, 100, 300)}}, {2, {PlacedBlock{"|Gauge|Level|\n|---|---|\n|B|2|\n", std::nullopt, 740, 100}}}},
       {}, 2},
      {"into the next column", {{1, {part("|A|1|\n", 700, 80, 100, 250), part("|B|2|\n", 740, 500, 320, 500)}}},
       {at("The stations are listed below.", 100, 720, 1), at("The levels fall.", 320, 480, 1)}, 1},
      {"beside it, text over it", {{1, {part("|A|1|\n", 700, 80, 100, 250), part("|B|2|\n", 600, 500, 320, 500)}}},
       {at("Stations of the north.", 320, 620, 1)}, 2},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    join_tables_over_breaks(c.blocks, c.items);
    size_t tables = 0;
    for (const auto& [page, blocks] : c.blocks) tables += blocks.size();
    EXPECT_EQ(tables, c.tables);
    if (c.tables == 1) {
      EXPECT_EQ(c.blocks.begin()->second.front().markdown, head + "|A|1|\n|B|2|\n");
    }
  }
}

}  // namespace
}  // namespace pagewright::markdown

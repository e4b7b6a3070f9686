// The rectangle-table builders and the page driver on synthetic pages.
#include "tables/detect_rects.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "tables/detect_rects_steps.h"
#include "tables/rect_boxes.h"
#include "tables/rect_cluster.h"
#include "testsupport/table_pages.h"

namespace pagewright::tables {
namespace {

using testpages::CapturedLog;
using testpages::item;

// Arguments are left, bottom, width, height.
BoundingBox box(float x, float y, float w, float h) { return {x, y, w, h}; }

// Gives `n` copies of `word` with single spaces between them, so exactly `n` words.
std::string sentence(size_t n, const std::string& word = "word") {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += (i ? " " : "") + word;
  return out;
}

// --- Stacked boxes ------------------------------------------------------------------------

struct Stack {
  std::vector<BoundingBox> boxes;
  std::vector<TextItem> text;
};

// Boxes 300 x 20 at x 100 from y `top` down, `gap` apart, each holding its label.
Stack stack_of(const std::vector<std::string>& labels, float gap = 2, float top = 700) {
  Stack out;
  for (size_t i = 0; i < labels.size(); ++i) {
    // Each box is 20 high and the next one starts 20 + gap lower. A negative gap makes neighbours
    // overlap.
    float y = top - static_cast<float>(i) * (20 + gap);
    out.boxes.push_back(box(100, y, 300, 20));
    // An empty label adds no item, so that box reads as empty.
    if (!labels[i].empty()) out.text.push_back(item(labels[i], 110, y + 6, 60));
  }
  return out;
}

TEST(StackedBoxes, OneColumnTableOfShortEntries) {
  Stack s = stack_of({"Alpha", "Beta", "Gamma"});
  CapturedLog log;
  auto table = stacked_box_table(s.text, s.boxes, 1);
  ASSERT_TRUE(table) << log.text();
  EXPECT_EQ(table->cells, (CellRows{{"Alpha"}, {"Beta"}, {"Gamma"}}));
  // 100 + 300/2 = 250. The rows are 700 + 10, 678 + 10 and 656 + 10.
  EXPECT_EQ(table->column_positions, std::vector<float>{250});
  EXPECT_EQ(table->row_positions, (std::vector<float>{710, 688, 666}));
  EXPECT_EQ(table->item_indices, (std::vector<size_t>{0, 1, 2}));
  EXPECT_TRUE(log.contains("page 1: stacked-box table: 3 single-column rows"));
}

TEST(StackedBoxes, FirstLargestStackWins) {
  Stack first = stack_of({"A1", "A2", "A3", "A4"});
  Stack second = stack_of({"B1", "B2", "B3", "B4"}, 2, 500);
  // A left edge 50 away is beyond the 12 allowed, so the boxes form a second stack of the same
  // size. The first stack wins because a later group must be strictly larger.
  for (auto& b : second.boxes) b.x = 150;  // another left edge: another stack
  for (auto& t : second.text) t.x = 160;
  first.boxes.insert(first.boxes.end(), second.boxes.begin(), second.boxes.end());
  first.text.insert(first.text.end(), second.text.begin(), second.text.end());
  auto table = stacked_box_table(first.text, first.boxes, 1);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->cells, (CellRows{{"A1"}, {"A2"}, {"A3"}, {"A4"}}));
}

TEST(StackedBoxes, Refusals) {
  struct Case {
    const char* name;
    Stack stack;
    const char* record;  // empty: refused silently
  };
  Stack flanked = stack_of({"A", "B", "C"});
  // Each "beside" item has its centre at 470, past 100 + 300 + 5, so it flanks its box.
  for (const auto& b : flanked.boxes) flanked.text.push_back(item("beside", 450, b.y + 6, 40));
  Stack multi = stack_of({"A", "B", "C"});
  // Each "far" item is centred inside its box but starts 130 after the label ends at 170, which
  // gives a second run in two of the three boxes.
  for (int i = 0; i < 2; ++i) multi.text.push_back(item("far", 300, multi.boxes[i].y + 6, 20));
  Stack overlapping = stack_of({"A", "B", "C"}, -5);
  const std::string long_prose = "the committee was asked to consider the budget of the city for the coming year and";
  const Case cases[] = {
      {"flanked by text", flanked, "  stacked-box rejected: 3/3 boxes flanked by rects or text"},
      {"two runs per box", multi, "  stacked-box rejected: 2/3 boxes hold multiple text runs"},
      {"numbered", stack_of({"1. Apples", "2. Pears", "3. Plums"}),
       "  stacked-box rejected: 3/3 rows are numbered list items"},
      {"continued sentence", stack_of({"Red apples", "and pears", "or plums", "Figs"}),
       "  stacked-box rejected: 2/3 row pairs continue a sentence"},
      {"prose", stack_of({long_prose + ".", long_prose + ".", long_prose + "."}),
       "  stacked-box rejected: prose rows (mean 83 chars, prose words 3/3)"},
      {"overlap of 5", overlapping, ""},
      {"121 characters", stack_of({"A", std::string(121, 'X'), "C"}), ""},
      {"empty box", stack_of({"A", "", "C"}), ""},
  };
  for (const auto& c : cases) {
    CapturedLog log;
    EXPECT_FALSE(stacked_box_table(c.stack.text, c.stack.boxes, 1)) << c.name;
    if (*c.record) {
      EXPECT_TRUE(log.contains(c.record)) << c.name << "\n" << log.text();
    }
  }
  // Both calls build the same stack, so text and boxes match. An overlap of 4 is still allowed.
  EXPECT_TRUE(stacked_box_table(stack_of({"A", "B", "C"}, -4).text, stack_of({"A", "B", "C"}, -4).boxes, 1));
  Stack longest = stack_of({"A", std::string(120, 'X'), "C"});
  EXPECT_TRUE(stacked_box_table(longest.text, longest.boxes, 1));
}

TEST(StackedBoxes, OneContinuedPairIsRefusedOnlyInShortStacks) {
  // Only "Red apples" followed by "green pears" continues a sentence. That is one pair in five
  // across six rows (4 < 5), and one in four across five rows (4 ≥ 4).
  std::vector<std::string> six = {"Red apples", "green pears", "Plums", "Figs", "Dates", "Limes"};
  Stack s6 = stack_of(six);
  EXPECT_TRUE(stacked_box_table(s6.text, s6.boxes, 1));
  Stack s5 = stack_of({six.begin(), six.begin() + 5});
  CapturedLog log;
  EXPECT_FALSE(stacked_box_table(s5.text, s5.boxes, 1));
  EXPECT_TRUE(log.contains("  stacked-box rejected: 1/4 row pairs continue a sentence")) << log.text();
}

TEST(StackedBoxes, RowTests) {
  // A decimal such as «1.5 kg» starts like «1.» too.
  EXPECT_EQ(count_numbered_rows({{"(a) Item"}, {"( a) Item"}, {"12) Item"}, {"abcd. Item"}, {"1.5 kg"}}), 3u);
  // Only the first cell's words are checked against the function-word list.
  EXPECT_EQ(count_prose_word_rows({{"thesis"}, {"it's fine"}, {"It IS"}, {"Total"}}), 1u);
  // «Total,» then «Next», and an empty cell then «x».
  EXPECT_EQ(count_continued_pairs({{"Total,"}, {"Next"}, {"Done."}, {"next"}, {""}, {"x"}}), 2u);
  // A single row has no pairs.
  EXPECT_EQ(count_continued_pairs({{"Only"}}), 0u);
}

// --- Row stripes --------------------------------------------------------------------------

struct Page {
  std::vector<BoundingBox> boxes;
  std::vector<TextItem> text;
};

// `rows` touching stripes of `width` x 18 from y 700 down, each with one item per cell
// text at the given x positions ("" leaves the cell without an item).
Page stripes(const std::vector<std::vector<std::string>>& rows, const std::vector<float>& xs, float width = 480) {
  Page out;
  for (size_t r = 0; r < rows.size(); ++r) {
    // Stripe r spans 700 − 18(r+1) up to 700 − 18r. Touching stripes share edges, so n stripes
    // give n + 1 row edges.
    float y = 700 - 18.0f * static_cast<float>(r + 1);
    out.boxes.push_back(box(60, y, width, 18));
    for (size_t c = 0; c < rows[r].size() && c < xs.size(); ++c) {
      if (!rows[r][c].empty()) out.text.push_back(item(rows[r][c], xs[c], y + 5, 30));
    }
  }
  return out;
}

std::vector<std::vector<std::string>> label_value_rows(size_t n) {
  std::vector<std::vector<std::string>> rows;
  for (size_t i = 0; i < n; ++i) rows.push_back({"Item" + std::to_string(i), std::to_string(10 * i)});
  return rows;
}

TEST(RowStripes, TenStripesMakeATenByTwoTable) {
  // Text at x 70 and 400 gives two text columns, so 3 column edges; 10 stripes give 11 row edges.
  // All 20 cells are filled.
  Page p = stripes(label_value_rows(10), {70, 400});
  CapturedLog log;
  auto table = detect_row_stripe_table(p.text, p.boxes, 1);
  ASSERT_TRUE(table) << log.text();
  EXPECT_EQ(table->row_positions.size(), 10u);
  EXPECT_EQ(table->column_positions.size(), 2u);
  EXPECT_EQ(table->cells[3], (std::vector<std::string>{"Item3", "30"}));
  EXPECT_TRUE(log.contains("  row-stripe grid: 10x2 (3 col edges, 11 row edges)")) << log.text();
  EXPECT_TRUE(log.contains("  row-stripe table accepted: 10x2, 100% density")) << log.text();
}

TEST(RowStripes, StripesMustBeWideAndAlike) {
  CapturedLog log;
  Page narrow = stripes(label_value_rows(10), {70, 150}, 150);
  // A median width of 150 is not over 200, so the stripes are refused before any debug record.
  EXPECT_FALSE(detect_row_stripe_table(narrow.text, narrow.boxes, 1));
  EXPECT_FALSE(log.contains("row-stripe")) << log.text();

  Page mixed = stripes(label_value_rows(5), {70, 250});
  // The median stays 480 here.
  mixed.boxes[4].width = 300;  // 4 of 5 alike
  EXPECT_TRUE(detect_row_stripe_table(mixed.text, mixed.boxes, 1));
  mixed.boxes[3].width = 300;  // 3 of 5
  log.clear();
  EXPECT_FALSE(detect_row_stripe_table(mixed.text, mixed.boxes, 1));
  EXPECT_FALSE(log.contains("trying row-stripe")) << log.text();
}

TEST(RowStripes, Rejections) {
  struct Case {
    const char* name;
    Page page;
    const char* record;  // empty: silent
  };
  // Blank items still count for the text columns but leave their cells empty.
  Page one_column = stripes({{"a", " "}, {"b", " "}, {"c", " "}}, {70, 400});
  Page interior = stripes({{"a", " ", "x"}, {"b", " ", "y"}, {"c", " ", "z"}}, {70, 250, 400});
  std::vector<std::vector<std::string>> outline;
  // Labels on rows 0 and 4, and seven-word cells on every row, match the outline counts of 2
  // sparse, 8 dense and 6 continuations.
  for (int i = 0; i < 8; ++i) outline.push_back({i % 4 == 0 ? "Intro" : "", sentence(7, "text")});
  std::vector<std::vector<std::string>> prose_rows = label_value_rows(10);
  // 70 words against 89 in the whole grid: 3 × 70 ≥ 89.
  prose_rows[0][1] = sentence(70);
  // Three stripes with the last row empty give 2 content rows. Two columns set the limit to 500,
  // and density is 4/6, above 0.40.
  Page background = stripes({{"a", std::string(600, 'x')}, {"b", "c"}, {"", ""}}, {70, 300});
  const Case cases[] = {
      {"one filled column", one_column, ""},
      {"empty interior column", interior, "  row-stripe rejected: interior column 1 is empty"},
      {"outline", stripes(outline, {70, 200}), "  row-stripe rejected: sparse outline/prose continuation shape"},
      {"dominant prose", stripes(prose_rows, {70, 400}),
       "  row-stripe rejected: dominant prose cell (chart/figure region over body text)"},
      {"layout background", background, "  row-stripe rejected: max cell length 600 > 500 (layout background, 2 rows)"},
      {"one text column", stripes({{"a"}, {"b"}, {"c"}}, {70}),
       "  row-stripe rejected: only 1 columns from text clustering"},
  };
  for (const auto& c : cases) {
    CapturedLog log;
    EXPECT_FALSE(detect_row_stripe_table(c.page.text, c.page.boxes, 1)) << c.name;
    if (*c.record) {
      EXPECT_TRUE(log.contains(c.record)) << c.name << "\n" << log.text();
    } else {
      // A silent case must not log any rejection at all.
      EXPECT_FALSE(log.contains("rejected")) << c.name << "\n" << log.text();
    }
  }
}

TEST(RowStripes, EmptyOuterColumnsAreCut) {
  // The blank items at 70 and 420 make the outer text columns empty, and both are cut.
  Page p = stripes({{" ", "a", "1", " "}, {" ", "b", "2", " "}, {" ", "c", "3", " "}}, {70, 180, 300, 420});
  auto table = detect_row_stripe_table(p.text, p.boxes, 1);
  ASSERT_TRUE(table);
  EXPECT_EQ(table->cells, (CellRows{{"a", "1"}, {"b", "2"}, {"c", "3"}}));
  // Centres between the kept column edges.
  EXPECT_EQ(table->column_positions, (std::vector<float>{(125.0f + 240.0f) / 2, (240.0f + 360.0f) / 2}));
}

TEST(ProseShapes, DominantCellAndOutline) {
  EXPECT_TRUE(has_dominant_prose_cell({{sentence(70), sentence(80)}}));
  EXPECT_FALSE(has_dominant_prose_cell({{sentence(59)}}));
  // 3 × 60 = 180 is below the total of 190 words.
  EXPECT_FALSE(has_dominant_prose_cell({{sentence(60), sentence(60), sentence(60), sentence(10)}}));
  CellRows outline;
  for (int i = 0; i < 8; ++i) outline.push_back({i % 4 == 0 ? "Intro" : "", sentence(7)});
  EXPECT_TRUE(is_outline_continuation_shape(outline));
  // Without cells over five words the shape no longer counts as an outline.
  for (auto& row : outline) row[1] = "short";
  EXPECT_FALSE(is_outline_continuation_shape(outline));
}

// --- Cell rectangles and wrapped rows ----------------------------------------------------

// A grid of cell boxes with the given texts, each cell's items at its left inside.
Page boxed_cells(const std::vector<float>& xs, const std::vector<float>& ys, const CellRows& rows) {
  Page out;
  for (size_t r = 0; r + 1 < ys.size(); ++r) {
    for (size_t c = 0; c + 1 < xs.size(); ++c) {
      // `ys` runs top first, so row r spans from ys[r+1] up to ys[r].
      out.boxes.push_back(box(xs[c], ys[r + 1], xs[c + 1] - xs[c], ys[r] - ys[r + 1]));
      if (r < rows.size() && c < rows[r].size() && !rows[r][c].empty()) {
        // Each item sits 4 right of the cell's left edge and 5 above its bottom, and is 20 wide.
        out.text.push_back(item(rows[r][c], xs[c] + 4, ys[r + 1] + 5, 20));
      }
    }
  }
  return out;
}

TEST(CellRects, RowsFromTextLinesInOneBand) {
  Page p;
  // Six 60-wide boxes side by side in one band from 600 to 650. The rows come only from the three
  // text lines.
  for (int i = 0; i < 6; ++i) p.boxes.push_back(box(100 + 60.0f * static_cast<float>(i), 600, 60, 50));
  for (float y : {635.0f, 623.0f, 611.0f}) {
    p.text.push_back(item("Code", 105, y, 25));
    p.text.push_back(item("42", 225, y, 12));
  }
  CapturedLog log;
  auto table = detect_cell_rect_table(p.text, p.boxes, 1);
  ASSERT_TRUE(table) << log.text();
  EXPECT_EQ(table->cells, (CellRows{{"Code", "42"}, {"Code", "42"}, {"Code", "42"}}));
  // Two lines give only three row edges.
  p.text.resize(4);
  EXPECT_FALSE(detect_cell_rect_table(p.text, p.boxes, 1));
  // Five boxes are too few.
  p.boxes.resize(5);
  EXPECT_FALSE(detect_cell_rect_table(p.text, p.boxes, 1));
}

TEST(CellRects, RectColumnsWhenEveryColumnHoldsText) {
  std::vector<float> xs = {100, 180, 260, 340};
  std::vector<float> ys = {700, 680, 660, 640};
  Page p = boxed_cells(xs, ys, {{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}});
  CapturedLog log;
  auto table = detect_cell_rect_table(p.text, p.boxes, 1);
  ASSERT_TRUE(table) << log.text();
  EXPECT_TRUE(log.contains("  cell-rect using 3 rect-derived columns (text clusters: 3; rect cols well-distributed)"))
      << log.text();
  // Centres of the box columns 100 to 340.
  EXPECT_EQ(table->column_positions, (std::vector<float>{140, 220, 300}));
  EXPECT_TRUE(log.contains("  cell-rect table accepted: 3x3, 100% density")) << log.text();
}

TEST(CellRects, Rejections) {
  struct Case {
    const char* name;
    Page page;
    const char* record;
  };
  std::vector<float> xs3 = {100, 200, 300, 400}, xs4 = {100, 200, 300, 400, 500};
  std::vector<float> ys25;
  for (int i = 0; i <= 25; ++i) ys25.push_back(700 - 20.0f * static_cast<float>(i));
  CellRows filled25(25, {"a", "b", "c", "d"});
  const std::string long_sentence =
      "The cat sat on the mat while the dog slept by the warm fire in the old house and the rain kept on "
      "falling over the hills and the wind blew all day";
  CellRows prose(4, {long_sentence, "Short"});
  const Case cases[] = {
      {"disproportionate", boxed_cells(xs3, ys25, filled25), "  cell-rect rejected: disproportionate grid 25x3"},
      {"sparse", boxed_cells(xs4, {700, 680, 660, 640, 620}, {{"a", "b"}, {"c"}}),
       "  cell-rect rejected: density 19% < 25%"},
      {"prose in a two-column frame", boxed_cells({100, 400, 500}, {700, 680, 660, 640, 620}, prose),
       "  cell-rect rejected: prose-in-frame, mean non-empty cell 75 chars > 65 (prose words 4/8)"},
  };
  for (const auto& c : cases) {
    CapturedLog log;
    EXPECT_FALSE(detect_cell_rect_table(c.page.text, c.page.boxes, 1)) << c.name;
    EXPECT_TRUE(log.contains(c.record)) << c.name << "\n" << log.text();
  }
  // Four columns of 25 rows pass the shape test.
  Page wide = boxed_cells(xs4, ys25, filled25);
  EXPECT_TRUE(detect_cell_rect_table(wide.text, wide.boxes, 1));
}

TEST(WrappedRows, DescriptionLinesFoldIntoTheirRow) {
  std::vector<float> columns = {0, 40, 120, 400};
  // The third column is the widest (280), so it is the description column.
  CellRows cells = {{"Code", "Name", "Description"},
                    {"A1", "Bolt", "A long description that"},
                    {"", "", "wraps onto a second line"},
                    {"", "", "and a third"},
                    {"B2", "Nut", "Short"}};
  std::vector<float> edges = {700, 688, 676, 664, 652, 640};
  CollapsedRows out = collapse_wrapped_rows(cells, edges, columns);
  EXPECT_EQ(out.collapsed, 2u);
  EXPECT_EQ(out.cells, (CellRows{{"Code", "Name", "Description"},
                                 {"A1", "Bolt", "A long description that wraps onto a second line and a third"},
                                 {"B2", "Nut", "Short"}}));
  // The merged row spans 688 down to 652, so the inner edges 676 and 664 are gone.
  EXPECT_EQ(out.row_edges, (std::vector<float>{700, 688, 652, 640}));
}

TEST(WrappedRows, ShortLabelContinuationsAndUnchangedGrids) {
  std::vector<float> columns = {0, 40, 120, 400};
  std::vector<float> edges = {700, 688, 676, 664};
  CellRows label20 = {{"A1", "Bolt", "Desc"}, {std::string(20, 'x'), "", ""}, {"B2", "Nut", "Desc"}};
  // A 20-character label-only line folds into the row above, but `collapsed` counts only
  // description lines, so it stays 0.
  CollapsedRows merged = collapse_wrapped_rows(label20, edges, columns);
  EXPECT_EQ(merged.cells.size(), 2u);
  EXPECT_EQ(merged.collapsed, 0u);
  CellRows label30 = label20;
  label30[1][0] = std::string(30, 'x');
  // A 30-character label is not folded.
  EXPECT_EQ(collapse_wrapped_rows(label30, edges, columns).cells.size(), 3u);

  struct Case {
    const char* name;
    CellRows cells;
    std::vector<float> columns;
  };
  CellRows wraps = {{"A", "B", "C"}, {"", "", "wrap"}, {"D", "E", "F"}};
  const Case unchanged[] = {
      {"two columns", {{"A", "C"}, {"", "wrap"}, {"D", "F"}}, {0, 40, 400}},
      {"widest column first", wraps, {0, 300, 340, 400}},
      {"one labelled row", {{"A", "B", "C"}, {"", "", "wrap"}, {"", "", "F"}}, columns},
  };
  for (const auto& c : unchanged) {
    CollapsedRows out = collapse_wrapped_rows(c.cells, edges, c.columns);
    EXPECT_EQ(out.cells, c.cells) << c.name;
    EXPECT_EQ(out.collapsed, 0u) << c.name;
  }
  // A description-only line after a first row that holds only a description still folds.
  CellRows first_description = {{"", "", "Start"}, {"", "", "wrap"}, {"A", "B", "C"}, {"D", "E", "F"}};
  EXPECT_EQ(collapse_wrapped_rows(first_description, {700, 688, 676, 664, 652}, columns).collapsed, 1u);
}

TEST(CellRects, WrappedDescriptionsRelaxTheProseCheck) {
  // Rows from text lines inside one band of boxes: code, name, and a wide description whose
  // lines wrap.
  Page p;
  // Three tall boxes from 520 to 700 (40, 80 and 280 wide), with three short boxes beneath them
  // from 500 to 520.
  for (float x : {100.0f, 140.0f, 220.0f})
    p.boxes.push_back(box(x, 520, x == 220.0f ? 280.0f : (x == 100.0f ? 40.0f : 80.0f), 180));
  for (float x : {100.0f, 140.0f, 220.0f})
    p.boxes.push_back(box(x, 500, x == 220.0f ? 280.0f : (x == 100.0f ? 40.0f : 80.0f), 20));
  const std::string desc =
      "This part is the one that holds the frame of the unit in place while the rest of the assembly is "
      "fitted, and it is checked for cracks at every service of the machine before the covers are";
  float y = 680;
  for (int row = 0; row < 3; ++row) {
    p.text.push_back(item("A" + std::to_string(row), 104, y, 20));
    p.text.push_back(item("Bracket", 144, y, 40));
    p.text.push_back(item(desc, 224, y, 270));
    y -= 12;
    p.text.push_back(item("is used often", 224, y, 60));
    y -= 12;
  }
  CapturedLog log;
  auto table = detect_cell_rect_table(p.text, p.boxes, 1);
  ASSERT_TRUE(table) << log.text();
  EXPECT_TRUE(log.contains("  cell-rect collapsed 3 wrapped description rows")) << log.text();
  EXPECT_TRUE(log.contains("  cell-rect prose check relaxed: wrapped description rows")) << log.text();
  ASSERT_EQ(table->cells.size(), 3u);
  EXPECT_EQ(table->cells[1], (std::vector<std::string>{"A1", "Bracket", desc + " is used often"}));
}

// --- Background retry, merged clusters, hints and the x-gap split ------------------------

TEST(BackgroundRetry, APageLayerMergedEveryColumnIntoOneRow) {
  std::vector<float> xs = {100, 200, 300, 400};
  std::vector<float> ys;
  for (int i = 0; i <= 12; ++i) ys.push_back(700 - 20.0f * static_cast<float>(i));
  CellRows rows;
  for (int r = 0; r < 12; ++r) rows.push_back({"r" + std::to_string(r), "a", "b"});
  Page p = boxed_cells(xs, ys, rows);
  // A box over the whole page.
  p.boxes.push_back(box(0, 0, 612, 792));
  CapturedLog log;
  auto table = grid_table_with_background_retry(p.text, p.boxes, 1);
  ASSERT_TRUE(table) << log.text();
  // The page box's edges pull every grid row into one band on the first pass.
  EXPECT_TRUE(log.contains("  rejected: only 1 non-empty rows (need 2)")) << log.text();
  EXPECT_TRUE(log.contains("  retrying without page-background rects")) << log.text();
  EXPECT_EQ(table->column_positions, (std::vector<float>{150, 250, 350}));
  // Edges at 792, 700 down to 460, and 0 give 14 rows.
  ASSERT_EQ(table->cells.size(), 14u);  // the page above and below the grid are rows too
  EXPECT_EQ(table->cells[1], (std::vector<std::string>{"r0", "a", "b"}));

  // With only 11 row edges there is no retry.
  std::vector<float> few(ys.begin(), ys.begin() + 9);
  Page small = boxed_cells(xs, few, rows);
  small.boxes.push_back(box(0, 0, 612, 792));
  log.clear();
  EXPECT_FALSE(grid_table_with_background_retry(small.text, small.boxes, 1));
  EXPECT_FALSE(log.contains("retrying")) << log.text();

  // A grid refused for its edges is not retried.
  std::vector<BoundingBox> column = {box(0, 0, 612, 792)};
  // Twelve page-wide strips stacked from y 0 upward under the page box.
  for (int i = 0; i < 12; ++i) column.push_back(box(0, 20.0f * static_cast<float>(i), 612, 20));
  log.clear();
  EXPECT_FALSE(grid_table_with_background_retry(p.text, column, 1));
  EXPECT_FALSE(log.contains("retrying")) << log.text();
}

// Three columns of `n` stacked boxes (one cluster each) with a text in every box.
struct Clustered {
  std::vector<BoundingBox> boxes;
  std::vector<Cluster> clusters;
  std::vector<TextItem> text;
};

Clustered three_box_columns(size_t a, size_t b, size_t c) {
  Clustered out;
  size_t column = 0;
  for (size_t n : {a, b, c}) {
    Cluster cluster;
    for (size_t r = 0; r < n; ++r) {
      // Columns at x 100, 220 and 340, each 110 wide. Rows step down by 20 from 680.
      float x = 100 + 120.0f * static_cast<float>(column);
      float y = 700 - 20.0f * static_cast<float>(r + 1);
      // A cluster holds positions in `boxes`.
      cluster.push_back(out.boxes.size());
      out.boxes.push_back(box(x, y, 110, 20));
      out.text.push_back(item("c" + std::to_string(column) + "r" + std::to_string(r), x + 5, y + 5, 40));
    }
    out.clusters.push_back(cluster);
    ++column;
  }
  return out;
}

TEST(MergedClusters, NarrowClustersMakeOneTable) {
  Clustered small = three_box_columns(16, 16, 16);
  std::vector<DetectedTable> tables;
  CapturedLog log;
  // 16 × 3 = 48 boxes, below 50.
  merged_cluster_table(small.text, small.boxes, small.clusters, {}, 1, tables);
  EXPECT_TRUE(tables.empty());
  EXPECT_FALSE(log.contains("merged-cluster")) << log.text();

  Clustered big = three_box_columns(17, 16, 17);
  // A narrow table already found, which the merge must replace.
  tables.push_back(make_table({1}, {1}, {{"narrow"}}, {}));
  merged_cluster_table(big.text, big.boxes, big.clusters, {}, 1, tables);
  EXPECT_TRUE(log.contains("page 1: trying merged-cluster fallback (3 clusters, 50 rects, replacing narrow tables)"))
      << log.text();
  ASSERT_EQ(tables.size(), 1u) << log.text();
  EXPECT_EQ(tables[0].cells.size(), 17u);
  EXPECT_EQ(tables[0].cells[0], (std::vector<std::string>{"c0r0", "c1r0", "c2r0"}));
  // The middle cluster has only 16 boxes, so row 16 has no middle text.
  EXPECT_EQ(tables[0].cells[16], (std::vector<std::string>{"c0r16", "", "c2r16"}));

  // Chart clusters take no part.
  tables.clear();
  log.clear();
  // Without cluster 1 only two clusters remain, below three.
  merged_cluster_table(big.text, big.boxes, big.clusters, std::vector<size_t>{1}, 1, tables);
  EXPECT_TRUE(tables.empty());
}

TEST(MergedClusters, FirstEmptyColumnIsNamed) {
  Clustered big = three_box_columns(17, 17, 17);
  // A blank item in a fourth column makes a text column that stays empty.
  for (int r = 0; r < 17; r += 2) big.text.push_back(item(" ", 430, 700 - 20.0f * static_cast<float>(r + 1) + 5, 5));
  std::vector<DetectedTable> tables;
  CapturedLog log;
  merged_cluster_table(big.text, big.boxes, big.clusters, {}, 1, tables);
  EXPECT_TRUE(tables.empty());
  EXPECT_TRUE(log.contains("  merged-cluster rejected: column 3 is empty")) << log.text();
}

// A column of `n` boxes 50 x 20 at x, touching, with an item in each.
std::vector<BoundingBox> box_column(float x, size_t n, float w = 50) {
  std::vector<BoundingBox> out;
  // Boxes touch, stepping down from 600. The width can be chosen.
  for (size_t i = 0; i < n; ++i) out.push_back(box(x, 600 - 20.0f * static_cast<float>(i), w, 20));
  return out;
}

std::vector<TextItem> items_in(const std::vector<BoundingBox>& boxes) {
  std::vector<TextItem> out;
  // Each item is 5 wide, 2 right of the box's left edge and 5 above its bottom.
  for (const auto& b : boxes) out.push_back(item("v", b.x + 2, b.y + 5, 5));
  return out;
}

TEST(HintClusters, FailedClustersSideBySide) {
  // a spans 100–150. b30 starts 30 to its right at 180; b50 starts 50 to its right at 200.
  std::vector<BoundingBox> a = box_column(100, 6), b30 = box_column(180, 6), b50 = box_column(200, 6);
  std::vector<TextItem> text = items_in(a);
  std::vector<TextItem> more = items_in(b30);
  text.insert(text.end(), more.begin(), more.end());

  std::vector<std::vector<BoundingBox>> joined_failed = {a, b30};
  std::vector<RectCluster> joined = rect_hint_clusters({}, joined_failed, text, 1);
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0].boxes.size(), 12u);
  EXPECT_EQ(joined[0].x_min, 100);
  // The joined hint reaches b30's right edge, 180 + 50.
  EXPECT_EQ(joined[0].x_max, 230);

  std::vector<TextItem> apart_text = items_in(a);
  more = items_in(b50);
  apart_text.insert(apart_text.end(), more.begin(), more.end());
  std::vector<std::vector<BoundingBox>> apart = {a, b50};
  EXPECT_EQ(rect_hint_clusters({}, apart, apart_text, 1).size(), 2u);

  // Exactly five items inside: no hint.
  std::vector<TextItem> five(text.begin(), text.begin() + 5);
  std::vector<std::vector<BoundingBox>> only_a = {a};
  EXPECT_TRUE(rect_hint_clusters({}, only_a, five, 1).empty());
}

TEST(HintClusters, WideFailedClustersNeedThirtyBoxes) {
  // Rows of 600-unit boxes 20 high; 29 of them are too few for that width.
  for (size_t n : {29u, 30u}) {
    std::vector<BoundingBox> boxes;
    for (size_t i = 0; i < n; ++i)
      boxes.push_back(box(100 + (i % 2 ? 0.0f : 5.0f), 700 - 5.0f * static_cast<float>(i), 600, 20));
    std::vector<TextItem> text = items_in(boxes);
    std::vector<std::vector<BoundingBox>> failed = {boxes};
    EXPECT_EQ(rect_hint_clusters({}, failed, text, 1).size(), n == 30 ? 1u : 0u) << n;
  }
}

TEST(HintClusters, DenseClusterAloneAndSmallGroups) {
  // 40 boxes of 7.5 x 8 in a block of 60 x 40: a candidate, but alone it is dropped.
  std::vector<BoundingBox> dense;
  for (int r = 0; r < 5; ++r) {
    for (int c = 0; c < 8; ++c)
      dense.push_back(box(100 + 7.5f * static_cast<float>(c), 500 + 8.0f * static_cast<float>(r), 7.5f, 8));
  }
  CapturedLog log;
  EXPECT_TRUE(rect_hint_clusters(dense, {}, {}, 1).empty());
  EXPECT_TRUE(log.contains("page 1: hint candidate from 40 rects: x=100.0..160.0 y=500.0..540.0 (60\u00d740)"))
      << log.text();

  std::vector<BoundingBox> five;
  // Five 50 × 12 boxes in a row.
  for (int i = 0; i < 5; ++i) five.push_back(box(100 + 50.0f * static_cast<float>(i), 300, 50, 12));
  std::vector<RectCluster> hints = rect_hint_clusters(five, {}, {}, 1);
  ASSERT_EQ(hints.size(), 1u);
  EXPECT_TRUE(hints[0].boxes.empty());
  EXPECT_EQ(hints[0].y_max - hints[0].y_min, 12);
}

TEST(XGapSplit, TwoBlocksTwentyApartAreTriedApart) {
  for (auto [gap, split] : {std::pair{20.0f, true}, std::pair{14.0f, false}}) {
    // The left column spans 100–180; the right column starts `gap` after it. There is no text, so
    // no half gives a table either way.
    std::vector<BoundingBox> boxes = box_column(100, 6, 80);
    std::vector<BoundingBox> right = box_column(180 + gap, 6, 80);
    boxes.insert(boxes.end(), right.begin(), right.end());
    std::vector<DetectedTable> tables;
    CapturedLog log;
    EXPECT_FALSE(split_at_x_gap({}, boxes, 1, tables));
    EXPECT_EQ(log.contains("page 1: splitting cluster of 12 rects into 6 + 6 at x-gap"), split) << gap;
  }
}

// --- The page driver -------------------------------------------------------------------------

std::vector<PdfRect> to_rects(const std::vector<BoundingBox>& boxes) {
  std::vector<PdfRect> out;
  for (const auto& b : boxes) out.push_back(testpages::rect(b.x, b.y, b.width, b.height));
  return out;
}

TEST(DetectRectTables, ShadedGridBecomesATable) {
  std::vector<float> xs = {100, 200, 300, 400, 500, 600};
  std::vector<float> ys = {700, 680, 660, 640, 620};
  CellRows rows = {{"Part", "Qty", "Unit", "Price", "Total"},
                   {"Bolt", "4", "pc", "0.10", "0.40"},
                   {"Nut", "8", "pc", "0.05", "0.40"},
                   {"Washer", "8", "pc", "0.02", "0.16"}};
  Page p = boxed_cells(xs, ys, rows);
  std::vector<TextItem> items = p.text;
  // An image item placed first in the list.
  items.insert(items.begin(), item("[Image: logo]", 10, 750, 40));
  items.front().kind = ItemKind::image();
  CapturedLog log;
  RectTables out = detect_rect_tables(items, to_rects(p.boxes), 1);
  ASSERT_EQ(out.tables.size(), 1u) << log.text();
  EXPECT_EQ(out.tables[0].cells, rows);
  EXPECT_TRUE(out.hints.empty());
  // Index 0 is "Part", counted in the list without the image. `rect_tables_on_items` counts the
  // image, so "Part" is 1 there.
  EXPECT_EQ(out.tables[0].item_indices.front(), 0u);  // counted among the text items
  EXPECT_EQ(rect_tables_on_items(items, to_rects(p.boxes), 1)[0].item_indices.front(), 1u);
  EXPECT_TRUE(log.contains("page 1: 20 rects after size filter (from 20 raw)")) << log.text();
  // All 20 cell boxes form one cluster.
  EXPECT_TRUE(log.contains("page 1: 1 clusters with >= 6 rects")) << log.text();
  // Five columns: no page-wide fallback runs.
  EXPECT_FALSE(log.contains("merged-cluster")) << log.text();
  EXPECT_FALSE(log.contains("cell-rect fallback")) << log.text();
}

TEST(DetectRectTables, FiltersBeforeClustering) {
  std::vector<PdfRect> rects = {testpages::rect(400, 300, -100, -50), testpages::rect(100, 100, 4.9f, 100)};
  for (int i = 0; i < 6; ++i) rects.push_back(testpages::rect(100 + 30.0f * static_cast<float>(i), 500, 20, 20));
  rects.push_back(testpages::rect(50, 50, 2000, 20));  // ten times the median width
  rects.push_back(testpages::rect(98, 498, 24, 24));   // holds the first small box
  CapturedLog log;
  detect_rect_tables({}, rects, 1);
  EXPECT_TRUE(log.contains("page 1: removed 1 oversized rects (median_w=20, threshold=200)")) << log.text();
  EXPECT_TRUE(log.contains("page 1: removed 1 contained sub-rects")) << log.text();
  // Two filter records account for two of the three boxes dropped from the 10 raw.
  EXPECT_TRUE(log.contains("page 1: 7 rects after size filter (from 10 raw)")) << log.text();
}

TEST(DetectRectTables, PageBackgroundStaysOutOfTheClusters) {
  std::vector<float> xs = {100, 200, 300, 400};
  std::vector<float> ys = {700, 680, 660, 640, 620};
  Page p = boxed_cells(xs, ys, {{"A", "B", "C"}, {"1", "2", "3"}, {"4", "5", "6"}, {"7", "8", "9"}});
  std::vector<PdfRect> rects = to_rects(p.boxes);
  // A page-sized box put first in the list.
  rects.insert(rects.begin(), testpages::rect(0, 0, 612, 792));
  CapturedLog log;
  RectTables out = detect_rect_tables(p.text, rects, 1);
  EXPECT_TRUE(log.contains("page 1: 1 origin-anchored page-bg rects excluded from clustering")) << log.text();
  ASSERT_EQ(out.tables.size(), 1u);
  EXPECT_EQ(out.tables[0].cells.size(), 4u);
}

TEST(DetectRectTables, BarChartsGiveNoTableOnlyHints) {
  // Horizontal bars 20 high, 20 apart, on an axis box they all touch.
  std::vector<BoundingBox> chart = {box(95, 300, 5, 220)};
  std::vector<float> lengths = {50, 120, 300, 80, 200};
  std::vector<TextItem> labels;
  for (size_t i = 0; i < lengths.size(); ++i) {
    float y = 500 - 40.0f * static_cast<float>(i);
    chart.push_back(box(100, y, lengths[i], 20));
    labels.push_back(item(std::to_string(static_cast<int>(lengths[i])), 104, y + 5, 15));
    labels.push_back(item("Region " + std::to_string(i), 30, y + 5, 50));
  }
  CapturedLog log;
  RectTables out = detect_rect_tables(labels, to_rects(chart), 1);
  EXPECT_TRUE(out.tables.empty());
  EXPECT_TRUE(log.contains("page 1: skipping chart-bar cluster (6 rects)")) << log.text();
  // The right edge is the longest bar's end (100 + 300); the top is the axis top (520).
  EXPECT_EQ(rect_table_hints(labels, to_rects(chart), 1), (std::vector<HintBox>{{95, 300, 400, 520}}));

  // Column bars inside a frame they touch: one hint of the frame's extent. (The page
  // driver drops the frame as oversized, and the bars alone make no cluster.)
  std::vector<BoundingBox> columns;
  std::vector<float> heights = {30, 150, 70, 110, 50, 130, 90, 40};
  for (size_t i = 0; i < heights.size(); ++i)
    columns.push_back(box(100 + 40.0f * static_cast<float>(i), 100, 20, heights[i]));
  // A frame from 90 to 410 and 97 to 262 around the bars.
  columns.push_back(box(90, 97, 320, 165));
  EXPECT_EQ(rect_table_hints({}, to_rects(columns), 1), (std::vector<HintBox>{{90, 97, 410, 262}}));
  EXPECT_TRUE(detect_rect_tables({}, to_rects(columns), 1).tables.empty());
  // Without the frame the bars stand apart: no cluster, no hint.
  columns.pop_back();
  EXPECT_TRUE(rect_table_hints({}, to_rects(columns), 1).empty());
  // Two charts far apart give two hints; five rectangles give none.
  std::vector<BoundingBox> two = columns;
  two.push_back(box(90, 97, 320, 165));
  for (size_t i = 0; i < heights.size(); ++i)
    two.push_back(box(100 + 40.0f * static_cast<float>(i), 500, 20, heights[i]));
  two.push_back(box(90, 497, 320, 165));
  EXPECT_EQ(rect_table_hints({}, to_rects(two), 1).size(), 2u);
  // Keeps the first five column bars.
  two.resize(5);
  EXPECT_TRUE(rect_table_hints({}, to_rects(two), 1).empty());
  // A regular grid is no chart.
  EXPECT_TRUE(rect_table_hints({}, testpages::rect_grid(100, 500, 4, 4, 40, 20), 1).empty());
}

TEST(DetectRectTables, RowStripeFallbackWithoutClusters) {
  // Stripes 12 high, 20 apart, three side by side in each row: no two touch.
  for (auto [rows, kept] : {std::pair{6, true}, std::pair{5, false}}) {
    std::vector<PdfRect> rects;
    std::vector<TextItem> text;
    for (int r = 0; r < rows; ++r) {
      float y = 700 - 20.0f * static_cast<float>(r);
      // Stripes 210 wide at x 60, 280 and 500, 10 apart, with rows 8 apart.
      for (int c = 0; c < 3; ++c) rects.push_back(testpages::rect(60 + 220.0f * static_cast<float>(c), y, 210, 12));
      text.push_back(item("Label" + std::to_string(r), 70, y + 3, 40));
      text.push_back(item(std::to_string(r), 500, y + 3, 10));
    }
    CapturedLog log;
    RectTables out = detect_rect_tables(text, rects, 1);
    EXPECT_TRUE(log.contains("page 1: 0 clusters with >= 6 rects")) << log.text();
    if (kept) {
      EXPECT_EQ(out.tables.size(), 1u) << log.text();
      // Six rows of two edges each give 12 edges, so 11 rows. Five rows give 10 edges, so 9 rows.
      EXPECT_TRUE(log.contains("page 1: row-stripe fallback succeeded (18 rects, 11 rows)")) << log.text();
    } else {
      EXPECT_TRUE(out.tables.empty());
      EXPECT_TRUE(log.contains("page 1: row-stripe fallback rejected: only 9 rows")) << log.text();
    }
  }
}

TEST(DetectRectTables, FewBoxesGiveOnlyASmallRegionHint) {
  std::vector<PdfRect> rects;
  for (int i = 0; i < 5; ++i) rects.push_back(testpages::rect(100 + 50.0f * static_cast<float>(i), 300, 50, 12));
  CapturedLog log;
  RectTables out = detect_rect_tables({}, rects, 1);
  EXPECT_TRUE(out.tables.empty());
  ASSERT_EQ(out.hints.size(), 1u);
  EXPECT_FALSE(log.contains("clusters with")) << log.text();
  // An empty page gives no tables.
  EXPECT_TRUE(detect_rect_tables({}, {}, 1).tables.empty());
}

TEST(DetectRectTables, NonFiniteCoordinatesNeitherCrashNorHang) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // A regular 4 × 4 grid that must still be found among the odd boxes.
  std::vector<PdfRect> rects = testpages::rect_grid(100, 700, 4, 4, 40, 20);
  for (PdfRect odd : {testpages::rect(nan, 650, 40, 20), testpages::rect(120, nan, 40, 20),
                      testpages::rect(120, 650, inf, 20), testpages::rect(-inf, 650, 40, 20),
                      testpages::rect(3e38f, 3e38f, 3e38f, 3e38f), testpages::rect(120, 650, 40, -inf)}) {
    rects.push_back(odd);
  }
  // Items 1 to 3 carry a NaN or infinite position.
  std::vector<TextItem> items = {item("a", 105, 685, 10),  item("b", nan, 665, 10), item("c", 145, inf, 10),
                                 item("d", 145, 645, nan), item("e", 145, 685, 10), item("f", 105, 665, 10),
                                 item("g", 185, 665, 10),  item("h", 105, 645, 10)};
  CapturedLog log;
  RectTables out = detect_rect_tables(items, rects, 1);
  ASSERT_EQ(out.tables.size(), 1u) << log.text();
  for (const auto& t : out.tables) {
    for (size_t i : t.item_indices) EXPECT_TRUE(i == 0 || i > 3) << i;  // items without a position stay out
  }
  rect_table_hints(items, rects, 1);
  std::vector<BoundingBox> boxes;
  for (const PdfRect& r : rects) boxes.push_back(normalised_box(r));
  // Normalised odd boxes still let the grid cluster.
  EXPECT_FALSE(cluster_rects(boxes, 3, 1).empty());
}

}  // namespace
}  // namespace pagewright::tables

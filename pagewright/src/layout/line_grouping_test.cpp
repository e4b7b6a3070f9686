/*
 * Tests of group_lines, group_into_lines and group_lines_without_furniture on synthetic pages and
 * on pages built from text_item calls. Each synthetic run carries a tag such as "c0 l05".
 * line_tags reads the tags back from the output lines, and expected_column_order gives the
 * column-by-column order they should follow. Higher y is higher on the page, so the line at y 700
 * is read before the line at y 412. line_tags also fails a test when one output line joins runs
 * that carry different tags.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "layout/furniture.h"
#include "layout/line_grouping.h"
#include "layout/synthetic_pages.h"

namespace pagewright::layout {
namespace {

using synthetic::text_item;

// No space factors, so every page uses 0.1. No valley-only pages and no chart regions. group_lines
// also leaves images and furniture stripping out.
std::vector<TextLine> plain_grouping(std::vector<TextItem> items) { return group_lines(std::move(items), {}, {}, {}); }

// "c1 l07" of a synthetic run; empty for other items.
std::string column_line_tag(const TextItem& item) {
  // Texts shorter than six characters are rejected first, so reading index 3 stays in range.
  // Headings, ticks and page numbers get "".
  if (item.text.size() < 6 || item.text[0] != 'c' || item.text[3] != 'l') return "";
  return item.text.substr(0, 6);
}

// The tags of the lines in output order, each line's runs required to share one tag.
std::vector<std::string> line_tags(const std::vector<TextLine>& lines) {
  std::vector<std::string> tags;
  for (const TextLine& line : lines) {
    // A line whose first run has no tag is skipped, so headings, captions and chart labels do not
    // disturb the order check.
    std::string tag = column_line_tag(line.items.front());
    if (tag.empty()) continue;
    // Every other run on a tagged line must carry the same tag. Otherwise the line has swallowed
    // runs from two synthetic lines.
    for (const TextItem& item : line.items) EXPECT_EQ(column_line_tag(item), tag) << "runs of two lines merged";
    tags.push_back(tag);
  }
  return tags;
}

std::vector<std::string> expected_column_order(size_t columns, int lines_per_column) {
  std::vector<std::string> tags;
  // All lines of column 0 come first, then column 1, and so on. For 2 columns of 54 lines: "c0
  // l00" to "c0 l53", then "c1 l00".
  char tag[48];
  for (size_t c = 0; c < columns; ++c) {
    for (int l = 0; l < lines_per_column; ++l) {
      std::snprintf(tag, sizeof tag, "c%zu l%02d", c, l);
      tags.push_back(tag);
    }
  }
  return tags;
}

// The caller must pass a line that has at least one item, because front() is called on it.
const std::string* first_text(const TextLine& line) { return &line.items.front().text; }

// Empty input returns early, before furniture stripping or page sorting.
TEST(GroupIntoLines, EmptyInput) { EXPECT_TRUE(plain_grouping({}).empty()); }

TEST(GroupIntoLines, PagesInAscendingOrderWithTheirSpaceFactors) {
  std::vector<TextItem> items{text_item("third a", 72, 700, 50, 10, 3), text_item("first", 72, 700, 50, 10, 1),
                              text_item("third b", 72, 680, 50, 10, 3)};
  // The page-3 runs come first in the input, but page 1's line is output first. Page 1 has no
  // factor entry, so it gets 0.1, and page 3 gets its 0.3. The two page-3 runs are 20 apart in y,
  // so they stay two lines, with the higher one first.
  auto lines = group_lines(items, {{3, 0.3f}}, {}, {});
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].page, 1u);
  EXPECT_FLOAT_EQ(lines[0].space_factor, 0.1f);
  EXPECT_EQ(*first_text(lines[1]), "third a");
  EXPECT_FLOAT_EQ(lines[1].space_factor, 0.3f);
}

synthetic::PageSpec row_major(synthetic::PageSpec spec) {
  // Works on a copy, so the spec passed in is left unchanged.
  spec.row_major = true;
  return spec;
}

TEST(GroupIntoLines, TwoColumnPageReadsColumnByColumn) {
  // Both settings of row_major must give the same column-by-column order with 54 lines per column,
  // so the result cannot depend on the order in which runs arrive.
  for (bool rows_first : {false, true}) {
    auto spec = synthetic::two_column_spec(1);
    spec.row_major = rows_first;
    EXPECT_EQ(line_tags(plain_grouping(synthetic::column_page(spec))), expected_column_order(2, 54)) << rows_first;
  }
}

TEST(GroupIntoLines, ThreeColumnPageReadsColumnByColumn) {
  for (bool rows_first : {false, true}) {
    auto spec = synthetic::three_column_spec(1);
    spec.row_major = rows_first;
    EXPECT_EQ(line_tags(plain_grouping(synthetic::column_page(spec))), expected_column_order(3, 54)) << rows_first;
  }
}

TEST(GroupIntoLines, StripFlagRemovesPageNumbers) {
  auto items = synthetic::column_page(synthetic::two_column_spec(1));
  // A lone "12" near the bottom of the page. Plain grouping keeps it as a line, and the
  // furniture-stripping path removes it.
  items.push_back(text_item("12", 300, 40, 10));
  auto has_number_line = [](const std::vector<TextLine>& lines) {
    return std::any_of(lines.begin(), lines.end(), [](const TextLine& l) { return *first_text(l) == "12"; });
  };
  EXPECT_TRUE(has_number_line(plain_grouping(items)));
  EXPECT_FALSE(has_number_line(group_lines_without_furniture(items, {}, {})));
}

TEST(GroupIntoLines, RowAcrossTheGutterIsOneSpanningLine) {
  auto items = synthetic::column_page(synthetic::two_column_spec(1));
  // Two runs on one baseline, at 72..272 and 285..525, cover the gutter. They come out first as
  // one line with two items, and the column order after them is unchanged.
  items.push_back(text_item("A heading that spans", 72, 740, 200));
  items.push_back(text_item("the whole page width", 285, 740, 240));
  auto lines = plain_grouping(items);
  ASSERT_EQ(lines[0].items.size(), 2u);
  EXPECT_EQ(*first_text(lines[0]), "A heading that spans");
  EXPECT_EQ(line_tags(lines), expected_column_order(2, 54));
}

TEST(GroupIntoLines, RowWithAGapAtTheGutterStaysInTheColumns) {
  // Drawn before the columns, as a content stream would.
  std::vector<TextItem> items{text_item("Left heading", 72, 740, 200), text_item("Right heading", 312, 740, 200)};
  auto columns = synthetic::column_page(synthetic::two_column_spec(1));
  items.insert(items.end(), columns.begin(), columns.end());
  // These headings, at 72..272 and 312..512, leave the gutter open, so each one belongs to its own
  // column. The right heading is read only after c0 l53, the left column's last line.
  auto lines = plain_grouping(items);
  ASSERT_EQ(lines[0].items.size(), 1u);
  EXPECT_EQ(*first_text(lines[0]), "Left heading");
  auto right = std::find_if(lines.begin(), lines.end(), [](const TextLine& l) { return *first_text(l) == "Right heading"; });
  ASSERT_NE(right, lines.end());
  EXPECT_EQ(column_line_tag((right - 1)->items.front()), "c0 l53") << "after the whole left column";
}

TEST(GroupIntoLines, LoneItemOverTwoColumnsIsSpanning) {
  auto items = synthetic::column_page(synthetic::two_column_spec(1));
  // One run over x 250..370 straddles the gutter above the columns, so it is read first.
  items.push_back(text_item("Figure 1 caption", 250, 760, 120));
  auto lines = plain_grouping(items);
  EXPECT_EQ(*first_text(lines[0]), "Figure 1 caption");
}

// A long left column beside a right column of four lines `offset` below the left's baselines.
std::vector<TextItem> tabular_page(float offset, bool hebrew = false) {
  // With the flag set, every run gets the same right-to-left word instead of its Latin one. The
  // merged line's order is then checked by x alone.
  auto word = [hebrew](const char* latin) { return hebrew ? std::string("\u05E9\u05DC\u05D5\u05DD") : std::string(latin); };
  std::vector<TextItem> items;
  for (int k = 0; k < 30; ++k) {
    float y = 700 - 12.0f * static_cast<float>(k);
    items.push_back(text_item(word("label"), 72, y, 100));
    items.push_back(text_item(word("more"), 180, y, 100));
  }
  // The right column has four rows, at every eighth left baseline (700, 604, 508, 412), each
  // lowered by offset.
  for (float y : {700.0f, 604.0f, 508.0f, 412.0f}) {
    items.push_back(text_item(word("value"), 320, y - offset, 100));
    items.push_back(text_item(word("unit"), 430, y - offset, 100));
  }
  return items;
}

TEST(GroupIntoLines, TabularColumnsMergeRowsWithinThreeUnits) {
  // At offset 2, each right row joins the left row beside it. That gives 30 lines, the first being
  // label, more, value, unit at the left's y of 700.
  auto merged = plain_grouping(tabular_page(2));
  ASSERT_EQ(merged.size(), 30u);
  ASSERT_EQ(merged[0].items.size(), 4u);
  EXPECT_EQ(merged[0].items[0].text, "label");
  EXPECT_EQ(merged[0].items[3].text, "unit");
  EXPECT_EQ(merged[0].y, 700);
  // At offset 3 the rows stay apart: 30 + 4 = 34 lines.
  EXPECT_EQ(plain_grouping(tabular_page(3)).size(), 34u);

  // With right-to-left text, the runs of the merged line go from x 430 down to x 72.
  auto right_to_left = plain_grouping(tabular_page(2, true));
  ASSERT_EQ(right_to_left[0].items.size(), 4u);
  EXPECT_EQ(right_to_left[0].items[0].x, 430);
  EXPECT_EQ(right_to_left[0].items[3].x, 72);
}

// Columns of running text are read whole, each before the next, lines after a jump included:
// the writer moves a footnote that breaks a paragraph to the paragraph's end.
TEST(GroupIntoLines, RunningTextColumnsAreReadWholeEachBeforeTheNext) {
  std::vector<TextItem> items;
  auto add_line = [&](float x, float y, const std::string& tag) {
    items.push_back(text_item(tag + " r0 words", x, y, 112));
    items.push_back(text_item(tag + " r1 words", x + 114, y, 112));
  };
  // Each line is two runs, at 72..184 and 186..298 on the left. The left column has 25 lines from
  // 700 down to 412, then three lines at 212..188 after a jump, then the right column has 28
  // lines. That is 25 + 3 + 28 = 56 lines, with right0 at index 28.
  for (int k = 0; k < 25; ++k) add_line(72, 700 - 12.0f * k, "left" + std::to_string(k));
  for (int k = 0; k < 3; ++k) add_line(72, 212 - 12.0f * k, "foot" + std::to_string(k));
  for (int k = 0; k < 28; ++k) add_line(312, 700 - 12.0f * k, "right" + std::to_string(k));
  auto lines = plain_grouping(items);
  ASSERT_EQ(lines.size(), 56u);
  EXPECT_EQ(lines[24].items.front().text.substr(0, 6), "left24");
  EXPECT_EQ(lines[25].items.front().text.substr(0, 5), "foot0");
  EXPECT_EQ(lines[28].items.front().text.substr(0, 6), "right0");

  // A section title's gap at the top of both columns splits neither into runs read row by row.
  items.clear();
  // The left column has 4 heading lines at 700..664, a gap, then 20 lines from 620. The right
  // column has 3 lines at 700..676, then 22 from 630. That is 49 lines, and the right column
  // starts at 4 + 20 = 24.
  for (int k = 0; k < 4; ++k) add_line(72, 700 - 12.0f * k, "lhead" + std::to_string(k));
  for (int k = 0; k < 20; ++k) add_line(72, 620 - 12.0f * k, "left" + std::to_string(k));
  for (int k = 0; k < 3; ++k) add_line(312, 700 - 12.0f * k, "rhead" + std::to_string(k));
  for (int k = 0; k < 22; ++k) add_line(312, 630 - 12.0f * k, "right" + std::to_string(k));
  lines = plain_grouping(items);
  ASSERT_EQ(lines.size(), 49u);
  EXPECT_EQ(lines[3].items.front().text.substr(0, 6), "lhead3");
  EXPECT_EQ(lines[4].items.front().text.substr(0, 5), "left0");
  EXPECT_EQ(lines[24].items.front().text.substr(0, 6), "rhead0");
}

std::vector<TextItem> caption_page() {
  std::vector<TextItem> items;
  // Five rows 12 apart. Each row has a left run at 50..290 and a right run at 320..560, so the
  // gutter runs from 290 to 320.
  for (float y : {170.0f, 158.0f, 146.0f, 134.0f, 122.0f}) {
    items.push_back(text_item("the quick brown fox jumps", 50, y, 240));
    items.push_back(text_item("over the lazy dog again", 320, y, 240));
  }
  return items;
}

TEST(GroupIntoLines, ImageAnchoredRegionsReadLeftColumnFirst) {
  PageBoxes images{{1, {{50, 250, 560, 760}}}};
  auto regions = group_into_lines(caption_page(), {}, {}, {}, images, false);
  ASSERT_EQ(regions.size(), 10u);
  EXPECT_EQ(*first_text(regions[4]), "the quick brown fox jumps");
  EXPECT_EQ(*first_text(regions[5]), "over the lazy dog again");

  // A chart page is never read through the image regions.
  PageBoxes charts{{1, {}}};
  // An entry for page 1 with no boxes still turns the image path off, because group_page only
  // checks whether the page key is present. The rows then merge across the gutter into 5 lines of
  // two runs each.
  auto rows = group_into_lines(caption_page(), {}, {}, charts, images, false);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].items.size(), 2u);
}

TEST(GroupIntoLines, ChartTextDoesNotCountForColumnsButStaysInTheLines) {
  auto items = synthetic::column_page(row_major(synthetic::two_column_spec(1)));
  // Dense chart labels in the gutter, between the columns' last lines, hide it from every
  // column strategy.
  for (int k = 0; k < 200; ++k) {
    // 200 labels at x 290..320, on 11 baselines from 198 down to 78, so each baseline holds about
    // 18 of them.
    items.push_back(text_item("tick" + std::to_string(k), 290, 198 - 12.0f * static_cast<float>(k % 11), 30));
  }
  auto without_charts = plain_grouping(items);
  // Without a chart box, some line holds runs whose first two letters differ. That means it joins
  // runs from different columns.
  EXPECT_TRUE(std::any_of(without_charts.begin(), without_charts.end(), [](const TextLine& line) {
    return line.items.size() > 1 && line.items.front().text.substr(0, 2) != line.items.back().text.substr(0, 2);
  })) << "one column: rows run across both columns";

  // The box, 270..340 by 70..205, holds every tick's centre at x 305, so the ticks are left out of
  // column detection. The columns are read in order again, and all 200 ticks still appear in the
  // output lines.
  PageBoxes charts{{1, {{270, 70, 340, 205}}}};
  auto lines = group_lines(items, {}, {}, charts);
  EXPECT_EQ(line_tags(lines), expected_column_order(2, 54));
  size_t ticks = 0;
  for (const TextLine& line : lines) {
    for (const TextItem& item : line.items) ticks += item.text.starts_with("tick");
  }
  EXPECT_EQ(ticks, 200u);
}

TEST(GroupIntoLines, ThirtyPageDocumentLosesItsNumbersAndKeepsItsWords) {
  std::vector<TextItem> items;
  size_t body_runs = 0;
  for (uint32_t page = 1; page <= 30; ++page) {
    auto spec = synthetic::two_column_spec(page);
    // Even pages emit their runs row by row, odd pages column by column.
    spec.row_major = page % 2 == 0;
    auto page_items = synthetic::column_page(spec);
    body_runs += page_items.size();
    items.insert(items.end(), page_items.begin(), page_items.end());
    synthetic::add_running_furniture(items, page, 10);
  }
  auto kept = remove_page_furniture(items, 30);
  // Furniture must be reported on every one of the 30 pages.
  EXPECT_EQ(kept.pages_with_furniture.size(), 30u);
  auto lines = group_lines(std::move(kept.items), {}, {}, {});

  size_t runs = 0, headers = 0;
  std::map<uint32_t, std::vector<TextLine>> by_page;
  for (const TextLine& line : lines) {
    for (const TextItem& item : line.items) {
      // No run made only of digits may remain, so every page number is gone.
      EXPECT_FALSE(std::all_of(item.text.begin(), item.text.end(), ::isdigit)) << "page " << item.page;
      // The running header is counted apart from the body runs. It must survive exactly once per
      // page, while every body run is kept.
      if (item.text == "Synthetic Studies Quarterly") {
        ++headers;
      } else {
        ++runs;
      }
    }
    by_page[line.page].push_back(line);
  }
  EXPECT_EQ(runs, body_runs);
  EXPECT_EQ(headers, 30u);
  for (auto& [page, page_lines] : by_page) {
    EXPECT_EQ(line_tags(page_lines), expected_column_order(2, 54)) << "page " << page;
  }
}

}  // namespace
}  // namespace pagewright::layout

namespace pagewright::layout {
namespace {

TEST(GroupIntoLines, NonFiniteCoordinatesKeepEveryItem) {
  // NaN and infinite coordinates and widths, plus an image box with a NaN corner, must cost at
  // most two items, with or without stripping. Only the number-like "7" and "12" may go.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  auto items = synthetic::column_page(synthetic::two_column_spec(1));
  items.push_back(text_item("nan x", nan, 300, 20));
  items.push_back(text_item("7", 300, nan, 5));
  items.push_back(text_item("inf width", 100, 200, inf));
  items.push_back(text_item("-inf x", -inf, 40, 10));
  items.push_back(text_item("12", 1e30f, 30, 10, nan));
  size_t total = items.size();
  for (bool strip : {false, true}) {
    auto lines = group_into_lines(items, {}, {}, {}, {{1, {{nan, 0, inf, 10}}}}, strip);
    size_t count = 0;
    for (const TextLine& line : lines) count += line.items.size();
    EXPECT_LE(count, total);
    EXPECT_GE(count, total - 2) << "only page numbers may go";
  }
}

}  // namespace
}  // namespace pagewright::layout

namespace pagewright::layout {
namespace {

using synthetic::line_texts;

// A narrow column of side notes beside the text, whose ragged right edge leaves a few words in a
// strip of their own: the side notes are read whole, then the text, never row by row.
TEST(GroupIntoLines, SideNotesBesideTheTextAreAColumnOfTheirOwn) {
  std::vector<TextItem> items;
  // Notes sit at x 36..176 from y 700 down. The body has two runs, at 200..368 and 372..540, on
  // baselines 6 points above the notes' baselines. The four short "endings" runs at 552, for k =
  // 3, 10, 17 and 24, form a thin strip of their own.
  for (int k = 0; k < 20; ++k) items.push_back(text_item("side note " + std::to_string(k), 36, 700 - 12.0f * k, 140));
  for (int k = 0; k < 30; ++k) {
    const float y = 706 - 12.0f * k;
    items.push_back(text_item("body line " + std::to_string(k), 200, y, 168));
    items.push_back(text_item("goes on", 372, y, 168));
    if (k % 7 == 3) items.push_back(text_item("endings", 552, y, 40));
  }
  std::vector<std::string> texts = line_texts(plain_grouping(items));
  ASSERT_FALSE(texts.empty());
  // No line may mix a side note with body text, and the first 20 lines must be the notes in order.
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_FALSE(texts[i].find("side note") != std::string::npos && texts[i].find("body line") != std::string::npos)
        << "a row across both columns: " << texts[i];
    if (i < 20) EXPECT_TRUE(texts[i].starts_with("side note " + std::to_string(i))) << texts[i];
  }
}

// Over columns of unequal width, a centred line of the title block that reaches only a few
// points into the wide column, and author blocks centred over each column, are read above both
// columns; the columns are read whole.
TEST(GroupIntoLines, TitleBlockLinesStandAboveTheColumns) {
  std::vector<TextItem> items;
  // Two centred title lines, at 184..447 and 256..400, sit over an abstract column at 60..240 and
  // a body column at 290..560.
  items.push_back(text_item("Stephen Soderland, Brendan Roof, Bo Qin", 184, 580, 263, 12));
  items.push_back(text_item("Mausam, and Oren Etzioni", 256, 565, 144, 12));
  for (int k = 0; k < 20; ++k) items.push_back(text_item("abstract " + std::to_string(k), 60, 500 - 12.0f * k, 180));
  for (int k = 0; k < 28; ++k) items.push_back(text_item("body " + std::to_string(k), 290, 500 - 12.0f * k, 270));
  std::vector<std::string> texts = line_texts(plain_grouping(items));
  ASSERT_GE(texts.size(), 3u);
  // Both title lines must come before the first abstract line.
  EXPECT_EQ(texts[1], "Mausam, and Oren Etzioni");
  EXPECT_EQ(texts[2], "abstract 0");

  items.clear();
  const std::pair<float, const char*> authors[] = {{169, "Aria Haghighi"}, {382, "Dan Klein"}};
  for (const auto& [x, name] : authors) {
    items.push_back(text_item(name, x, 667, 73, 12));
    items.push_back(text_item("Computer Science Division", x - 30, 653, 132, 12));
    items.push_back(text_item("University of California Berkeley", x - 45, 639, 160, 12));
  }
  for (int k = 0; k < 25; ++k) items.push_back(text_item("left " + std::to_string(k), 72, 576 - 13.5f * k, 227));
  for (int k = 0; k < 25; ++k) items.push_back(text_item("right " + std::to_string(k), 313, 576 - 13.5f * k, 227));
  texts = line_texts(plain_grouping(items));
  ASSERT_GE(texts.size(), 4u);
  EXPECT_EQ(texts[0], "Aria Haghighi Dan Klein");
  EXPECT_EQ(texts[3], "left 0");
  EXPECT_EQ(texts[28], "right 0");
}

// A figure's rows of labels set across the top of the page, under a caption across both
// columns: each row is read across the gutter, not as two columns of half rows.
TEST(GroupIntoLines, FigureRowsOverTheColumnsAreReadAcross) {
  synthetic::PageSpec spec = synthetic::two_column_spec(1);
  // The columns are given a top of 600 and a bottom of 300, which leaves room above them for the
  // figure.
  spec.top = 600;
  spec.bottom = 300;
  std::vector<TextItem> items = synthetic::column_page(spec);
  for (int row = 0; row < 3; ++row) {
    const float y = 700 - 14.0f * static_cast<float>(row);
    // Eight labels per row span x 80..520 and cross the gutter. The rows sit at y 700, 686 and
    // 672.
    const float xs[] = {80, 140, 200, 250, 320, 380, 440, 490};
    for (int k = 0; k < 8; ++k) items.push_back(text_item("row" + std::to_string(row) + " label", xs[k], y, 30));
  }
  // The caption spans 72..540 at y 650, between the figure rows and the columns.
  items.push_back(text_item("Figure 1: Sequence tasks", 72, 650, 468));
  std::vector<std::string> texts = line_texts(plain_grouping(items));
  ASSERT_GE(texts.size(), 4u);
  // Each of the first three lines must be one whole row of eight labels, and the caption must come
  // fourth.
  for (int row = 0; row < 3; ++row) {
    const std::string label = "row" + std::to_string(row) + " label";
    std::string whole;
    for (int k = 0; k < 8; ++k) whole += (k ? " " : "") + label;
    EXPECT_EQ(texts[static_cast<size_t>(row)], whole) << "row " << row << " cut at the gutter";
  }
  EXPECT_EQ(texts[3], "Figure 1: Sequence tasks");
}

}  // namespace
}  // namespace pagewright::layout

/*
 * Checks how loose text runs are grouped into lines, how a line's runs are ordered, and the column
 * tests, using runs built by `text_item` at chosen positions and sizes. Most tests run a table of
 * named cases through `group_single_column` and compare the text of each resulting line, so a
 * wrong split shows as an extra or missing line. The case name is streamed into each expectation
 * so a failure names its case. `lines_at` and `pitched` build item-less lines that carry only
 * baselines and feed `average_line_pitch` and `is_newspaper_layout`.
 */
#include <gtest/gtest.h>

#include "layout/single_column.h"
#include "layout/synthetic_pages.h"

namespace pagewright::layout {
namespace {

using synthetic::text_item;

// Baselines in output order, so a test can see whether the runs were reordered before grouping.
std::vector<float> line_ys(const std::vector<TextLine>& lines) {
  std::vector<float> ys;
  for (const TextLine& line : lines) ys.push_back(line.y);
  return ys;
}

// Keeps each run's text separate, so a test sees both where lines split and how runs inside a line
// were ordered.
std::vector<std::string> line_texts(const TextLine& line) {
  std::vector<std::string> texts;
  for (const TextItem& item : line.items) texts.push_back(item.text);
  return texts;
}

TEST(GroupSingleColumn, EmptyInputGivesNoLines) { EXPECT_TRUE(group_single_column({}, 0.1f).empty()); }

// All six runs climb 100 units at a time: five upward jumps of five, over the 0.4 share, so they
// are sorted top down; four runs fall under the five-run minimum and keep their order.
TEST(GroupSingleColumn, RunsJumpingUpThePageAreSortedFromFiveRunsOn) {
  std::vector<TextItem> four, six;
  for (int i = 1; i <= 6; ++i) {
    // Every step is 100 units, far over the 3-unit limit, so each run forms its own line.
    TextItem item = text_item("run", 10, 100.0f * static_cast<float>(i), 50);
    if (i <= 4) four.push_back(item);
    six.push_back(item);
  }
  EXPECT_EQ(line_ys(group_single_column(four, 0.1f)), (std::vector<float>{100, 200, 300, 400}));
  EXPECT_EQ(line_ys(group_single_column(six, 0.1f)), (std::vector<float>{600, 500, 400, 300, 200, 100}));
}

// An exponent set well above its line (the d of "λ ∈ R^d") falls between that line and the one
// before; it belongs to the line it is raised over, not between the halves of "parame-" "ters".
TEST(GroupSingleColumn, ExponentsJoinTheLineTheyAreRaisedOver) {
  struct Case {
    const char* name;
    std::string script;
    float script_x;
    bool index_under;  // the line has an index right under the script
    std::vector<std::vector<std::string>> lines;
  };
  // In the first case "d" first forms its own line (380.3 lies between 389.9 and 376.4). It is
  // raised 3.9 over the "ters" line, between 1.6 and 7.6 (0.15 and 0.7 of 10.9), starts inside
  // 72..189, and 8 is at most 0.85 of 10.9, so it joins that line and sorts to x 121.
  const Case cases[] = {
      {"letter exponent", "d", 121, false, {{"The parame-"}, {"ters", "λ ∈ R", "d", "are estimated"}}},
      {"digits over a word stay apart", "12", 110, false, {{"The parame-"}, {"12"}, {"ters", "λ ∈ R", "are estimated"}}},
      {"marks after a word", "1,2", 121, false, {{"The parame-"}, {"ters", "λ ∈ R", "1,2", "are estimated"}}},
      {"a comma alone", ",", 121, false, {{"The parame-"}, {","}, {"ters", "λ ∈ R", "are estimated"}}},
      {"stacked over an index", "d", 121, true, {{"The parame-"}, {"d"}, {"ters", "λ ∈ R", "i", "are estimated"}}},
      {"beyond the line", "d", 400, false, {{"The parame-"}, {"d"}, {"ters", "λ ∈ R", "are estimated"}}},
  };
  for (const Case& c : cases) {
    std::vector<TextItem> items{text_item("The parame-", 72, 389.9f, 60, 10.9f),
                                text_item(c.script, c.script_x, 380.3f, 4.4f, 8),
                                text_item("ters", 72, 376.4f, 16, 10.9f), text_item("λ ∈ R", 91, 376.4f, 30, 10.9f)};
    // This 8-point run spans 121.5..124.5 and overlaps the script's 121..125.4. Its 1.6-unit drop
    // is under 3 and its gap to "λ ∈ R" is 0.5, so it stays on the baseline line and blocks the
    // script from joining.
    if (c.index_under) items.push_back(text_item("i", 121.5f, 374.8f, 3, 8));
    items.push_back(text_item("are estimated", 129, 376.4f, 60, 10.9f));
    std::vector<std::vector<std::string>> got;
    for (const TextLine& line : group_single_column(items, 0.1f)) got.push_back(line_texts(line));
    EXPECT_EQ(got, c.lines) << c.name;
  }
}

// An exponent raised inside a line ("the rate of CN" "(1,2)" "of k seeds") keeps the line
// whole; a raised run apart from the line's end, or a lowered one (a fraction's denominator),
// still starts a line of its own.
TEST(GroupSingleColumn, ExponentsInsideALineKeepItWhole) {
  struct Case {
    const char* name;
    float script_x, script_y;
    std::vector<std::vector<std::string>> lines;
  };
  // "the rate of CN" ends at 127.8 + 126.7 = 254.5. At x 262 the mark starts past 254.5 + 5.45,
  // the 0.5-size allowance. The lowered copy is compared against its own 8-point line, where
  // 10.9-point "of k seeds" is no script, so that run starts a third line.
  const Case cases[] = {
      {"raised at the word's end", 254.5f, 578.6f, {{"the rate of CN", "(1,2)", "of k seeds"}}},
      {"raised apart from it", 262, 578.6f, {{"the rate of CN"}, {"(1,2)"}, {"of k seeds"}}},
      {"lowered", 254.5f, 570.0f, {{"the rate of CN"}, {"(1,2)"}, {"of k seeds"}}},
  };
  for (const Case& c : cases) {
    std::vector<TextItem> items{text_item("the rate of CN", 127.8f, 574.3f, 126.7f, 10.9f),
                                text_item("(1,2)", c.script_x, c.script_y, 17.3f, 8),
                                text_item("of k seeds", 276, 574.3f, 46.4f, 10.9f)};
    std::vector<std::vector<std::string>> got;
    for (const TextLine& line : group_single_column(items, 0.1f)) got.push_back(line_texts(line));
    EXPECT_EQ(got, c.lines) << c.name;
  }
}

// Affiliation and note marks drawn right after their word, in the order they are read: the
// line goes on after each on its baseline. An exponent of a number or a bracket, or a mark
// after a space, is left to the script rules.
TEST(GroupSingleColumn, MarksRaisedAfterTheirWordsKeepTheLineWhole) {
  struct Case {
    const char* name;
    std::string word;
    std::string mark;
    std::vector<std::vector<std::string>> lines;
  };
  const Case cases[] = {
      {"after a comma", "Mara Jensen,", "1,2", {{"Mara Jensen,", "1,2", "Tomas Okafor,", "3"}}},
      {"after a full stop", "as described (QUOROM).", "10", {{"as described (QUOROM).", "10", "Tomas Okafor,", "3"}}},
      {"a note sign", "Jonas Berg", "*", {{"Jonas Berg", "*", "Tomas Okafor,", "3"}}},
      {"over a number", "in 2002", "1", {{"in 2002"}, {"1"}, {"Tomas Okafor,", "3"}}},
      {"after a space", "Mara Jensen ", "1", {{"Mara Jensen "}, {"1"}, {"Tomas Okafor,", "3"}}},
  };
  for (const Case& c : cases) {
    // Each mark is drawn at the exact end of its word and raised 4.2 units, inside 1.65..7.7 for
    // 11-point text. "3" after "Tomas Okafor," joins because the comma is neither a digit nor a
    // bracket.
    const float word_width = 5.5f * static_cast<float>(c.word.size());
    std::vector<TextItem> items{text_item(c.word, 72, 640, word_width, 11),
                                text_item(c.mark, 72 + word_width, 644.2f, 5, 6.5f),
                                text_item("Tomas Okafor,", 82 + word_width, 640, 70, 11),
                                text_item("3", 152 + word_width, 644.2f, 3, 6.5f)};
    std::vector<std::vector<std::string>> got;
    for (const TextLine& line : group_single_column(items, 0.1f)) got.push_back(line_texts(line));
    EXPECT_EQ(got, c.lines) << c.name;
  }
}

TEST(GroupSingleColumn, WideGapsSplitOnlyBetweenProseRuns) {
  struct Case {
    const char* name;
    std::string left_text;
    bool left_bold;
    float gap;
    std::string right_text;
    bool right_bold;
    size_t lines;
  };
  // With 10-point runs the gap limit is max(30, 3 × 10) = 30, so gaps of 40 go to the prose test.
  // A run starting lower-case splits after any line; a capitalised one splits only when every run
  // so far is bold and it is not.
  const Case cases[] = {
      {"small gap", "first part here", false, 25, "three lowercase words", false, 1},
      {"one word", "first part here", false, 40, "word", false, 1},
      {"prose after prose", "first part here", false, 40, "three lowercase words", false, 2},
      {"capital after plain", "first part here", false, 40, "Three capital words", false, 1},
      {"plain capital after bold", "first part here", true, 40, "Three capital words", false, 2},
      {"bold capital after bold", "first part here", true, 40, "Three capital words", true, 1},
      {"line not prose yet", "ab", false, 40, "three lowercase words", false, 1},
      {"run starts with a digit", "first part here", false, 40, "3 lowercase words here", false, 1},
  };
  for (const Case& c : cases) {
    TextItem left = text_item(c.left_text, 0, 500, 100);
    left.bold = c.left_bold;
    TextItem right = text_item(c.right_text, 100 + c.gap, 500, 150);
    right.bold = c.right_bold;
    auto lines = group_single_column({left, right}, 0.25f);
    EXPECT_EQ(lines.size(), c.lines) << c.name;
    // The factor passed in is copied unchanged onto every line, whether or not the line was split.
    for (const TextLine& line : lines) EXPECT_EQ(line.space_factor, 0.25f);
  }
}

TEST(GroupSingleColumn, SlightlyLowerRunAtTheLineStartIsAWrappedLine) {
  TextItem first = text_item("first", 100, 500, 50);
  // A 2-unit drop is under 3, but "next" starts within 5 units of the line start, so it reads as a
  // wrapped line.
  auto wrapped = group_single_column({first, text_item("next", 102, 498, 50)}, 0.1f);
  EXPECT_EQ(wrapped.size(), 2u);
  // Same drop far to the right: the 150-unit gap exceeds 30, but a one-word run is no prose, so it
  // joins and the line keeps its first run's baseline.
  auto joined = group_single_column({first, text_item("x", 300, 498, 10)}, 0.1f);
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0].y, 500);
  // Far left of the last run while 2 units lower: a new line as well.
  auto back = group_single_column({first, text_item("mid", 160, 500, 20), text_item("back", 140, 498, 10)}, 0.1f);
  EXPECT_EQ(back.size(), 2u);
  // Three or more units apart: always a new line.
  EXPECT_EQ(group_single_column({first, text_item("x", 152, 497, 10)}, 0.1f).size(), 2u);
}

TEST(GroupSingleColumn, LinesKeepTheirPages) {
  // Same baseline and a 2-unit gap, yet a change of page alone starts a new line.
  auto lines = group_single_column({text_item("a", 10, 500, 10, 10, 1), text_item("b", 22, 500, 10, 10, 2)}, 0.1f);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].page, 2u);
}

TEST(OrderLineItems, RightToLeftWhenRightToLeftLettersDominate) {
  std::vector<TextItem> hebrew{text_item("\u05E9\u05DC\u05D5\u05DD", 100, 500, 40),
                               text_item("\u05E2\u05D5\u05DC\u05DD", 200, 500, 40)};
  order_line_items(hebrew);
  // Both runs are Hebrew, so descending x puts the run at 200 first.
  EXPECT_EQ(hebrew[0].x, 200);

  std::vector<TextItem> mixed{text_item("abcd", 200, 500, 40), text_item("\u05E9\u05DC\u05D5\u05DD", 100, 500, 40)};
  order_line_items(mixed);
  // Four Latin letters against four Hebrew ones: the order stays left to right.
  EXPECT_EQ(mixed[0].x, 100);

  // Chinese counts for neither side.
  std::vector<TextItem> arabic_in_cjk{text_item("\u4E2D\u6587\u4E2D\u6587", 100, 500, 40),
                                      text_item("\u0645", 200, 500, 10)};
  order_line_items(arabic_in_cjk);
  EXPECT_EQ(arabic_in_cjk[0].x, 200);
}

TEST(GroupSingleColumn, RunsOfALineComeOutLeftToRight) {
  // A 0.2-unit difference is under 0.5, and the gap 20 − 90 is negative, so "hello" joins; the
  // final order-by-x step puts it first.
  auto lines = group_single_column({text_item("world", 60, 500, 30), text_item("hello", 20, 500.2f, 30)}, 0.1f);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(line_texts(lines[0]), (std::vector<std::string>{"hello", "world"}));
}

// Lines without items, all on page 1, for the functions that only read baselines.
std::vector<TextLine> lines_at(std::vector<float> ys) {
  std::vector<TextLine> lines;
  for (float y : ys) {
    TextLine line;
    line.y = y;
    line.page = 1;
    lines.push_back(line);
  }
  return lines;
}

// `count` baselines falling from `top` by `pitch` each, the layout of evenly set text.
std::vector<TextLine> pitched(size_t count, float top, float pitch) {
  std::vector<float> ys;
  for (size_t i = 0; i < count; ++i) ys.push_back(top - pitch * static_cast<float>(i));
  return lines_at(ys);
}

TEST(AverageLinePitch, IgnoresOrder) {
  // Sorted, the span is 700 − 676 = 24 over two gaps, giving 12.
  EXPECT_FLOAT_EQ(average_line_pitch(lines_at({676, 700, 688})), 12);
  EXPECT_EQ(average_line_pitch(lines_at({700})), 0);
}

TEST(IsNewspaperLayout, Rules) {
  std::vector<ColumnRange> halves{{72, 300}, {312, 540}};
  struct Case {
    const char* name;
    std::vector<std::vector<TextLine>> columns;
    std::vector<ColumnRange> ranges;
    bool expected;
  };
  const Case cases[] = {
      {"one column", {pitched(30, 700, 12)}, {{72, 540}}, false},
      {"balanced", {pitched(30, 700, 12), pitched(28, 700, 12)}, halves, true},
      {"four lines", {pitched(30, 700, 12), pitched(4, 700, 12)}, halves, false},
      {"short column, equal widths", {pitched(30, 700, 12), pitched(12, 700, 12)}, halves, false},
      {"narrow sidebar with wide pitch", {pitched(40, 700, 12), pitched(10, 700, 40)}, {{72, 472}, {480, 660}}, true},
      {"sidebar too narrow", {pitched(40, 700, 12), pitched(10, 700, 40)}, {{72, 472}, {480, 630}}, false},
      {"sidebar pitch too close", {pitched(40, 700, 12), pitched(10, 700, 20)}, {{72, 472}, {480, 660}}, false},
      {"aligned rows", {pitched(40, 700, 12), pitched(20, 700, 12)}, halves, true},
      {"rows off by six", {pitched(40, 700, 12), pitched(20, 694, 24)}, halves, false},
  };
  // Columns and ranges go in as vectors that become spans; each case's name is printed when its
  // expectation fails.
  for (const Case& c : cases) EXPECT_EQ(is_newspaper_layout(c.columns, c.ranges), c.expected) << c.name;
}

}  // namespace
}  // namespace pagewright::layout

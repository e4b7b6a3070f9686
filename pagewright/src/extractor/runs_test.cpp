#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "extractor/author_rules.h"
#include "extractor/layout_runs.h"
#include "extractor/underlines.h"

namespace pagewright::extractor {
namespace {

TextItem item(std::string text, float x, float width, float size = 10, float y = 100) {
  TextItem it;
  it.text = std::move(text);
  it.x = x;
  it.y = y;
  it.width = width;
  it.font_size = it.height = size;
  it.kind = ItemKind::text();
  it.page = 1;
  it.font = "F1";
  return it;
}

std::vector<std::string> texts(const std::vector<TextItem>& items) {
  std::vector<std::string> out;
  for (const auto& it : items) out.push_back(it.text);
  return out;
}

TEST(LineGroups, GroupingOrderAndRightToLeft) {
  EXPECT_TRUE(group_and_order_lines({}).empty());
  auto groups = group_and_order_lines({item("a", 0, 5, 10, 100), item("b", 0, 5, 10, 103), item("c", 0, 5, 10, 106)});
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].y, 106);  // top line first
  EXPECT_EQ(groups[1].members, (std::vector<size_t>{0, 1}));
  auto rtl = group_and_order_lines({item("\u05E9\u05DC\u05D5\u05DD", 10, 20), item("\u05E2\u05D5\u05DC\u05DD", 50, 20)});
  EXPECT_EQ(rtl[0].members, (std::vector<size_t>{1, 0}));
  std::vector<const TextItem*> jp;
  TextItem mixed = item("\u3042\u3044\u3046\u0627\u0628", 0, 10);
  jp.push_back(&mixed);
  EXPECT_TRUE(is_rtl_dominant(jp));
}

TEST(LineGroups, TaggedLineKeepsStreamOrder) {
  std::vector<TextItem> items = {item("a", 100, 6), item("nother day", 95, 65), item("ends", 163, 25)};
  items[1].mcid = 4;
  auto groups = group_and_order_lines(items);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_TRUE(groups[0].keep_stream_order);
  EXPECT_EQ(groups[0].members, (std::vector<size_t>{0, 1, 2}));
  items[1].mcid.reset();
  EXPECT_FALSE(group_and_order_lines(items)[0].keep_stream_order);
}

TEST(LineGroups, SignDrawnOverTheWordsOfALineJoinsTheLineWhereItFits) {
  // A radical hangs from its baseline, which TeX raises near the line above; that line's words
  // run under it in one show, the next line leaves it a gap between "+" and "C".
  std::vector<TextItem> items = {item("Next we see how the bound given above carries over to the case of uni", 126, 314.2, 10, 222.6),
                                 item("form disks", 440.2, 44.6, 10, 222.6), item("If 1/(1 +", 207, 66, 10, 210.7),
                                 item("\u221A", 276.1, 8.3, 10, 218.4), item("C", 284.4, 7.1, 10, 210.7),
                                 item("then", 318.4, 19.3, 10, 210.7)};
  std::vector<TextItem> merged = merge_text_items(items);
  EXPECT_EQ(texts(merged),
            (std::vector<std::string>{"Next we see how the bound given above carries over to the case of uniform disks", "If 1/(1 + \u221AC", "then"}));
  // It stands on the baseline of the line it joined.
  EXPECT_FLOAT_EQ(merged[1].y, 210.7f);
  // Where no line leaves it room, or it is on the line's baseline, it stays where it was.
  std::vector<TextItem> crowded = items;
  crowded[2] = item("If 1/(1 + the rest", 207, 90, 10, 210.7);
  EXPECT_EQ(group_and_order_lines(crowded)[0].members.size(), 3u);
  std::vector<TextItem> letter = items;
  letter[3].text = "p";
  EXPECT_EQ(group_and_order_lines(letter)[0].members.size(), 3u);
  std::vector<TextItem> level = {item("uni form", 0, 40, 10, 100), item("x", 10, 5, 10, 101),
                                 item("below", 10, 30, 10, 92)};
  EXPECT_EQ(group_and_order_lines(level)[0].members.size(), 2u);
}

// A reference list in 8 pt type, 8.4 apart, beside body text in the next column whose baseline
// lies between two of its lines, within 5 of each: the last line of entry [1] and the label and
// first line of entry [2] are two lines, not one read by x ("[2] Feb. 1994, ..., “Variable").
TEST(LineGroups, SmallTypeLinesAroundABaselineOfTheNextColumnStayApart) {
  const std::vector<TextItem> items = {item("the set of disks", 43, 60, 10, 407.1f),
                                       item("Feb. 1994, pp. 208\u2013221.", 325, 82.6f, 8, 411.8f),
                                       item("[2]", 310.7f, 9.3f, 8, 403.4f),
                                       item(", \u201CVariable bit rate MPEG video storage", 346.3f, 150, 8, 403.4f)};
  // Both passes that gather lines keep them apart.
  EXPECT_EQ(texts(attach_script_digits(merge_text_items(items))),
            (std::vector<std::string>{"the set of disks", "Feb. 1994, pp. 208\u2013221.", "[2]",
                                      ", \u201CVariable bit rate MPEG video storage"}));
  EXPECT_EQ(texts(attach_script_digits(items)),
            (std::vector<std::string>{"the set of disks", "Feb. 1994, pp. 208\u2013221.", "[2]",
                                      ", \u201CVariable bit rate MPEG video storage"}));
}

// The next word of a line goes with it even where a line of the next column, nothing of it near,
// took the line's first words' y first: "…store scalable" "video data in a disk-".
TEST(LineGroups, AWordGoesOnTheLineItFollows) {
  const std::vector<TextItem> items = {
      item("admission for the user", 43, 160, 10, 311.5f), item("Francisco, CA, Oct. 1994", 325, 133.8f, 8, 315.6f),
      item("[6]", 310.7f, 9.3f, 8, 307.2f),
      item("\u2014\u2014\u2014, \u201CUsing rate staggering to store scalable", 325, 157.3f, 8, 307.2f),
      item("video data in a disk-", 485.6f, 70.2f, 8, 307.2f)};
  EXPECT_EQ(texts(attach_script_digits(merge_text_items(items))),
            (std::vector<std::string>{"admission for the user", "Francisco, CA, Oct. 1994", "[6]",
                                      "\u2014\u2014\u2014, \u201CUsing rate staggering to store scalable video data in a disk-"}));
}

// What sits off a line's baseline in its own small size beside the line's text still joins it.
TEST(LineGroups, ScriptsAndFractionsStayOnTheirLine) {
  struct Case {
    const char* name;
    std::vector<TextItem> items;
  };
  const std::vector<Case> cases = {
      {"subscript under a superscript",
       {item("the centrality C", 40, 60), item("Katz", 101, 14, 7, 104.2f), item("i", 101, 2, 7, 97.7f)}},
      {"numerator over a denominator",
       {item("to pack (1 \u2212", 393, 52.6f, 10, 248.8f), item("(1+\u221A", 448.4f, 19.7f, 7, 244.1f),
        item("1", 462, 3.5f, 7, 252.7f), item(")", 480.8f, 3.9f, 10, 248.8f)}},
  };
  for (const Case& c : cases) EXPECT_EQ(group_and_order_lines(c.items).size(), 1u) << c.name;
}

TEST(LineGroups, WidthAndBreakHelpers) {
  EXPECT_FLOAT_EQ(effective_width(item("a b c", 0, 60)), 30);
  EXPECT_FLOAT_EQ(effective_width(item("a b c", 0, 40)), 40);
  EXPECT_FLOAT_EQ(effective_width(item("\u4E00 \u4E01", 0, 60)), 60);
  EXPECT_TRUE(has_early_word_break("   alpha-beta"));
  EXPECT_FALSE(has_early_word_break(std::string(30, 'x')));
  EXPECT_FALSE(has_early_word_break("abc"));
}

TEST(MergeTextItems, SpacesContinuationsAndStyle) {
  EXPECT_TRUE(merge_text_items({}).empty());
  auto lone = merge_text_items({item("a b c", 0, 60)});
  EXPECT_FLOAT_EQ(lone[0].width, 30);
  EXPECT_EQ(texts(merge_text_items({item("Hello", 0, 20), item("world", 23, 20)})), std::vector<std::string>{"Hello world"});
  EXPECT_EQ(texts(merge_text_items({item("Hello", 0, 20), item("world", 21, 20)})), std::vector<std::string>{"Helloworld"});
  EXPECT_EQ(texts(merge_text_items({item("word", 0, 20), item(",", 22, 2)})), std::vector<std::string>{"word,"});
  EXPECT_EQ(texts(merge_text_items({item("T", 0, 8, 12), item("HE", 8.5f, 10, 8)})), std::vector<std::string>{"THE"});
  EXPECT_EQ(texts(merge_text_items({item("21", 0, 10), item("ST", 10.5f, 8, 7)})), std::vector<std::string>{"21ST"});
  EXPECT_EQ(merge_text_items({item("ab", 0, 10), item("ST", 10.5f, 8, 7)}).size(), 2u);
  TextItem bold = item("bold", 20.5f, 20);
  bold.bold = true;
  EXPECT_EQ(merge_text_items({item("plain", 0, 20), bold}).size(), 2u);
  EXPECT_EQ(merge_text_items({item("run", 0, 20), item("on", 17, 10)}).size(), 1u);
  EXPECT_EQ(merge_text_items({item("run", 0, 20), item("on", 14, 10)}).size(), 2u);
}

// A caption line in a side column ends a point before a line of the text, a few points under
// its baseline and a size smaller: two runs, not "…Nose points was placed on the tip…". A mark
// raised after a run of words still joins it.
TEST(MergeTextItems, WordsOffTheBaselineOfTheWordsBeforeThemStartAnotherRun) {
  const std::vector<TextItem> beside = {item("ured during the experiment. Nose points ", 41, 156, 7.5f, 145.8f),
                                        item("was placed on the tip of the nose; recording", 198, 235.7f, 8.5f, 149.2f)};
  EXPECT_EQ(texts(merge_text_items(beside)),
            (std::vector<std::string>{"ured during the experiment. Nose points ",
                                      "was placed on the tip of the nose; recording"}));
  EXPECT_EQ(texts(merge_text_items({item("J. Zeng, J. W. Van Orden and W. Roberts", 40, 160, 10, 100),
                                    item("y", 200.5f, 4, 10, 104)})),
            std::vector<std::string>{"J. Zeng, J. W. Van Orden and W. Robertsy"});
}

TEST(MergeTextItems, LetterSpacedCapitals) {
  std::vector<TextItem> hello;
  float x = 0;
  for (const char* c : {"H", "E", "L", "L", "O"}) {
    hello.push_back(item(c, x, 12, 20));
    x += 16;
  }
  EXPECT_EQ(texts(merge_text_items(hello)), std::vector<std::string>{"HELLO"});
  std::vector<TextItem> chapter;
  x = 0;
  for (const char* c : {"C", "H", "A", "P", "T", "E", "R"}) {
    chapter.push_back(item(c, x, 12, 20));
    x += 16;
  }
  x += 5;  // a word gap of 9
  for (const char* c : {"O", "N", "E"}) {
    chapter.push_back(item(c, x, 12, 20));
    x += 16;
  }
  EXPECT_EQ(texts(merge_text_items(chapter)), std::vector<std::string>{"CHAPTER ONE"});
}

TEST(AttachScriptDigits, SuperAndSubscripts) {
  auto sup = attach_script_digits({item("word", 0, 20), item("1", 20.5f, 3, 6, 104)});
  ASSERT_EQ(sup.size(), 1u);
  EXPECT_EQ(sup[0].text, "word\u00B9");
  EXPECT_FLOAT_EQ(sup[0].width, 23.5f);
  auto sub = attach_script_digits({item("H", 0, 7), item("2", 7.2f, 3, 6, 98), item("O", 10.5f, 7)});
  EXPECT_EQ(texts(sub), (std::vector<std::string>{"H\u2082", "O"}));
  EXPECT_EQ(attach_script_digits({item("42", 0, 10), item("3", 10.2f, 3, 6, 104)}).size(), 2u);
  EXPECT_EQ(attach_script_digits({item("w", 0, 0.5f, 0.9f), item("1", 0.6f, 0.2f, 0.5f, 100.05f)}).size(), 2u);
  EXPECT_EQ(attach_script_digits({item("word", 0, 20), item("1", 22.5f, 3, 6, 104)}).size(), 2u);
  TextItem under = item("word", 0, 20);
  under.underline = true;
  EXPECT_EQ(attach_script_digits({under, item("1", 20.5f, 3, 6, 104)}).size(), 1u);
  TextItem under_digit = item("1", 20.5f, 3, 6, 104);
  under_digit.underline = true;
  EXPECT_EQ(attach_script_digits({item("word", 0, 20), under_digit}).size(), 2u);
  auto sorted = attach_script_digits({item("b", 50, 5), item("a", 0, 5)});
  EXPECT_EQ(texts(sorted), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(map_script_digits("x12", true), "x\u00B9\u00B2");
}

// A math font's prime is a small raised glyph of its own: it joins the symbol it marks as the
// prime it is, where a raised "0" would become "⁰".
TEST(AttachScriptDigits, PrimesJoinTheirSymbolAsPrimes) {
  struct Case {
    const char* base;
    const char* script;
    float gap;
    float size;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"S", "\u2032", 0.5f, 6, {"S\u2032"}},
      {"P", "\u2032\u2032", 0.5f, 6, {"P\u2032\u2032"}},
      {"f", "\u2033", -0.4f, 6, {"f\u2033"}},
      {"(a+b)", "\u2032", 0.5f, 6, {"(a+b)\u2032"}},
      {"x", "0", 0.5f, 6, {"x\u2070"}},                     // a raised digit is still a superscript
      {"S", "\u2032", 4.0f, 6, {"S", "\u2032"}},             // too far from the symbol
      {"S", "\u2032", 0.5f, 10, {"S", "\u2032"}},            // not set small
      {"S", "\u2032x", 0.5f, 6, {"S", "\u2032x"}},           // not primes alone
      {"=", "\u2032", 0.5f, 6, {"=", "\u2032"}},             // after no symbol a prime could mark
  };
  for (const auto& c : cases) {
    const float width = 5.0f * static_cast<float>(std::string_view(c.base).size());
    auto out = attach_script_digits({item(c.base, 0, width), item(c.script, width + c.gap, 3, c.size, 104)});
    EXPECT_EQ(texts(out), c.want) << c.base << " " << c.script;
  }
}

// A small raised number right after "× 10" is its power; after other numbers it stays apart
// (it may be a footnote mark on a figure, or a bare axis label), and so does a lowered one.
TEST(AttachScriptDigits, PowersOfTen) {
  struct Case {
    const char* base;
    const char* script;
    float y;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"\u2248 11 \u00D7 10", "9", 104, {"\u2248 11 \u00D7 10\u2079"}},
      {"3\u00B710", "\u22123", 104, {"3\u00B710\u207B\u00B3"}},
      {"2.5 \u00D7 10", "-12", 104, {"2.5 \u00D7 10\u207B\u00B9\u00B2"}},
      {"10", "5", 104, {"10", "5"}},
      {"\u00D7 2010", "3", 104, {"\u00D7 2010", "3"}},
      {"\u00D7 10", "9", 98, {"\u00D7 10", "9"}},
      {"\u00D7 10", "9a", 104, {"\u00D7 10", "9a"}},
  };
  for (const auto& c : cases) {
    const float width = 5.0f * static_cast<float>(std::string_view(c.base).size());
    auto out = attach_script_digits({item(c.base, 0, width), item(c.script, width + 0.5f, 3, 6, c.y)});
    EXPECT_EQ(texts(out), c.want) << c.base << " " << c.script;
  }
  // The sign set in an item of its own, as a math font shows it.
  auto apart = attach_script_digits({item("11", 0, 10), item("\u00D7", 12, 6), item("10", 20, 10), item("9", 30.5f, 3, 6, 104)});
  EXPECT_EQ(texts(apart), (std::vector<std::string>{"11", "\u00D7", "10\u2079"}));
  // The minus set apart from its digits, in a symbol font.
  auto minus = attach_script_digits(
      {item("\u00D7 10", 0, 15), item("\u2212", 15.5f, 4, 6, 104), item("3", 19.5f, 3, 6, 104), item("at", 26, 8)});
  EXPECT_EQ(texts(minus), (std::vector<std::string>{"\u00D7 10\u207B\u00B3", "at"}));
}

// A content stream may place text at any coordinate: the cells and buckets that index items by
// position lie at the ends of their range there, and their neighbours are still looked at.
TEST(FarCoordinates, ItemsAtTheEndsOfTheRangeAreIndexedLikeAnyOther) {
  const float inf = std::numeric_limits<float>::infinity();
  for (float far : {inf, -inf, 3e38f, -3e38f, std::numeric_limits<float>::quiet_NaN()}) {
    std::vector<TextItem> items = {item("x", far, 5, 10, far), item("x", far, 5, 10, far), item("word", 0, 20),
                                   item("1", far, 3, 6, far)};
    drop_overprinted_text(items);
    // At a finite place a copy is dropped and the far items make one line; no two places at
    // infinity or NaN are near each other, so each item there stands alone.
    const bool finite = std::isfinite(far);
    EXPECT_EQ(items.size(), finite ? 3u : 4u) << far;
    EXPECT_EQ(group_and_order_lines(items).size(), finite ? 2u : 4u) << far;
    EXPECT_EQ(attach_script_digits(items).size(), finite ? 2u : 4u) << far;
  }
}

TEST(DetectUnderlines, RulesUnderAndThroughText) {
  std::vector<TextItem> items = {item("word", 100, 30)};
  detect_underlines(items, {PdfRect{100, 98.5f, 30, 0.5f, 1}}, {}, 1);
  EXPECT_TRUE(items[0].underline);
  std::vector<TextItem> small = {item("word", 100, 30, 5)};
  detect_underlines(small, {PdfRect{100, 96, 30, 0.5f, 1}}, {}, 1);
  EXPECT_FALSE(small[0].underline);
  std::vector<TextItem> struck = {item("word", 100, 30), item("\u2022", 96, 3)};
  detect_underlines(struck, {}, {StrokeSegment{96, 103, 130, 103, 0.5f, 1}}, 1);
  EXPECT_TRUE(struck[0].strikethrough);
  EXPECT_FALSE(struck[1].strikethrough);
  std::vector<TextItem> other_page = {item("word", 100, 30)};
  detect_underlines(other_page, {PdfRect{100, 98.5f, 30, 0.5f, 2}}, {}, 1);
  EXPECT_FALSE(other_page[0].underline);
  std::vector<TextItem> thick = {item("word", 100, 30)};
  detect_underlines(thick, {}, {StrokeSegment{100, 99, 130, 99, 2.5f, 1}}, 1);
  EXPECT_FALSE(thick[0].underline);
}

TEST(DetectUnderlines, RowsOfRulesAreNotUnderlines) {
  std::vector<TextItem> items = {item("a", 0, 10), item("b", 30, 10), item("c", 60, 10)};
  detect_underlines(items, {}, {StrokeSegment{0, 99, 10, 99, 0.5f, 1}, StrokeSegment{30, 99, 40, 99, 0.5f, 1},
                                StrokeSegment{60, 99, 70, 99, 0.5f, 1}},
                    1);
  for (const auto& it : items) EXPECT_FALSE(it.underline);
}

// A caption above a table's top rule rests on a rule far longer than itself: that rule sets the
// table apart, it does not underline.
TEST(DetectUnderlines, RulesRunningFarPastTheTextAreNotUnderlines) {
  std::vector<TextItem> caption = {item("Table 2: Yields", 100, 70)};
  detect_underlines(caption, {}, {StrokeSegment{100, 98, 400, 98, 0.4f, 1}}, 1);
  EXPECT_FALSE(caption[0].underline);
  std::vector<TextItem> linked = {item("see", 100, 20), item("this page", 125, 50)};
  detect_underlines(linked, {}, {StrokeSegment{125, 98, 175, 98, 0.4f, 1}}, 1);
  EXPECT_FALSE(linked[0].underline);
  EXPECT_TRUE(linked[1].underline);  // a rule as long as its text still underlines it
}

// A rule that a line of text rests on is an underline only where it is drawn as one: right under
// the text, starting and ending with it. A fraction's bar, a table's rule under a cell or under
// a line, a rule a line's height below and the levels of a chart underline nothing.
TEST(DetectUnderlines, RulesOfDrawingsAndTablesUnderlineNothing) {
  auto segment = [](float x1, float y1, float x2, float y2) { return StrokeSegment{x1, y1, x2, y2, 0.4f, 1}; };
  struct Case {
    const char* name;
    std::vector<TextItem> items;
    std::vector<StrokeSegment> segments;
    std::vector<bool> underlined;
  };
  const std::vector<Case> cases = {
      {"a fraction's bar",
       {item("m =", 80, 15, 10, 98), item("n+1", 100, 14, 7, 102), item("2", 105, 4, 7, 95), item("of", 120, 9, 10, 98)},
       {segment(100, 100.5f, 114, 100.5f)},
       {false, false, false, false}},
      {"words underlined over a line going on under them",
       {item("read the", 50, 45, 10, 100), item("warning sign", 100, 65, 10, 100), item("the", 72, 15, 10, 88),
        item("mean", 100, 22, 10, 88), item("of", 125, 10, 10, 88), item("two", 138, 14, 10, 88),
        item("middle", 155, 30, 10, 88)},
       {segment(100, 98.8f, 165, 98.8f)},
       {false, true, false, false, false, false, false}},
      {"a cell's rule under its number", {item("2.46", 100, 17.7f, 10, 100)}, {segment(96, 97, 121.7f, 97)}, {false}},
      {"a table's top rule under the middle of a line",
       {item("The scores are these:", 72, 160, 10, 100)},
       {segment(87, 98.8f, 205, 98.8f)},
       {false}},
      {"a rule half a line under a label", {item("0.5", 100, 10, 7, 100)}, {segment(99, 96.7f, 111, 96.7f)}, {false}},
      {"the levels of a chart in its frame",
       {item("5.28", 60, 20, 6.5f, 101.5f), item("5.33", 120, 20, 6.5f, 151.5f), item("6.21", 200, 20, 6.5f, 201.5f)},
       {segment(50, 50, 50, 250), segment(300, 50, 300, 250), segment(50, 50, 300, 50), segment(50, 250, 300, 250),
        segment(60, 100, 80, 100), segment(120, 150, 140, 150), segment(200, 200, 220, 200)},
       {false, false, false}},
  };
  for (const Case& c : cases) {
    std::vector<TextItem> items = c.items;
    detect_underlines(items, {}, c.segments, 1);
    for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].underline, c.underlined[i]) << c.name << ": " << items[i].text;
  }
}

TEST(AuthorRules, ARuleBeforeTheCommaOfAnEntryReadsAsADash) {
  // "[2] ____, “Title,”": label, rule on the baseline, then the entry's text.
  const std::vector<TextItem> entry = {item("[2]", 10, 9.3f, 8), item(", \u201CTitle,\u201D", 46.3f, 40, 8)};
  struct Case {
    const char* name;
    std::vector<TextItem> items;
    PdfRect rule;
    bool dash;
  };
  const std::vector<Case> cases = {
      {"rule on the baseline", entry, {25, 100, 20, 0.54f, 1}, true},
      {"rule just under the baseline", entry, {25, 98.8f, 20, 0.4f, 1}, true},
      {"rule on another page", entry, {25, 100, 20, 0.54f, 2}, false},
      {"a bar, not a rule", entry, {25, 100, 20, 5, 1}, false},
      {"a short stroke", entry, {40, 100, 5, 0.54f, 1}, false},
      {"rule well before the comma", entry, {10, 100, 20, 0.54f, 1}, false},
      {"rule a line lower", entry, {25, 91.6f, 20, 0.54f, 1}, false},
      {"text over it: an underline",
       {item("[2]", 10, 9.3f, 8), item("Names", 25, 20, 8), item(", \u201CTitle\u201D", 46.3f, 40, 8)},
       {25, 99, 20, 0.5f, 1},
       false},
      {"a word after it: a blank to fill in",
       {item("Name:", 10, 14, 8), item("Smith", 46.3f, 20, 8)},
       {25, 100, 20, 0.54f, 1},
       false},
  };
  for (const Case& c : cases) {
    std::vector<TextItem> items = c.items;
    add_author_rule_dashes(items, {c.rule, c.rule}, 1);  // drawn twice, read once
    ASSERT_EQ(items.size(), c.items.size() + (c.dash ? 1 : 0)) << c.name;
    if (!c.dash) continue;
    EXPECT_EQ(items[1].text, "\u2014\u2014\u2014") << c.name;
    EXPECT_FLOAT_EQ(items[1].x, 25) << c.name;
    EXPECT_FLOAT_EQ(items[1].width, 20) << c.name;
    EXPECT_FLOAT_EQ(items[1].y, 100) << c.name;
    EXPECT_EQ(items[2].text, c.items[1].text) << c.name;
  }
}

TEST(IsBulletMarker, Table) {
  for (const char* yes : {"-", " * ", "\u2022", "\u25CF", "\u25E6"}) EXPECT_TRUE(is_bullet_marker(yes)) << yes;
  for (const char* no : {"--", "a", "", "\u2022\u2022"}) EXPECT_FALSE(is_bullet_marker(no)) << no;
}

}  // namespace
}  // namespace pagewright::extractor

#include "markdown/heading_levels.h"

#include <gtest/gtest.h>

namespace pagewright::markdown {
namespace {

using Kind = TitleNumber::Kind;

TEST(TitleNumbers, AsPrinted) {
  struct Case {
    const char* text;
    std::optional<TitleNumber> expected;
  } cases[] = {
      {"1 INTRODUCTION", TitleNumber{{1}, Kind::Decimal}},
      {"2.1 Traces", TitleNumber{{2, 1}, Kind::Decimal}},
      {"2.1.3. Tagged Stones", TitleNumber{{2, 1, 3}, Kind::Decimal}},
      {"IV. PROTOCOL OPERATION", TitleNumber{{4}, Kind::Roman}},
      {"I. INTRODUCTION", TitleNumber{{1}, Kind::Roman}},
      {"A DATASHEET", TitleNumber{{1}, Kind::Letter}},
      {"A. Report Frames", TitleNumber{{1}, Kind::Letter}},
      {"B.2 Collection", TitleNumber{{2, 2}, Kind::Letter}},
      {"1) Retries:", TitleNumber{{1}, Kind::Paren}},
      {"3 mm of rain", std::nullopt},        // no title word
      {"I think so", std::nullopt},          // a pronoun, no full stop
      {"Introduction", std::nullopt},        // no number
      {"2021.05 Report", std::nullopt},      // four digits
      {"1", std::nullopt},                   // nothing after it
      {"IV PROTOCOL", std::nullopt},         // a Roman numeral needs its full stop
      {"2: Compute degree of all nodes", std::nullopt},  // a step of an algorithm
  };
  for (const Case& c : cases) EXPECT_EQ(title_number(c.text), c.expected) << c.text;
}

WrittenTitle title(int level, std::optional<std::string_view> numbered_text = std::nullopt, int size_key = 100,
                   bool capitals = false) {
  WrittenTitle t;
  t.level = level;
  if (numbered_text) t.number = title_number(*numbered_text);
  t.size_key = size_key;
  t.capitals = capitals;
  return t;
}

WrittenTitle bookmarked(WrittenTitle t, int depth) {
  t.outline_depth = depth;
  return t;
}

TEST(NestedLevels, FollowTheNumbering) {
  struct Case {
    const char* name;
    std::vector<WrittenTitle> titles;
    std::vector<int> expected;
  } cases[] = {
      // Sections and subsections set alike all came out at one level; the level left empty
      // under the title closes up.
      {"flat",
       {title(1, "Paper Title", 170), title(3, "1 Introduction"), title(3, "2 Methods"), title(3, "2.1 Data"),
        title(3, "2.1.1 Stones"), title(3, "3 Results")},
       {1, 2, 2, 3, 4, 2}},
      // Depths 2 and 3 at one level, depth 1 above them.
      {"deep",
       {title(2, "1 Introduction"), title(4, "1.1 Scope"), title(4, "1.1.1 Reach"), title(2, "2 Sites")},
       {2, 3, 4, 2}},
      // Appendix letters nest like numbers; an unnumbered title in the first depth's style
      // (capitals) takes its level.
      {"appendix",
       {title(2, "1 INTRODUCTION", 109, true), title(3, "1.1 Scope", 109), title(2, "REFERENCES", 109, true),
        title(2, "A DATASHEET", 109, true), title(2, "A.1 Collection", 109)},
       {2, 3, 2, 2, 3}},
      // Under Roman sections a letter is one deeper.
      {"roman",
       {title(2, "I. INTRODUCTION"), title(2, "A. Frames"), title(4, "1) Retries"), title(2, "II. RESULTS")},
       {2, 3, 4, 2}},
      // Without numbers the levels stand.
      {"unnumbered", {title(1, "Title"), title(4, "Methods"), title(2, "Results")}, {1, 4, 2}},
      // Bookmarks give unnumbered titles their depth; numbered ones keep the numbering's.
      {"bookmarked",
       {title(1, "Title", 170), bookmarked(title(3, "Introduction"), 0), bookmarked(title(3, "Scope"), 1),
        bookmarked(title(2, "Reach"), 2), bookmarked(title(3, "2 Sites"), 0), title(3, "2.1 Gauges")},
       {1, 2, 3, 4, 2, 3}},
  };
  for (const Case& c : cases) EXPECT_EQ(nested_levels(c.titles), c.expected) << c.name;
}

TEST(NestedLevels, TaggedLevelsStand) {
  WrittenTitle tagged = title(4, "1 Introduction");
  tagged.fixed = true;
  EXPECT_EQ(nested_levels(std::vector<WrittenTitle>{title(2, "1 Methods"), tagged, title(3, "1.1 Data")}),
            (std::vector<int>{2, 4, 3}));
}

}  // namespace
}  // namespace pagewright::markdown

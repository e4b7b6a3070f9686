/*
 * Tests list nesting and marker labels. lp builds one list paragraph, defaulting to a decimal
 * marker and list id 1, and as_list reads the List out of a list block. The nesting tests cover
 * continuation and splitting at the top level, attaching deeper runs to the last item, holder
 * lists, the level cap, and the emptying of the pending run. The label tests trace alphabetic,
 * roman and template-built labels.
 */
#include "model/list_nesting.h"

#include <gtest/gtest.h>

#include <limits>

namespace ondrel::model {
namespace {

constexpr std::uint64_t all_ones = std::numeric_limits<std::uint64_t>::max();

ListParagraph lp(std::string text, unsigned level, std::uint64_t ordinal, ListMarker marker = ListMarker::decimal,
                 std::uint64_t list_id = 1) {
  ListParagraph p;
  p.blocks.push_back(Block::paragraph({Inline::text(std::move(text))}));
  p.level = level;
  p.ordinal = ordinal;
  p.marker = marker;
  p.list_id = list_id;
  return p;
}

const List& as_list(const Block& block) { return block.get_if<Block::ListBlock>()->list; }

TEST(NestListItems, ContinuesAndSplitsLists) {
  std::vector<ListParagraph> run;
  // Decimal ordinals 1, 2, 3 continue one list, which starts at the first ordinal.
  run.push_back(lp("a", 0, 1));
  run.push_back(lp("b", 0, 2));
  run.push_back(lp("c", 0, 3));
  auto one = nest_list_items(std::move(run));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(as_list(one[0]).start, 1u);
  EXPECT_EQ(as_list(one[0]).items.size(), 3u);

  std::vector<ListParagraph> restart;
  restart.push_back(lp("a", 0, 1));
  restart.push_back(lp("b", 0, 2));
  // Ordinal 1 after 2 breaks the sequence, so a second list starts at 1.
  restart.push_back(lp("c", 0, 1));
  auto two = nest_list_items(std::move(restart));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(as_list(two[1]).start, 1u);

  std::vector<ListParagraph> bullets;
  // Bullet lists ignore ordinals, so 1, 2, 1 stays one list.
  for (std::uint64_t o : {1, 2, 1}) bullets.push_back(lp("x", 0, o, ListMarker::bullet));
  EXPECT_EQ(nest_list_items(std::move(bullets)).size(), 1u);

  std::vector<ListParagraph> from3;
  from3.push_back(lp("a", 0, 3));
  from3.push_back(lp("b", 0, 4));
  auto started = nest_list_items(std::move(from3));
  EXPECT_EQ(as_list(started[0]).start, 3u);

  // "b" has a different id from "a". "c" has the same id as "b" but a different marker. Each
  // change starts a new list, giving three.
  std::vector<ListParagraph> other_id;
  other_id.push_back(lp("a", 0, 1));
  other_id.push_back(lp("b", 0, 2, ListMarker::decimal, 2));
  other_id.push_back(lp("c", 0, 3, ListMarker::lower_alpha, 2));
  EXPECT_EQ(nest_list_items(std::move(other_id)).size(), 3u);
}

// The level-1 items form one list appended to the blocks of "a", the last top item before them.
// "b" then continues the outer list.
TEST(NestListItems, NestsDeeperRunsUnderTheLastItem) {
  std::vector<ListParagraph> run;
  run.push_back(lp("a", 0, 1));
  run.push_back(lp("a1", 1, 1));
  run.push_back(lp("a2", 1, 2));
  run.push_back(lp("b", 0, 2));
  auto out = nest_list_items(std::move(run));
  ASSERT_EQ(out.size(), 1u);
  const List& outer = as_list(out[0]);
  ASSERT_EQ(outer.items.size(), 2u);
  ASSERT_EQ(outer.items[0].blocks.size(), 2u);
  EXPECT_EQ(as_list(outer.items[0].blocks[1]).items.size(), 2u);
}

// The root top is 0, so the leading level-1 item has no open list to join. It goes into a bullet
// holder, and "top", with id 1 and a decimal marker, starts a second block.
TEST(NestListItems, HolderListForARunStartingDeeper) {
  std::vector<ListParagraph> run;
  run.push_back(lp("deep", 1, 1));
  run.push_back(lp("top", 0, 1));
  auto out = nest_list_items(std::move(run));
  ASSERT_EQ(out.size(), 2u);
  const List& holder = as_list(out[0]);
  EXPECT_EQ(holder.marker, ListMarker::bullet);
  ASSERT_EQ(holder.items.size(), 1u);
  ASSERT_EQ(holder.items[0].blocks.size(), 1u);
  EXPECT_EQ(as_list(holder.items[0].blocks[0]).items.size(), 1u);

  std::vector<ListParagraph> joins;
  joins.push_back(lp("deep", 1, 1));
  // With the holder's own id and a bullet marker, "top" continues the holder, so one list of two
  // items results.
  joins.push_back(lp("top", 0, 1, ListMarker::bullet, all_ones));
  auto joined = nest_list_items(std::move(joins));
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(as_list(joined[0]).items.size(), 2u);
}

// Level 3 right after 0 has no level-1 or level-2 parent, so it lands in a holder inside the
// level-1 run. "mid" then closes that holder and starts its own list. Both lists end up after the
// paragraph of "a".
TEST(NestListItems, OnlyTheOrderOfLevelsMatters) {
  std::vector<ListParagraph> run;
  run.push_back(lp("a", 0, 1));
  run.push_back(lp("deep", 3, 1));
  run.push_back(lp("mid", 1, 1));
  auto out = nest_list_items(std::move(run));
  const auto& first = as_list(out[0]).items[0];
  ASSERT_EQ(first.blocks.size(), 3u);  // paragraph, holder list, list of "mid"
  const List& holder = as_list(first.blocks[1]);
  EXPECT_EQ(holder.items[0].blocks.size(), 1u);
}

// One hundred thousand rising levels would need that many nested lists. After clamping to
// max_list_level, levels 0..7 each nest once, and every item from level 8 up falls into the
// deepest list. The loop follows the last item's last block down while the item holds more than
// its paragraph.
TEST(NestListItems, RisingLevelsAreClampedAndNotRecursive) {
  std::vector<ListParagraph> run;
  for (unsigned level = 0; level < 100000; ++level) run.push_back(lp("x", level, 1, ListMarker::bullet));
  auto out = nest_list_items(std::move(run));
  // Levels above the cap share the deepest list, so at most nine lists nest.
  int depth = 0;
  const Block* block = &out[0];
  while (block) {
    ++depth;
    const auto& items = as_list(*block).items;
    const auto& last = items.back();
    block = last.blocks.size() > 1 ? &last.blocks.back() : nullptr;
    // The deepest list holds levels 8..99999, that is 100000 - 8 items.
    if (!block) EXPECT_EQ(items.size(), 100000u - max_list_level);
  }
  EXPECT_EQ(depth, static_cast<int>(max_list_level) + 1);
}

TEST(AppendNestedLists, EmptiesThePendingRun) {
  std::vector<Block> blocks;
  std::vector<ListParagraph> pending;
  // An empty pending run adds no blocks.
  append_nested_lists(blocks, pending);
  EXPECT_TRUE(blocks.empty());
  pending.push_back(lp("a", 0, 1));
  append_nested_lists(blocks, pending);
  EXPECT_EQ(blocks.size(), 1u);
  // After a non-empty run, the caller's vector is left empty for the next run.
  EXPECT_TRUE(pending.empty());
}

TEST(MarkerLabels, Numbers) {
  EXPECT_EQ(alpha_label(0), "0");
  EXPECT_EQ(alpha_label(1), "a");
  EXPECT_EQ(alpha_label(26), "z");
  EXPECT_EQ(alpha_label(27), "aa");
  // Bijective base 26: 52 is "az" and 53 is "ba", with no zero digit.
  EXPECT_EQ(alpha_label(52), "az");
  EXPECT_EQ(alpha_label(53), "ba");
  EXPECT_EQ(alpha_label(702), "zz");
  EXPECT_EQ(alpha_label(703), "aaa");
  EXPECT_EQ(roman_label(1994), "mcmxciv");
  // Numbers above 3999 fall back to decimal.
  EXPECT_EQ(roman_label(4000), "4000");
  EXPECT_EQ(list_marker_label(ListMarker::upper_alpha, 28), "AB");
  EXPECT_EQ(list_marker_label(ListMarker::upper_roman, 3999), "MMMCMXCIX");
  // Zero has no roman form and comes back as "0" through the same fallback.
  EXPECT_EQ(list_marker_label(ListMarker::lower_roman, 0), "0");
  EXPECT_EQ(marker_text(ListMarker::bullet, 7), "-");
  EXPECT_EQ(marker_text(ListMarker::decimal, 3), "3.");
  EXPECT_EQ(marker_text(ListMarker::lower_roman, 4), "iv.");
}

TEST(MarkerLabels, BuiltFromTemplates) {
  LabelTemplate dot{{std::uint8_t{0}, std::string(".")}, false};
  LabelLevel third{ListMarker::decimal, 1, 3, true};
  // The template builds "3.", which is the default marker text, so no label is returned.
  EXPECT_EQ(build_marker_label(dot, ListMarker::decimal, 3, std::span(&third, 1)), std::nullopt);
  LabelTemplate paren{{std::uint8_t{0}, std::string(")")}, false};
  EXPECT_EQ(build_marker_label(paren, ListMarker::decimal, 3, std::span(&third, 1)), "3)");

  LabelTemplate two{{std::uint8_t{0}, std::string("."), std::uint8_t{1}}, false};
  std::vector<LabelLevel> levels{{ListMarker::decimal, 1, 2, true}, {ListMarker::decimal, 1, 0, false}};
  // The second level has not counted, so it shows its start, 1, and the result is "2.1".
  EXPECT_EQ(build_marker_label(two, ListMarker::decimal, 1, levels), "2.1");

  LabelTemplate legal{{std::uint8_t{0}}, true};
  LabelLevel roman{ListMarker::upper_roman, 1, 4, true};
  // A legal template forces decimal over the level's upper roman. "4" differs from "IV.", so it is
  // returned.
  EXPECT_EQ(build_marker_label(legal, ListMarker::upper_roman, 4, std::span(&roman, 1)), "4");

  LabelTemplate far{{std::uint8_t{12}}, false};
  std::vector<LabelLevel> nine(9, LabelLevel{ListMarker::decimal, 1, 0, false});
  nine[8] = {ListMarker::lower_alpha, 1, 2, true};
  // Placeholder 12 is past the nine levels, so the last one is used: lower alpha with counter 2,
  // giving "b".
  EXPECT_EQ(build_marker_label(far, ListMarker::decimal, 1, nine), "b");

  LabelTemplate bullet{{std::string("\xE2\x80\xA2")}, false};
  // A literal-only template is returned as written, because it differs from the bullet default
  // "-".
  EXPECT_EQ(build_marker_label(bullet, ListMarker::bullet, 1, nine), "\xE2\x80\xA2");
  EXPECT_EQ(build_marker_label(LabelTemplate{}, ListMarker::bullet, 1, nine), std::nullopt);
}

}  // namespace
}  // namespace ondrel::model

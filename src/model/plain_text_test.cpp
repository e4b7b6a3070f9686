/*
 * Checks the plain-text rules: which inlines count as blank, how inlines concatenate without
 * separators, how tables skip covered slots, how lists keep separators for empty blocks, and how
 * byte weights count targets and ids.
 */
#include "model/plain_text.h"

#include <gtest/gtest.h>

namespace ondrel::model {
namespace {

// A paragraph holding a single text inline.
Block para(std::string text) { return Block::paragraph({Inline::text(std::move(text))}); }

TEST(PlainText, Blankness) {
  // A no-break space is trimmed as white space, so the text is blank, while the zero-width space
  // on the next line is not.
  EXPECT_TRUE(inline_is_blank(Inline::text("   \xC2\xA0")));
  EXPECT_FALSE(inline_is_blank(Inline::text("\xE2\x80\x8B")));
  // Both links have blank content; only the non-empty target makes the second one non-blank.
  EXPECT_TRUE(inline_is_blank(Inline::link({Inline::text(" ")}, {LinkTarget::Kind::external, ""})));
  EXPECT_FALSE(inline_is_blank(Inline::link({Inline::text(" ")}, {LinkTarget::Kind::external, "u"})));
  EXPECT_TRUE(inline_is_blank(Inline::anchor("a")));
  EXPECT_FALSE(inline_is_blank(Inline::checkbox(false)));
  // An image is never blank, even with empty alt text.
  EXPECT_FALSE(inline_is_blank(Inline::image("", ImageSource::unavailable())));
}

TEST(PlainText, InlinesJoinWithoutSeparators) {
  // The anchor and note ref vanish, the break becomes "\n" and the checked box becomes "[x]", all
  // with no added spaces.
  EXPECT_EQ(inlines_plain_text({Inline::text("a"), Inline::line_break(), Inline::checkbox(true),
                                Inline::text("b"), Inline::anchor("x"), Inline::note_ref("1"),
                                Inline::image("alt", ImageSource::unavailable())}),
            "a\n[x]balt");
}

TEST(PlainText, TableSkipsCoveredSlotsAndListsKeepEmptyParts) {
  Table t;
  t.grid.push_back({CellSlot::origin(Cell{{para("A")}, 1, 2}), CellSlot::origin(Cell{{para("B")}, 1, 1})});
  t.grid.push_back({CellSlot::covered_by(0, 0), CellSlot::origin(Cell{{para("C")}, 1, 1})});
  EXPECT_EQ(block_plain_text(Block::table(t)), "A B C");

  List list{ListMarker::bullet, 1, {ListItem{{para("x"), Block::rule(), para("y")}, {}}}};
  // The rule adds no text but still takes a separator, hence the two spaces.
  EXPECT_EQ(block_plain_text(Block::list(list)), "x  y");
  EXPECT_EQ(block_plain_text(Block::code_block("code", "cpp")), "code");
  EXPECT_EQ(slot_plain_text(CellSlot::covered_by(0, 0)), std::nullopt);
}

TEST(PlainText, PlainCellsReadAsTheirParagraph) {
  Table t;
  t.grid.push_back({CellSlot::origin(Cell::plain("A b")), CellSlot::origin(Cell{{para("B")}, 1, 1})});
  t.grid.push_back({CellSlot::origin(Cell::plain("C"))});
  EXPECT_EQ(block_plain_text(Block::table(t)), "A b B C");
  EXPECT_EQ(slot_plain_text(t.grid[0][0]), "A b");
  // The weight is 3 + 1 + 1 with no separators, against 7 bytes of plain text.
  EXPECT_EQ(blocks_text_len({Block::table(t)}), 5u);
  EXPECT_EQ(cell_text_len(Cell::plain("abc")), cell_text_len(Cell{{para("abc")}, 1, 1}));
}

TEST(PlainText, TextLengthWeighsTargetsAndIds) {
  std::vector<Block> blocks{Block::paragraph(
      {Inline::text("ab"), Inline::link({Inline::text("c")}, {LinkTarget::Kind::external, "u"})})};
  EXPECT_EQ(blocks_text_len(blocks), 4u);
  EXPECT_EQ(inlines_text_len({Inline::checkbox(true)}), 3u);
  EXPECT_EQ(blocks_text_len({Block::rule(), Block::code_block("xyz", "lang")}), 3u);
}

}  // namespace
}  // namespace ondrel::model

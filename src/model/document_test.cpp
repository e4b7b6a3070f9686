/*
 * Checks the document model's contracts: factories yield the kind() of their enumerator, to_string
 * gives the expected Python strings, equality reaches down through every nesting level, and plain
 * cells behave as their wrapped paragraph. The tests share no state.
 */
#include "model/document.h"

#include <gtest/gtest.h>

namespace ondrel::model {
namespace {

// kind() is a cast of the variant index. These checks fail if an alternative or an enumerator is
// reordered without the other.
TEST(DocumentModel, KindsFollowTheVariantOrder) {
  EXPECT_EQ(Block::heading(1, {}).kind(), BlockKind::heading);
  EXPECT_EQ(Block::paragraph({}).kind(), BlockKind::paragraph);
  EXPECT_EQ(Block::list({}).kind(), BlockKind::list);
  EXPECT_EQ(Block::table({}).kind(), BlockKind::table);
  EXPECT_EQ(Block::block_quote({}).kind(), BlockKind::block_quote);
  EXPECT_EQ(Block::code_block("x").kind(), BlockKind::code_block);
  EXPECT_EQ(Block::rule().kind(), BlockKind::rule);
  EXPECT_EQ(Block::math("x").kind(), BlockKind::math);

  EXPECT_EQ(Inline::text("a").kind(), InlineKind::text);
  EXPECT_EQ(Inline::link({}, {}).kind(), InlineKind::link);
  EXPECT_EQ(Inline::image("", ImageSource::unavailable()).kind(), InlineKind::image);
  EXPECT_EQ(Inline::anchor("a").kind(), InlineKind::anchor);
  EXPECT_EQ(Inline::note_ref("1").kind(), InlineKind::note_ref);
  EXPECT_EQ(Inline::line_break().kind(), InlineKind::line_break);
  EXPECT_EQ(Inline::math("x").kind(), InlineKind::math);
  EXPECT_EQ(Inline::checkbox(true).kind(), InlineKind::checkbox);

  EXPECT_EQ(ImageSource::external("http://x").kind(), ImageSource::Kind::external);
  EXPECT_EQ(ImageSource::asset(3).kind(), ImageSource::Kind::asset);
  // A default-constructed ImageSource holds Unavailable because of the member's initializer.
  EXPECT_EQ(ImageSource().kind(), ImageSource::Kind::unavailable);
  EXPECT_EQ(CellSlot::covered_by(0, 1).kind(), CellSlot::Kind::covered);
}

TEST(DocumentModel, EnumerationStrings) {
  EXPECT_EQ(to_string(BlockKind::block_quote), "block_quote");
  EXPECT_EQ(to_string(BlockKind::code_block), "code_block");
  EXPECT_EQ(to_string(InlineKind::note_ref), "note_ref");
  EXPECT_EQ(to_string(InlineKind::line_break), "line_break");
  EXPECT_EQ(to_string(ListMarker::upper_roman), "upper_roman");
  EXPECT_EQ(to_string(ListMarker::lower_alpha), "lower_alpha");
  EXPECT_EQ(to_string(TableKind::layout), "layout");
  EXPECT_EQ(to_string(CellSlot::Kind::covered), "covered");
  EXPECT_EQ(to_string(NoteKind::endnote), "endnote");
  EXPECT_EQ(to_string(LinkTarget::Kind::relative), "relative");
  EXPECT_EQ(to_string(ImageSource::Kind::unavailable), "unavailable");
}

// make builds one document that passes through cell, table, list item, list, note and asset. Two
// calls differ only in the bold text at the deepest leaf, so the inequality shows that the
// difference propagates up every level.
TEST(DocumentModel, NestedValuesCompareDeeply) {
  auto make = [](std::string leaf) {
    // The aggregate fills blocks, col_span 2 and row_span 1. `text` is left empty, so this cell is
    // rich, not plain.
    Cell cell{{Block::paragraph({Inline::link({Inline::text(leaf, {.bold = true})},
                                              {LinkTarget::Kind::anchor, "h"})})},
              2, 1};
    // One row: the origin slot, then a slot covered by row 0, column 0, with one header row.
    Table table{{{CellSlot::origin(std::move(cell)), CellSlot::covered_by(0, 0)}}, 1, TableKind::data};
    // A decimal list starting at 3 whose single item carries the literal label "1-a)".
    List list{ListMarker::decimal, 3, {ListItem{{Block::table(std::move(table))}, "1-a)"}}};
    Document doc;
    doc.blocks.push_back(Block::list(std::move(list)));
    doc.notes.push_back(Note{"1", NoteKind::footnote, {Block::rule()}});
    doc.assets.push_back(Asset{0, "image/png", "word/media/a.png", {1, 2, 3}});
    return doc;
  };
  EXPECT_EQ(make("x"), make("x"));
  EXPECT_NE(make("x"), make("y"));
  auto moved = make("x");
  Document target = std::move(moved);
  // The list's start must survive the move construction of the whole tree.
  EXPECT_EQ(target.blocks.front().get_if<Block::ListBlock>()->list.start, 3u);
}

TEST(DocumentModel, PlainCellsMeanTheirWrappedForm) {
  const Cell wrapped{{Block::paragraph({Inline::text("x")})}, 1, 1};
  Cell plain = Cell::plain("x");
  EXPECT_TRUE(plain.is_plain());
  EXPECT_TRUE(plain.blocks.empty());
  // Equality is checked in both orders, since the mixed branch must be symmetric.
  EXPECT_EQ(plain, wrapped);
  EXPECT_EQ(wrapped, plain);
  EXPECT_EQ(plain.wrapped_blocks(), wrapped.blocks);
  EXPECT_NE(plain, Cell::plain("y"));
  // The wrapped form of a plain cell uses the default style, so a bold text of the same string
  // differs.
  EXPECT_NE(plain, (Cell{{Block::paragraph({Inline::text("x", {.bold = true})})}, 1, 1}));
  // A cell with no blocks is not equal, because the plain cell stands for one paragraph, not for
  // nothing.
  EXPECT_NE(plain, (Cell{{}, 1, 1}));
  Cell spanning = Cell::plain("x");
  spanning.col_span = 2;
  // Spans are compared before content, so equal text with col_span 2 differs.
  EXPECT_NE(plain, spanning);

  // An empty text cannot be told from an empty cell in plain form, so it is wrapped at once.
  const Cell empty = Cell::plain("");
  EXPECT_FALSE(empty.is_plain());
  EXPECT_EQ(empty.blocks, std::vector{Block::paragraph({Inline::text("")})});
  // The wrapped empty text keeps its paragraph, so it still differs from a filler cell with no
  // blocks.
  EXPECT_NE(empty, (Cell{{}, 1, 1}));

  // After wrapping, the former plain cell holds the same blocks as the rich cell built by hand.
  plain.wrap_text();
  EXPECT_FALSE(plain.is_plain());
  EXPECT_EQ(plain.blocks, wrapped.blocks);
  Cell rich = wrapped;
  // On a rich cell, wrap_text leaves the blocks as they are.
  rich.wrap_text();
  EXPECT_EQ(rich.blocks, wrapped.blocks);
}

}  // namespace
}  // namespace ondrel::model

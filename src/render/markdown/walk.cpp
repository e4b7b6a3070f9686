/*
 * Depth-first, pre-order walks over blocks and inlines that keep an explicit stack of pointers
 * instead of recursing; block_content picks out the inline content of headings and paragraphs.
 */
#include "render/markdown/walk.h"

namespace ondrel::render::markdown {

using model::Block;
using model::Inline;

void walk_blocks(const std::vector<Block>& blocks, const std::function<void(const Block&)>& visit) {
  std::vector<const Block*> stack;
  auto push_all = [&stack](const std::vector<Block>& children) {
    // Children are pushed in reverse so the first child is popped first, which keeps visits in
    // document order.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(&*it);
  };
  push_all(blocks);
  while (!stack.empty()) {
    const Block* block = stack.back();
    stack.pop_back();
    visit(*block);
    if (const auto* list = block->get_if<Block::ListBlock>()) {
      // Items are taken in reverse and each one's blocks back to front, so the first item's first
      // block ends up on top.
      for (auto item = list->list.items.rbegin(); item != list->list.items.rend(); ++item) push_all(item->blocks);
    } else if (const auto* table = block->get_if<Block::TableBlock>()) {
      const auto& grid = table->table.grid;
      for (auto row = grid.rbegin(); row != grid.rend(); ++row) {
        for (auto slot = row->rbegin(); slot != row->rend(); ++slot) {
          // Slots with no cell of their own contribute nothing.
          if (const auto* cell = slot->cell()) push_all(cell->blocks);
        }
      }
    } else if (const auto* quote = block->get_if<Block::BlockQuote>()) {
      push_all(quote->blocks);
    }
  }
}

const std::vector<Inline>* block_content(const Block& block) {
  if (const auto* heading = block.get_if<Block::Heading>()) return &heading->content;
  if (const auto* paragraph = block.get_if<Block::Paragraph>()) return &paragraph->content;
  return nullptr;
}

void walk_inlines(const std::vector<Inline>& inlines, const std::function<void(const Inline&)>& visit) {
  std::vector<const Inline*> stack;
  for (auto it = inlines.rbegin(); it != inlines.rend(); ++it) stack.push_back(&*it);
  while (!stack.empty()) {
    const Inline* inline_ = stack.back();
    stack.pop_back();
    visit(*inline_);
    // Only links have inline children; a link's content is visited straight after the link itself.
    if (const auto* link = inline_->get_if<Inline::Link>()) {
      for (auto it = link->content.rbegin(); it != link->content.rend(); ++it) stack.push_back(&*it);
    }
  }
}

}  // namespace ondrel::render::markdown

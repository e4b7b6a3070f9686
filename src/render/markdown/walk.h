#pragma once
// Pre-order walks over the block tree with an explicit stack, so a deeply nested model costs
// heap, not call stack.

#include <utility>
#include <vector>

#include "model/document.h"

namespace ondrel::render::markdown {

// The content of a heading or paragraph, or nullptr.
inline const std::vector<model::Inline>* block_content(const model::Block& block) {
  if (const auto* heading = block.get_if<model::Block::Heading>()) return &heading->content;
  if (const auto* paragraph = block.get_if<model::Block::Paragraph>()) return &paragraph->content;
  return nullptr;
}

// Visits each block, then the blocks nested in it (list items in order, origin cells row by
// row, block quote content), in document order. A plain cell's paragraph is not visited: a
// lone unstyled text holds nothing the walks look for.
template <class Visit>
void walk_blocks(const std::vector<model::Block>& blocks, Visit&& visit) {
  std::vector<const model::Block*> stack;
  auto push_all = [&stack](const std::vector<model::Block>& children) {
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(&*it);
  };
  push_all(blocks);
  while (!stack.empty()) {
    const model::Block* block = stack.back();
    stack.pop_back();
    visit(*block);
    if (const auto* list = block->get_if<model::Block::ListBlock>()) {
      for (auto item = list->list.items.rbegin(); item != list->list.items.rend(); ++item) push_all(item->blocks);
    } else if (const auto* table = block->get_if<model::Block::TableBlock>()) {
      const auto& grid = table->table.grid;
      for (auto row = grid.rbegin(); row != grid.rend(); ++row) {
        for (auto slot = row->rbegin(); slot != row->rend(); ++slot) {
          if (const auto* cell = slot->cell()) push_all(cell->blocks);
        }
      }
    } else if (const auto* quote = block->get_if<model::Block::BlockQuote>()) {
      push_all(quote->blocks);
    }
  }
}

// Visits each inline, descending into link content (with a stack of ranges, only allocated
// when a link is met).
template <class Visit>
void walk_inlines(const std::vector<model::Inline>& inlines, Visit&& visit) {
  using Range = std::pair<const model::Inline*, const model::Inline*>;
  std::vector<Range> stack;
  for (const auto& inline_ : inlines) {
    visit(inline_);
    const auto* link = inline_.get_if<model::Inline::Link>();
    if (!link || link->content.empty()) continue;
    stack.emplace_back(link->content.data(), link->content.data() + link->content.size());
    while (!stack.empty()) {
      Range& top = stack.back();
      if (top.first == top.second) {
        stack.pop_back();
        continue;
      }
      const model::Inline& inner = *top.first++;
      visit(inner);
      if (const auto* nested = inner.get_if<model::Inline::Link>(); nested && !nested->content.empty()) {
        stack.emplace_back(nested->content.data(), nested->content.data() + nested->content.size());
      }
    }
  }
}

}  // namespace ondrel::render::markdown

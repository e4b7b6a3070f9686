#pragma once
// Pre-order walks over the block tree with an explicit stack, so a deeply nested model costs
// heap, not call stack.

#include <functional>
#include <vector>

#include "model/document.h"

namespace ondrel::render::markdown {

// Visits each block, then the blocks nested in it (list items in order, origin cells row by
// row, block quote content), in document order.
void walk_blocks(const std::vector<model::Block>& blocks, const std::function<void(const model::Block&)>& visit);

// The content of a heading or paragraph, or nullptr.
const std::vector<model::Inline>* block_content(const model::Block& block);

// Visits each inline, descending into link content.
void walk_inlines(const std::vector<model::Inline>& inlines, const std::function<void(const model::Inline&)>& visit);

}  // namespace ondrel::render::markdown

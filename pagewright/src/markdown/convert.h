#pragma once
// The lines of a document, in reading order, written as Markdown: headings, paragraphs, list
// items, block quotes, code blocks and captions, with tables and image placeholders placed
// among the lines of their pages, then post-processed.

#include <cstdint>
#include <set>
#include <span>
#include <vector>

#include "markdown/blocks.h"

namespace pagewright::markdown {

std::string convert(std::vector<TextLine> lines, const MarkdownOptions& options, BlockMap table_blocks,
                    BlockMap image_blocks, const TableHints& hint_boxes, const std::set<uint32_t>& split_pages,
                    const structure::McidRoles* structure, std::span<const structure::OutlineEntry> outline = {});

}  // namespace pagewright::markdown

#pragma once
// Document -> GitHub-Flavored Markdown. Pure: never fails, writes nothing but the result and,
// at most, debug log records.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/document.h"
#include "render/markdown/context.h"

namespace ondrel::render::markdown {

std::string render_markdown(const model::Document& document);

// One block; absent when it renders to nothing.
std::optional<std::string> render_block(const model::Block& block, const RenderContext& ctx);
// The blocks' texts, absent ones dropped, joined with a blank line.
std::string render_blocks(const std::vector<model::Block>& blocks, const RenderContext& ctx);
std::vector<std::string> render_block_texts(const std::vector<model::Block>& blocks, const RenderContext& ctx);

// Note ids in numbering order: notes met while walking the body (and, at once, the notes
// those notes reference), then the unreferenced ones. Blank notes get no number.
std::vector<std::string> note_order(const model::Document& document);

// Line helpers of the block layer: split at "\n" (a "\r" before it dropped, no line after a
// final "\n").
std::vector<std::string_view> split_lines(std::string_view text);
std::vector<std::string> quote_lines(std::string_view text);
// A paragraph's inline rendering as it is written: each line's start trimmed (four spaces
// would make code), its end trimmed unless it ends in a hard break, blank lines at either end
// dropped and a hard break at the very end removed. Empty when nothing is left.
std::string paragraph_text(std::string rendered);

}  // namespace ondrel::render::markdown

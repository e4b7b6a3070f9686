#pragma once
// Pipe tables: one line per row, every cell flattened to one line ("<br>" between its parts),
// spans written as empty cells, always a header and a delimiter line.

#include <optional>
#include <string>
#include <vector>

#include "model/document.h"
#include "render/markdown/context.h"

namespace ondrel::render::markdown {

// Absent when the table has no rows or no position holds text or is covered.
std::optional<std::string> render_table(const model::Table& table, const RenderContext& ctx);
std::string render_cell_text(const std::vector<model::Block>& blocks, const RenderContext& ctx);

}  // namespace ondrel::render::markdown

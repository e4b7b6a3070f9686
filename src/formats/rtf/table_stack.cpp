// Tables under construction, row by row, handed to the shared grid builder when they end.

#include "formats/rtf/parser.h"
#include "model/plain_text.h"
#include "shared/grid.h"

namespace ondrel::formats::rtf {

namespace {

// True for an empty list.
bool all_blank(const std::vector<model::Inline>& inlines) {
  for (const auto& item : inlines)
    if (!model::inline_is_blank(item)) return false;
  return true;
}

// Nothing is returned for a level that does not exist or has no rows. The whole level, defs and
// open cells included, is reset, so the next table at this depth starts empty.
Result<std::optional<model::Block>> take_table(RtfParser& parser, std::size_t n) {
  if (n == 0 || n > parser.table_stack.size()) return std::nullopt;
  RtfTableLevel& level = parser.table_stack[n - 1];
  if (level.rows.empty()) return std::nullopt;
  std::vector<RtfRow> rows = std::move(level.rows);
  level = RtfTableLevel{};
  std::vector<GridRow> grid_rows;
  grid_rows.reserve(rows.size());
  for (auto& row : rows) {
    GridRow grid_row;
    grid_row.is_header = row.header;
    for (auto& cell : row.cells) {
      // Each cell keeps its right edge and merge flags for the grid builder.
      grid_row.cells.push_back(GridCell{std::move(cell.blocks), cell.def.right_edge, cell.def.merge_first,
                                        cell.def.merge_continue, cell.def.vmerge_first, cell.def.vmerge_continue});
    }
    grid_rows.push_back(std::move(grid_row));
  }
  return build_grid_table(std::move(grid_rows));
}

}  // namespace

// Level 0 is treated as 1, and the stack grows with empty levels as needed: n = 3 on an empty
// stack makes three levels. Growth may move earlier levels, so a returned reference is only good
// until the next call.
RtfTableLevel& table_level(RtfParser& parser, std::size_t n) {
  if (n == 0) n = 1;
  while (parser.table_stack.size() < n) parser.table_stack.emplace_back();
  return parser.table_stack[n - 1];
}

void add_cell_def(RtfParser& parser, std::size_t n, std::int64_t right_edge) {
  RtfTableLevel& level = table_level(parser, n);
  // Merge flags gathered since the last \cellx go to this definition and are then cleared.
  RtfCellDef def = level.pending;
  def.right_edge = right_edge;
  level.defs.push_back(def);
  level.pending = {};
}

// A plain paragraph ends any quote or code run and is dropped when blank; a styled paragraph joins
// the grouper's run even when blank.
void add_cell_paragraph(RtfParser& parser, std::size_t n, BlockStyle style, std::vector<model::Inline> inlines) {
  RtfTableLevel& level = table_level(parser, n);
  if (style == BlockStyle::none) {
    level.grouper.flush_styled_run(level.content);
    if (!all_blank(inlines)) level.content.push_back(model::Block::paragraph(std::move(inlines)));
    return;
  }
  level.grouper.push_styled_paragraph(style, std::move(inlines), level.content);
}

// The order matters: the last paragraph goes in, the run is flushed, the table one level deeper is
// closed into this cell's content, and only then does the content become the cell.
Result<void> end_cell(RtfParser& parser, std::size_t n) {
  std::vector<model::Inline> inlines = std::move(parser.inlines);
  parser.inlines.clear();
  parser.list_text.reset();
  add_cell_paragraph(parser, n, parser.state.block_style, std::move(inlines));
  // table_level is called again rather than reusing a reference, because a call can grow the stack
  // and move its levels.
  table_level(parser, n).grouper.flush_styled_run(table_level(parser, n).content);
  if (auto closed = close_nested_table(parser, n + 1, n); !closed) return closed;
  RtfTableLevel& level = table_level(parser, n);
  RtfCell cell;
  cell.blocks = std::move(level.content);
  level.content.clear();
  // Cells are matched to definitions by position; a cell past the last definition gets a default
  // one with right edge 0.
  if (level.next_cell < level.defs.size()) cell.def = level.defs[level.next_cell];
  ++level.next_cell;
  level.cells.push_back(std::move(cell));
  return {};
}

Result<void> end_row(RtfParser& parser, std::size_t n) {
  // A cell is ended only if it has content or non-blank text, so a \row right after \cell does not
  // add an empty cell.
  if (cell_has_content(parser, n) || !all_blank(parser.inlines)) {
    if (auto ended = end_cell(parser, n); !ended) return ended;
  }
  RtfTableLevel& level = table_level(parser, n);
  std::vector<RtfCell> cells = std::move(level.cells);
  level.cells.clear();
  level.next_cell = 0;
  // A row without cells is dropped; the row takes the level's current header flag.
  if (!cells.empty()) level.rows.push_back(RtfRow{std::move(cells), level.header});
  return {};
}

// Closes table n and puts it in the open cell of level m, after that cell's quote or code run is
// flushed.
Result<void> close_nested_table(RtfParser& parser, std::size_t n, std::size_t m) {
  auto table = take_table(parser, n);
  if (!table) return std::unexpected(table.error());
  if (!*table) return {};
  RtfTableLevel& outer = table_level(parser, m);
  outer.grouper.flush_styled_run(outer.content);
  outer.content.push_back(std::move(**table));
  return {};
}

// Flushes the level's styled run as a side effect, so a pending run counts as content.
bool cell_has_content(RtfParser& parser, std::size_t n) {
  RtfTableLevel& level = table_level(parser, n);
  level.grouper.flush_styled_run(level.content);
  return !level.content.empty();
}

// The body's styled run and waiting list items go before the table, so the blocks stay in document
// order.
Result<void> close_top_table(RtfParser& parser) {
  auto table = take_table(parser, 1);
  if (!table) return std::unexpected(table.error());
  if (!*table) return {};
  parser.grouper.flush_styled_run(parser.blocks);
  model::append_nested_lists(parser.blocks, parser.pending_list);
  parser.blocks.push_back(std::move(**table));
  return {};
}

// Open rows are ended from the innermost level outward, then each nested table is folded into the
// level around it, and the top table is closed last.
Result<void> finish_rtf_tables(RtfParser& parser) {
  for (std::size_t n = parser.table_stack.size(); n >= 1; --n) {
    if (cell_has_content(parser, n) || !parser.table_stack[n - 1].cells.empty()) {
      if (auto ended = end_row(parser, n); !ended) return ended;
    }
  }
  for (std::size_t n = parser.table_stack.size(); n >= 2; --n) {
    if (auto closed = close_nested_table(parser, n, n - 1); !closed) return closed;
  }
  return close_top_table(parser);
}

}  // namespace ondrel::formats::rtf

/*
 * Turns rows of cells known only by their right edges into a table grid in three passes. All right
 * edges are sorted and merged into column boundaries, with edges within ten units joining the
 * earlier one. Each cell then gets a column range ending at its own boundary, absorbing
 * horizontally merged successors. A second pass ties vertical-merge continuations to an open
 * origin with the same range in the row above, growing its row span. The last pass feeds cells and
 * fillers to TableBuilder before header rows are inferred.
 */
#include "shared/grid.h"

#include <algorithm>
#include <map>

#include "model/table_builder.h"
#include "shared/header_rows.h"

namespace ondrel {

namespace {

// Right edges this close belong to one boundary.
constexpr std::int64_t boundary_tolerance = 10;

// Covers the half-open column range [start_col, end_col). row_span grows by one per matched
// continuation below it.
struct GridPlacement {
  std::vector<model::Block> blocks;
  std::uint64_t start_col = 0;
  std::uint64_t end_col = 0;
  std::uint32_t row_span = 1;
  bool vmerge_first = false;
  bool vmerge_continue = false;
};

std::int64_t minus_tolerance(std::int64_t edge) {
  // Avoids signed overflow when the edge is within ten of INT64_MIN.
  return edge < INT64_MIN + boundary_tolerance ? INT64_MIN : edge - boundary_tolerance;
}

}  // namespace

Result<std::optional<model::Block>> build_grid_table(std::vector<GridRow> rows) {
  std::uint64_t explicit_headers = 0;
  while (explicit_headers < rows.size() && rows[explicit_headers].is_header) ++explicit_headers;

  std::vector<std::int64_t> edges;
  for (const auto& row : rows) {
    for (const auto& cell : row.cells) edges.push_back(cell.right_edge);
  }
  std::sort(edges.begin(), edges.end());
  std::vector<std::int64_t> boundaries;
  for (auto edge : edges) {
    // Each edge is compared with the last kept boundary, not the previous edge, so edges 1000,
    // 1008 and 1016 give boundaries 1000 and 1016. Equal edges are skipped.
    if (boundaries.empty() || (edge > boundaries.back() && edge - boundaries.back() > boundary_tolerance)) {
      boundaries.push_back(edge);
    }
  }

  std::vector<std::vector<GridPlacement>> placements(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    auto& cells = rows[r].cells;
    std::uint64_t previous_end = 0;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      GridCell& cell = cells[i];
      std::int64_t right = cell.right_edge;
      if (cell.merge_first) {
        // The content of following merge_continue cells moves into the first cell, and the range
        // extends to the last continuation's edge.
        while (i + 1 < cells.size() && cells[i + 1].merge_continue) {
          ++i;
          for (auto& block : cells[i].blocks) cell.blocks.push_back(std::move(block));
          right = cells[i].right_edge;
        }
      }
      // The first boundary not below right minus ten ends the cell. With boundaries 1000 and 2000,
      // an edge of 1995 searches from 1985 and gets end column 2.
      auto below = std::lower_bound(boundaries.begin(), boundaries.end(), minus_tolerance(right));
      std::uint64_t end_col = static_cast<std::uint64_t>(below - boundaries.begin()) + 1;
      // Cells never overlap. A cell whose boundary is at or left of the previous end still takes
      // one new column, so edges 2000 then 1000 give ranges 0 to 2 and 2 to 3.
      if (end_col <= previous_end) end_col = previous_end + 1;
      GridPlacement placement;
      placement.blocks = std::move(cell.blocks);
      // Each cell starts where the previous one ended, leaving no gaps in the row.
      placement.start_col = previous_end;
      placement.end_col = end_col;
      placement.vmerge_first = cell.vmerge_first;
      placement.vmerge_continue = cell.vmerge_continue;
      previous_end = end_col;
      placements[r].push_back(std::move(placement));
    }
  }

  // Open vertical merges of the previous row: column range -> (row, position) of the origin.
  using Range = std::pair<std::uint64_t, std::uint64_t>;
  std::map<Range, std::pair<std::size_t, std::size_t>> previous;
  std::vector<std::vector<bool>> matched(rows.size());
  for (std::size_t r = 0; r < placements.size(); ++r) {
    std::map<Range, std::pair<std::size_t, std::size_t>> current;
    matched[r].assign(placements[r].size(), false);
    for (std::size_t p = 0; p < placements[r].size(); ++p) {
      auto& placement = placements[r][p];
      Range range{placement.start_col, placement.end_col};
      if (placement.vmerge_continue) {
        // A continuation must match the origin's exact column range. Otherwise it is demoted to an
        // ordinary cell.
        auto found = previous.find(range);
        if (found != previous.end()) {
          auto [orow, opos] = found->second;
          auto& origin = placements[orow][opos];
          if (origin.row_span < UINT32_MAX) ++origin.row_span;
          // The merge stays open for the next row under the same origin, so chains longer than two
          // rows keep counting.
          current[range] = found->second;
          matched[r][p] = true;
          continue;
        }
        placement.vmerge_continue = false;
      }
      if (placement.vmerge_first) current[range] = {r, p};
    }
    // Merges not opened or continued in this row are closed, so a row without a matching
    // continuation ends them.
    previous = std::move(current);
  }

  model::TableBuilder builder;
  for (std::size_t r = 0; r < placements.size(); ++r) {
    builder.start_row();
    for (std::size_t p = 0; p < placements[r].size(); ++p) {
      auto& placement = placements[r][p];
      std::uint64_t width = placement.end_col - placement.start_col;
      if (matched[r][p]) {
        // A matched continuation pushes one empty cell per column of its range, keeping later
        // cells in the row on their columns, and its own blocks are not used.
        for (std::uint64_t k = 0; k < width; ++k) {
          if (auto placed = builder.push_empty_cell(); !placed) return std::unexpected(placed.error());
        }
        continue;
      }
      model::Cell cell;
      cell.blocks = std::move(placement.blocks);
      // Width is clamped into 1 to UINT32_MAX for the span field.
      cell.col_span = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(width, 1), UINT32_MAX));
      cell.row_span = std::max<std::uint32_t>(placement.row_span, 1);
      if (auto pushed = builder.push_cell(std::move(cell)); !pushed) return std::unexpected(pushed.error());
    }
  }
  auto table = builder.finish_table(model::TableKind::data);
  if (!table) return std::unexpected(table.error());
  // A grid with no rows yields no table rather than an error.
  if (table->grid.empty()) return std::optional<model::Block>{};
  table->header_rows = infer_header_rows(table->grid, explicit_headers);
  return std::optional<model::Block>{model::Block::table(std::move(*table))};
}

}  // namespace ondrel

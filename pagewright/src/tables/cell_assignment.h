#pragma once
// Pouring a page's text items into the cells of a grid whose edges a ruled or rectangle
// detector found, and finding column starts from the items where nothing is drawn.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "tables/detected_table.h"
#include "types/records.h"

namespace pagewright::tables {

struct CellAssignment {
  // One row per grid row (top first), one string per grid column.
  CellRows cells;
  // Positions of the placed items in the caller's list, in list order.
  std::vector<size_t> item_indices;
  // The positions of the items of each cell, row by row, in list order.
  std::vector<std::vector<size_t>> members;
};

// x_edges ascending, y_edges descending (top first). An item of `page` goes to the first
// column holding its centre x and the first row holding its baseline, each widened by 2;
// a cell's text is its items top line first, left to right, trimmed and joined by spaces.
CellAssignment assign_items_to_cells(std::span<const TextItem> items, std::span<const float> x_edges,
                                     std::span<const float> y_edges, uint32_t page);

// A grid row between two rules may hold several rows of a table drawn without rules between
// its rows: each of its text lines that starts a new entry in the key column (the row's first
// column with text, an entry not starting in lower case) while another column has text on the
// same line starts a row of its own; lines without such an entry are wrapped lines of the row
// above. Rows made of one line each stay as they are. Answers the top of every row after the
// split (the grid row's top edge, or a line's baseline raised by its font size).
std::vector<float> split_rows_at_baselines(CellAssignment& assigned, std::span<const TextItem> items,
                                           std::span<const float> y_edges);

// The most text lines one grid row holds that have text in two columns or more.
size_t most_lines_across_columns(const CellAssignment& assigned, std::span<const TextItem> items);

// Left edges of text columns among the given (position, item) pairs, ascending; a start
// is kept only when enough items sit near it.
std::vector<float> column_starts_from_items(std::span<const std::pair<size_t, const TextItem*>> pairs);

}  // namespace pagewright::tables

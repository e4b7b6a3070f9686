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
};

// x_edges ascending, y_edges descending (top first). An item of `page` goes to the first
// column holding its centre x and the first row holding its baseline, each widened by 2;
// a cell's text is its items top line first, left to right, trimmed and joined by spaces.
CellAssignment assign_items_to_cells(std::span<const TextItem> items, std::span<const float> x_edges,
                                     std::span<const float> y_edges, uint32_t page);

// Left edges of text columns among the given (position, item) pairs, ascending; a start
// is kept only when enough items sit near it.
std::vector<float> column_starts_from_items(std::span<const std::pair<size_t, const TextItem*>> pairs);

}  // namespace pagewright::tables

#pragma once
// Counts over the cell texts of a grid under construction. A cell is non-empty when it
// has at least one byte; nothing is trimmed here.

#include <cstddef>
#include <limits>

#include "tables/detected_table.h"

namespace pagewright::tables {

inline constexpr size_t kAllRows = std::numeric_limits<size_t>::max();

// Over rows [first_row, last_row), clamped to the grid.
size_t count_text_cells(const CellRows& cells, size_t first_row = 0, size_t last_row = kAllRows);
// Cells holding an ASCII digit.
size_t count_digit_cells(const CellRows& cells, size_t first_row = 0, size_t last_row = kAllRows);
size_t count_text_rows(const CellRows& cells);
// Columns j in [first, last) that some row fills; short rows simply do not count.
size_t count_content_columns(const CellRows& cells, size_t first, size_t last);

}  // namespace pagewright::tables

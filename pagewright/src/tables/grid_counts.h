#pragma once
// Counts over the cell texts of a grid under construction. A cell is non-empty when it
// has at least one byte, except where a count says it trims.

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

// The same counts with white space trimmed: a cell is non-empty when text is left.
size_t count_non_empty_rows(const CellRows& cells);
// `start` plus the non-blank cells.
size_t count_non_blank_cells(const CellRows& cells, size_t start = 0);
// Columns c < `columns` with at least two rows whose cell c is non-empty.
size_t count_filled_columns(const CellRows& cells, size_t columns);

}  // namespace pagewright::tables

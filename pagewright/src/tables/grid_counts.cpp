/*
 * Counts filled cells, rows and columns of a grid held as rows of cell strings, rows possibly of
 * different lengths. One templated helper applies a predicate to every cell of a clamped row
 * range; the other counts test either for any byte or, through unicode::is_blank, for text left
 * after white space.
 */
#include "tables/grid_counts.h"

#include <algorithm>

#include "unicode/chars.h"

namespace pagewright::tables {

namespace {

template <typename Pred>
size_t count_cells(const CellRows& cells, size_t first_row, size_t last_row, Pred pred) {
  // A first_row at or past the end gives zero.
  size_t end = std::min(last_row, cells.size());
  size_t count = 0;
  for (size_t r = first_row; r < end; ++r) {
    count += static_cast<size_t>(std::count_if(cells[r].begin(), cells[r].end(), pred));
  }
  return count;
}

}  // namespace

size_t count_text_cells(const CellRows& cells, size_t first_row, size_t last_row) {
  return count_cells(cells, first_row, last_row, [](const std::string& c) { return !c.empty(); });
}

size_t count_digit_cells(const CellRows& cells, size_t first_row, size_t last_row) {
  return count_cells(cells, first_row, last_row,
                     [](const std::string& c) { return c.find_first_of("0123456789") != std::string::npos; });
}

size_t count_text_rows(const CellRows& cells) {
  return static_cast<size_t>(std::count_if(cells.begin(), cells.end(), [](const auto& row) {
    return std::any_of(row.begin(), row.end(), [](const std::string& c) { return !c.empty(); });
  }));
}

size_t count_content_columns(const CellRows& cells, size_t first, size_t last) {
  size_t widest = 0;
  for (const auto& row : cells) widest = std::max(widest, row.size());
  size_t count = 0;
  // j stops at the widest row, so an oversized last costs nothing; a row too short to reach j
  // counts as unfilled there.
  for (size_t j = first; j < std::min(last, widest); ++j) {
    bool filled =
        std::any_of(cells.begin(), cells.end(), [j](const auto& row) { return row.size() > j && !row[j].empty(); });
    if (filled) ++count;
  }
  return count;
}

size_t count_non_empty_rows(const CellRows& cells) {
  return static_cast<size_t>(std::count_if(cells.begin(), cells.end(), [](const auto& row) {
    return std::any_of(row.begin(), row.end(), [](const std::string& c) { return !unicode::is_blank(c); });
  }));
}

size_t count_non_blank_cells(const CellRows& cells, size_t start) {
  // Always scans every row; start is only added to the result.
  return start + count_cells(cells, 0, kAllRows, [](const std::string& c) { return !unicode::is_blank(c); });
}

size_t count_filled_columns(const CellRows& cells, size_t columns) {
  size_t filled = 0;
  for (size_t c = 0; c < columns; ++c) {
    size_t rows = static_cast<size_t>(std::count_if(
        cells.begin(), cells.end(), [c](const auto& row) { return row.size() > c && !unicode::is_blank(row[c]); }));
    // A column filled in only one row does not count.
    if (rows >= 2) ++filled;
  }
  return filled;
}

}  // namespace pagewright::tables

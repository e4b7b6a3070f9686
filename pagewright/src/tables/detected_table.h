#pragma once
// The one record every table detector returns and the Markdown generation prints.

#include <cstddef>
#include <string>
#include <vector>

namespace pagewright::tables {

// Cell texts, top row first, each row left to right.
using CellRows = std::vector<std::vector<std::string>>;

struct DetectedTable {
  // One x per column, ascending; what x stands for (centre, edge) is the detector's.
  std::vector<float> column_positions;
  // One y per row, top row first (descending, y grows upward).
  std::vector<float> row_positions;
  // Cell texts, top row first, each row left to right; "" is an empty cell.
  CellRows cells;
  // Positions in the item list the building detector was handed; the caller keeps
  // these items out of the running text.
  std::vector<std::size_t> item_indices;
  // A table of contents or a back-of-book index rather than a grid.
  bool is_index = false;
  // The builder already joined the wrapped lines of each row and kept its section rows apart:
  // the formatter prints the rows as they are.
  bool rows_final = false;
};

// Builds the record and classifies its cells once with looks_like_index.
DetectedTable make_table(std::vector<float> column_positions, std::vector<float> row_positions, CellRows cells,
                         std::vector<std::size_t> item_indices);

}  // namespace pagewright::tables

#pragma once
// A grid of columns and rows from the edges of a cluster of drawn boxes, checked to be a
// table rather than a decorated text block and filled with the page's text; and the grid
// measures the rectangle-table builders share.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tables/detected_table.h"
#include "tables/rect_boxes.h"
#include "types/records.h"

namespace pagewright::tables {

enum class RectGridStatus {
  Table,
  // Too few rows hold text; the one refusal a caller may retry in strict mode.
  TooFewRows,
  Rejected,
};

struct RectGridOutcome {
  RectGridStatus status = RectGridStatus::Rejected;
  std::optional<DetectedTable> table;  // set for Table only
};

// Column edges come from the boxes not flagged as page background, row edges from every
// box. `background` holds one flag per box. Strict mode (the retry without page
// backgrounds) asks for half the rows filled, more content and no paragraph-long cell.
RectGridOutcome grid_from_rect_edges(std::span<const TextItem> items, std::span<const BoundingBox> rects, uint32_t page,
                                     const std::vector<bool>& background, bool strict);

// The row has a cell c that is not blank.
bool cell_filled(const std::vector<std::string>& row, size_t c);
// Midpoints of consecutive edges i, i+1 for i in lo..hi-1.
std::vector<float> cell_centres(std::span<const float> edges, size_t lo, size_t hi);
// The first (last) column in lo..hi-1 holding a non-blank cell in some row.
std::optional<size_t> first_content_column(size_t lo, size_t hi, const CellRows& rows);
std::optional<size_t> last_content_column(size_t lo, size_t hi, const CellRows& rows);
// The longest cell in UTF-8 bytes, untrimmed; none without cells.
std::optional<size_t> longest_cell_len(const CellRows& rows);
// Cells first..last (inclusive) of every row; every row holds more than `last` cells.
CellRows slice_rows_by_columns(const CellRows& rows, size_t first, size_t last);

// Joins the texts a tall box spans in one column into the topmost spanned cell and empties
// the others. Columns outer, boxes inner, so later boxes see earlier merges; boxes whose
// flag is set are ignored. x_edges ascending, y_edges descending.
void merge_row_spans(CellRows& cells, std::span<const float> x_edges, std::span<const float> y_edges,
                     std::span<const BoundingBox> rects, const std::vector<bool>& flags);

}  // namespace pagewright::tables

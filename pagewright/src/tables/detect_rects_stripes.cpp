// Tables drawn as full-width stripes, one long rectangle per row: rows from the stripes,
// columns from the text inside them; background panels, prose in a frame and outlines
// are refused.
#include <algorithm>
#include <cmath>

#include "tables/cell_assignment.h"
#include "tables/cell_text.h"
#include "tables/detect_rects_steps.h"
#include "tables/grid_counts.h"
#include "tables/rect_grid.h"
#include "tables/rect_items.h"
#include "tables/rule_segments.h"
#include "tables/table_log.h"
#include "unicode/chars.h"

namespace pagewright::tables {

namespace {

// Box edges within 6 of each other snap to one row edge.
constexpr float kEdgeTolerance = 6.0f;

// Counts the words that `for_each_word` reports.
size_t word_count(std::string_view text) {
  size_t n = 0;
  for_each_word(text, [&](std::string_view) { ++n; });
  return n;
}

// Most stripes share one width, over 200 units.
bool are_row_stripes(std::span<const BoundingBox> rects) {
  // Fewer than three boxes are never stripes.
  if (rects.size() < 3) return false;
  std::vector<float> widths;
  for (const BoundingBox& r : rects) widths.push_back(r.width);
  float median = median_of(std::move(widths));
  // The negated comparison also refuses a NaN median.
  if (!(median > 200.0f)) return false;
  size_t alike = static_cast<size_t>(std::count_if(
      rects.begin(), rects.end(), [&](const BoundingBox& r) { return std::fabs(r.width - median) <= 0.1f * median; }));
  // More than 75 % of boxes must be within 10 % of the median width. In the tests, 4 of 5 (0.8)
  // pass and 3 of 5 (0.6) fail.
  return static_cast<float>(alike) / static_cast<float>(rects.size()) > 0.75f;
}

}  // namespace

// For example, cells of 70 and 80 words give 3 × 80 ≥ 150, which is dominant. Three cells of 60
// plus one of 10 give 180 < 190, which is not.
bool has_dominant_prose_cell(const CellRows& cells) {
  size_t largest = 0, total = 0;
  for (const auto& row : cells) {
    for (const auto& cell : row) {
      size_t n = word_count(cell);
      largest = std::max(largest, n);
      total += n;
    }
  }
  return largest >= 60 && 3 * largest >= total;
}

bool is_outline_continuation_shape(const CellRows& cells) {
  // Applies only to grids of two columns with at least four rows, four of them with content.
  if (cells.size() < 4 || cells.front().size() != 2) return false;
  size_t filled_rows = count_non_empty_rows(cells);
  if (filled_rows < 4) return false;
  size_t c0 = 0, c1 = 0;
  for (const auto& row : cells) {
    if (cell_filled(row, 0)) ++c0;
    if (cell_filled(row, 1)) ++c1;
  }
  // The sparse column is the one with fewer filled cells; a tie makes column 0 sparse.
  size_t sparse = c0 > c1 ? 1 : 0;
  size_t dense = 1 - sparse;
  size_t smaller = std::min(c0, c1), larger = std::max(c0, c1);
  // The sparse column must be filled in under half of the content rows, and the dense column in at
  // least two thirds of them.
  if (!(2 * smaller < filled_rows) || !(3 * larger >= 2 * filled_rows)) return false;
  // Rows holding only the dense column continue the text above; they must make up at least half of
  // the content rows.
  size_t continuations = static_cast<size_t>(std::count_if(cells.begin(), cells.end(), [&](const auto& row) {
    return !cell_filled(row, sparse) && cell_filled(row, dense);
  }));
  if (2 * continuations < filled_rows) return false;
  // Half of the dense cells must hold over five words. Labels on rows 0 and 4 of 8, beside
  // seven-word cells, pass every test: 2 sparse, 8 dense, 6 continuations, 8 wordy.
  size_t wordy = static_cast<size_t>(std::count_if(
      cells.begin(), cells.end(), [&](const auto& row) { return row.size() > dense && word_count(row[dense]) > 5; }));
  return 2 * wordy >= larger;
}

std::optional<TextColumnGrid> text_column_grid(std::span<const TextItem> text, std::span<const BoundingBox> boxes,
                                               uint32_t page, std::string_view builder) {
  // Both the top and bottom of every box become candidate row edges.
  std::vector<float> ys;
  for (const BoundingBox& b : boxes) {
    ys.push_back(b.y);
    ys.push_back(b.y + b.height);
  }
  std::vector<float> row_edges = snap_positions(ys, kEdgeTolerance);
  // Fewer than four edges means fewer than three rows.
  if (row_edges.size() < 4) {
    table_debug(kRectsTarget, "  {} rejected: only {} y-edges", builder, row_edges.size());
    return std::nullopt;
  }
  // After the reversal the top edge comes first, so `front()` is the highest y and `back()` the
  // lowest, as the region query below expects.
  std::reverse(row_edges.begin(), row_edges.end());
  BoxExtent extent = extent_of(boxes);
  // Only items inside the boxes' joint horizontal extent and between the outer row edges shape the
  // columns.
  std::vector<ItemPair> region =
      item_pairs_in_box(text, page, extent.x_min, extent.x_max, row_edges.back(), row_edges.front());
  if (region.empty()) return std::nullopt;
  std::vector<float> positions = column_starts_from_items(region);
  if (positions.size() < 2) {
    table_debug(kRectsTarget, "  {} rejected: only {} columns from text clustering", builder, positions.size());
    return std::nullopt;
  }
  std::vector<float> column_edges = text_column_edges(region, positions);
  size_t rows = row_edges.size() - 1;
  size_t columns = column_edges.size() - 1;
  table_debug(kRectsTarget, "  {} grid: {}x{} ({} col edges, {} row edges)", builder, rows, columns,
              column_edges.size(), row_edges.size());

  // Cells are filled from the whole text list, not only from `region`.
  CellAssignment assigned = assign_items_to_cells(text, column_edges, row_edges, page);
  if (assigned.item_indices.empty()) {
    table_debug(kRectsTarget, "  {} rejected: no items assigned", builder);
    return std::nullopt;
  }
  size_t filled_rows = count_non_empty_rows(assigned.cells);
  if (filled_rows < 2) {
    table_debug(kRectsTarget, "  {} rejected: only {} non-empty rows", builder, filled_rows);
    return std::nullopt;
  }
  // Density is non-blank cells over all cells. Blank items still shape the columns but leave their
  // cells empty, which lowers density.
  float density = static_cast<float>(count_non_blank_cells(assigned.cells)) / static_cast<float>(rows * columns);
  if (density < 0.40f) {
    table_debug(kRectsTarget, "  {} rejected: content ratio {:.2f} < 0.40", builder, density);
    return std::nullopt;
  }
  return TextColumnGrid{std::move(row_edges), std::move(column_edges), std::move(assigned), filled_rows, density};
}

std::optional<DetectedTable> detect_row_stripe_table(std::span<const TextItem> items,
                                                     std::span<const BoundingBox> rects, uint32_t page) {
  if (!are_row_stripes(rects)) return std::nullopt;
  table_debug(kRectsTarget, "  trying row-stripe detection ({} rects)", rects.size());

  std::optional<TextColumnGrid> grid = text_column_grid(items, rects, page, "row-stripe");
  if (!grid) return std::nullopt;
  const std::vector<float>& row_edges = grid->row_edges;
  std::vector<float>& column_edges = grid->column_edges;
  CellRows& cells = grid->assigned.cells;
  const size_t filled_rows = grid->filled_rows;
  const size_t rows = row_edges.size() - 1;
  size_t columns = column_edges.size() - 1;
  // A longer cell is allowed in grids of three or more columns. Either limit matters only when
  // fewer than four rows hold content.
  size_t limit = columns >= 3 ? 2000 : 500;
  size_t longest = longest_cell_len(cells).value_or(0);
  if (longest > limit && filled_rows < 4) {
    table_debug(kRectsTarget, "  row-stripe rejected: max cell length {} > {} (layout background, {} rows)", longest,
                limit, filled_rows);
    return std::nullopt;
  }
  auto first = first_content_column(0, columns, cells);
  auto last = last_content_column(0, columns, cells);
  // Content in a single column, or none, is refused without a debug record.
  if (!first || !last || *last <= *first) return std::nullopt;
  for (size_t c = *first; c <= *last; ++c) {
    if (!first_content_column(c, c + 1, cells)) {
      table_debug(kRectsTarget, "  row-stripe rejected: interior column {} is empty", c);
      return std::nullopt;
    }
  }
  // Empty outer columns are cut. The edge slice keeps edges `*first` through `*last + 1`, one more
  // than the kept columns.
  if (*first > 0 || *last < columns - 1) {
    cells = slice_rows_by_columns(cells, *first, *last);
    column_edges = std::vector<float>(column_edges.begin() + static_cast<std::ptrdiff_t>(*first),
                                      column_edges.begin() + static_cast<std::ptrdiff_t>(*last + 2));
    columns = column_edges.size() - 1;
  }
  // The shape checks run on the trimmed cells.
  if (is_outline_continuation_shape(cells)) {
    table_debug(kRectsTarget, "  row-stripe rejected: sparse outline/prose continuation shape");
    return std::nullopt;
  }
  if (has_dominant_prose_cell(cells)) {
    table_debug(kRectsTarget, "  row-stripe rejected: dominant prose cell (chart/figure region over body text)");
    return std::nullopt;
  }
  table_debug(kRectsTarget, "  row-stripe table accepted: {}x{}, {:.0f}% density", rows, columns,
              100.0f * grid->density);
  return make_table(cell_centres(column_edges, 0, columns), cell_centres(row_edges, 0, rows), std::move(cells),
                    std::move(grid->assigned.item_indices));
}

}  // namespace pagewright::tables

/*
 * Builds a table from the sides of a page's drawn boxes. It snaps non-background box sides into
 * column edges and all box sides into row edges. The grid is rejected when it is too small, too
 * wide, too thinly covered by boxes or too empty of text. Otherwise text is assigned to cells, and
 * the text of rows spanned by one tall box is joined. Empty outer columns are then trimmed. Column
 * edges run ascending and row edges descending. The bisecting helpers rely on the numbers between
 * leading and trailing NaNs keeping that order and fall back to full scans otherwise. strict
 * raises the row, content and cell-length thresholds.
 */
#include "tables/rect_grid.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "tables/cell_assignment.h"
#include "tables/grid_counts.h"
#include "tables/rule_segments.h"
#include "tables/table_log.h"
#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::tables {

namespace {

constexpr float kSnapTolerance = 6.0f;
// A box still reaches an edge when it falls short of it by up to 6 units.
constexpr float kReach = 6.0f;
constexpr size_t kMaxColumns = 25;
// Text of rows spanned by one box is joined only on grids of at most 10 columns.
constexpr size_t kMergeColumnsBelow = 11;
constexpr size_t kMaxStrictCellBytes = 200;

// The edges i in [lo, hi) that are numbers. Sorted under the total order, NaNs gather at
// the ends and the numbers between them run monotone; `monotone` is false otherwise.
struct NumericRun {
  size_t lo = 0;
  size_t hi = 0;
  bool monotone = false;
};

// Leading and trailing NaNs are trimmed from the range, and any NaN or order break left inside
// clears monotone. Ascending [NaN, 1, 3, 2] gives lo 1, hi 4 and monotone false, since 2 < 3.
NumericRun numeric_run(std::span<const float> edges, bool ascending) {
  NumericRun run{0, edges.size(), true};
  while (run.lo < run.hi && std::isnan(edges[run.lo])) ++run.lo;
  while (run.hi > run.lo && std::isnan(edges[run.hi - 1])) --run.hi;
  for (size_t i = run.lo; i < run.hi; ++i) {
    if (std::isnan(edges[i]) || (i > run.lo && (ascending ? edges[i] < edges[i - 1] : edges[i] > edges[i - 1]))) {
      run.monotone = false;
    }
  }
  return run;
}

// The first i in [lo, hi) where `pred` holds; pred is false and then true along the range.
template <typename Pred>
size_t first_where(size_t lo, size_t hi, Pred pred) {
  // Returns hi when pred holds nowhere.
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (pred(mid)) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

struct IndexRange {
  size_t first;
  size_t last;  // exclusive
};

// Columns c whose edges both are numbers and that the box spans, less 6 on either side:
// x <= x_edges[c] + 6 holds from some column on, x + width >= x_edges[c+1] - 6 up to some
// column, so two bisections give exactly the columns a scan would.
IndexRange spanned_columns(const BoundingBox& r, std::span<const float> x_edges, const NumericRun& run) {
  // Fewer than two numeric edges leave no column with both edges numeric.
  if (run.hi - run.lo < 2) return {0, 0};
  size_t lo = run.lo, hi = run.hi - 1;
  // For edges 0, 100, 200, 300 and a box over 95..205, column 1 is the first with 95 <= edge + 6.
  // Column 2 is the first failing 205 >= 294, so only column 1 is spanned.
  size_t first = first_where(lo, hi, [&](size_t c) { return r.x <= x_edges[c] + kReach; });
  size_t last = first_where(first, hi, [&](size_t c) { return !(r.x + r.width >= x_edges[c + 1] - kReach); });
  return {first, last};
}

// Rows r the box reaches into (y_edges descending): y + height >= y_edges[r+1] - 6 holds
// from some row on, y <= y_edges[r] + 6 up to some row.
IndexRange reached_rows(const BoundingBox& r, std::span<const float> y_edges, const NumericRun& run) {
  if (run.hi - run.lo < 2) return {0, 0};
  size_t lo = run.lo, hi = run.hi - 1;
  // Row k lies between y_edges[k] above and y_edges[k+1] below; both predicates are the vertical
  // half of fills_cell.
  size_t first = first_where(lo, hi, [&](size_t k) { return r.y + r.height >= y_edges[k + 1] - kReach; });
  size_t last = first_where(first, hi, [&](size_t k) { return !(r.y <= y_edges[k] + kReach); });
  return {first, last};
}

// Any NaN in the box or edges makes a comparison fail, so the cell is not filled.
bool fills_cell(const BoundingBox& r, std::span<const float> xe, std::span<const float> ye, size_t row, size_t col) {
  return r.x <= xe[col] + kReach && r.x + r.width >= xe[col + 1] - kReach && r.y <= ye[row] + kReach &&
         r.y + r.height >= ye[row + 1] - kReach;
}

// Cells that some box fills. Each box marks its block of cells in a difference grid, so the
// count costs boxes x log(edges) + rows x columns.
size_t count_filled_cells(std::span<const BoundingBox> rects, std::span<const float> xe, std::span<const float> ye) {
  // Callers pass at least two edges per axis; fewer would wrap rows or columns.
  size_t rows = ye.size() - 1, columns = xe.size() - 1;
  NumericRun xrun = numeric_run(xe, true), yrun = numeric_run(ye, false);
  // Unordered edges would mislead the bisections, so every cell is tested against every box.
  if (!xrun.monotone || !yrun.monotone) {
    size_t filled = 0;
    for (size_t r = 0; r < rows; ++r) {
      for (size_t c = 0; c < columns; ++c) {
        auto fills = [&](const BoundingBox& b) { return fills_cell(b, xe, ye, r, c); };
        if (std::any_of(rects.begin(), rects.end(), fills)) ++filled;
      }
    }
    return filled;
  }
  // The extra row and column take the marks at rs.last and cs.last, which can equal rows and
  // columns.
  std::vector<int64_t> marks((rows + 1) * (columns + 1), 0);
  auto at = [&](size_t r, size_t c) -> int64_t& { return marks[r * (columns + 1) + c]; };
  for (const BoundingBox& b : rects) {
    IndexRange cs = spanned_columns(b, xe, xrun);
    IndexRange rs = reached_rows(b, ye, yrun);
    if (cs.first >= cs.last || rs.first >= rs.last) continue;
    // After prefix sums the four corner marks add 1 inside the block [rs.first, rs.last) x
    // [cs.first, cs.last). A box over rows 1..2 and column 0 marks +1 at (1,0) and (3,1), and -1
    // at (1,1) and (3,0).
    ++at(rs.first, cs.first);
    --at(rs.first, cs.last);
    --at(rs.last, cs.first);
    ++at(rs.last, cs.last);
  }
  size_t filled = 0;
  for (size_t r = 0; r < rows; ++r) {
    for (size_t c = 0; c < columns; ++c) {
      // Each cell adds the sums above and to the left and removes their overlap, leaving how many
      // boxes cover it.
      if (r > 0) at(r, c) += at(r - 1, c);
      if (c > 0) at(r, c) += at(r, c - 1);
      if (r > 0 && c > 0) at(r, c) -= at(r - 1, c - 1);
      if (at(r, c) > 0) ++filled;
    }
  }
  return filled;
}

// Rows past the end of cells are ignored, blank cells are skipped and the rest are joined by
// single spaces.
std::string join_trimmed(const CellRows& cells, size_t column, size_t first, size_t last) {
  std::string joined;
  for (size_t r = first; r <= last && r < cells.size(); ++r) {
    std::string_view t = unicode::trim(cells[r][column]);
    if (t.empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += t;
  }
  return joined;
}

RectGridOutcome rejected(RectGridStatus status = RectGridStatus::Rejected) { return {status, std::nullopt}; }

}  // namespace

// A row shorter than c + 1 counts as empty there.
bool cell_filled(const std::vector<std::string>& row, size_t c) { return row.size() > c && !unicode::is_blank(row[c]); }

// Midpoints of edges i and i + 1 for i in lo..hi-1, so edges needs at least hi + 1 entries.
std::vector<float> cell_centres(std::span<const float> edges, size_t lo, size_t hi) {
  std::vector<float> out;
  for (size_t i = lo; i < hi; ++i) out.push_back((edges[i] + edges[i + 1]) * 0.5f);
  return out;
}

std::optional<size_t> first_content_column(size_t lo, size_t hi, const CellRows& rows) {
  for (size_t c = lo; c < hi; ++c) {
    if (std::any_of(rows.begin(), rows.end(), [c](const auto& row) { return cell_filled(row, c); })) return c;
  }
  return std::nullopt;
}

std::optional<size_t> last_content_column(size_t lo, size_t hi, const CellRows& rows) {
  // Scans down from hi - 1, so the first hit is the rightmost content column.
  for (size_t c = hi; c > lo; --c) {
    if (std::any_of(rows.begin(), rows.end(), [c](const auto& row) { return cell_filled(row, c - 1); })) return c - 1;
  }
  return std::nullopt;
}

// Length in bytes; nullopt only when there are no cells at all.
std::optional<size_t> longest_cell_len(const CellRows& rows) {
  std::optional<size_t> longest;
  for (const auto& row : rows) {
    for (const auto& cell : row) longest = std::max(longest.value_or(0), cell.size());
  }
  return longest;
}

// Keeps columns first..last inclusive; each row needs at least last + 1 cells.
CellRows slice_rows_by_columns(const CellRows& rows, size_t first, size_t last) {
  CellRows out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    out.emplace_back(row.begin() + static_cast<std::ptrdiff_t>(first),
                     row.begin() + static_cast<std::ptrdiff_t>(last + 1));
  }
  return out;
}

void merge_row_spans(CellRows& cells, std::span<const float> x_edges, std::span<const float> y_edges,
                     std::span<const BoundingBox> rects, const std::vector<bool>& flags) {
  if (y_edges.size() < 2 || x_edges.size() < 2) return;
  // Rows beyond the assigned cells are left alone.
  size_t rows = std::min(y_edges.size() - 1, cells.size());
  size_t columns = x_edges.size() - 1;
  // Rows whose edges both are numbers; a row next to a NaN edge overlaps nothing.
  NumericRun yrun = numeric_run(y_edges, false);
  // row_hi stops at the last row whose lower edge is a number; with no numbers the range is empty.
  size_t row_lo = yrun.lo, row_hi = std::min(rows, yrun.hi > yrun.lo ? yrun.hi - 1 : yrun.lo);
  auto overlap = [&](const BoundingBox& b, size_t r) {
    return std::min(y_edges[r], b.y + b.height) - std::max(y_edges[r + 1], b.y);
  };
  for (size_t c = 0; c < columns; ++c) {
    for (size_t k = 0; k < rects.size(); ++k) {
      const BoundingBox& b = rects[k];
      // Background boxes and boxes with a NaN bottom or top join nothing.
      if (flags[k] || std::isnan(b.y) || std::isnan(b.y + b.height)) continue;
      // Only a box spanning the whole column to within kReach merges its cells.
      if (!(b.x <= x_edges[c] + kReach && b.x + b.width >= x_edges[c + 1] - kReach)) continue;
      // A row overlaps by more than 6 only when y_edges[r+1] < top and y_edges[r] > y; with
      // ordered edges those rows form one block that two bisections find, and the first and
      // last spanned rows lie at its ends.
      size_t lo = 0, hi = rows;
      if (yrun.monotone) {
        // lo is the first row whose lower edge lies below the box's top; hi is the first row whose
        // upper edge is at or below the box's bottom.
        lo = first_where(row_lo, row_hi, [&](size_t r) { return y_edges[r + 1] < b.y + b.height; });
        hi = first_where(lo, row_hi, [&](size_t r) { return !(y_edges[r] > b.y); });
      }
      size_t first = lo;
      while (first < hi && !(overlap(b, first) > kReach)) ++first;
      if (first >= hi) continue;
      size_t last = hi - 1;
      while (last > first && !(overlap(b, last) > kReach)) --last;
      // A box reaching into only one row changes nothing.
      if (last <= first) continue;
      std::string joined = join_trimmed(cells, c, first, last);
      // The joined text goes to the top row and the rows below are emptied, so the span counts as
      // one cell.
      cells[first][c] = std::move(joined);
      for (size_t r = first + 1; r <= last; ++r) cells[r][c].clear();
    }
  }
}

RectGridOutcome grid_from_rect_edges(std::span<const TextItem> items, std::span<const BoundingBox> rects, uint32_t page,
                                     const std::vector<bool>& background, bool strict) {
  std::vector<float> x_candidates, y_candidates;
  // Background boxes give no column edges but still give row edges.
  for (size_t i = 0; i < rects.size(); ++i) {
    const BoundingBox& r = rects[i];
    if (!background[i]) {
      x_candidates.push_back(r.x);
      x_candidates.push_back(r.x + r.width);
    }
    y_candidates.push_back(r.y);
    y_candidates.push_back(r.y + r.height);
  }
  std::vector<float> x_edges = snap_positions(x_candidates, kSnapTolerance);
  std::vector<float> y_edges = snap_positions(y_candidates, kSnapTolerance);
  size_t rows = y_edges.empty() ? 0 : y_edges.size() - 1;
  size_t columns = x_edges.empty() ? 0 : x_edges.size() - 1;
  table_debug(kRectsTarget, "  edges: {} x, {} y \u2014 grid {}x{}", x_edges.size(), y_edges.size(), rows, columns);
  // At least 2 columns and 3 rows are required.
  if (x_edges.size() < 3 || y_edges.size() < 4) {
    table_debug(kRectsTarget, "  rejected: {} x-edges, {} y-edges (need >=3, >=4)", x_edges.size(), y_edges.size());
    return rejected();
  }
  // snap_positions sorts ascending under the total order; rows run top first.
  std::reverse(y_edges.begin(), y_edges.end());
  if (columns > kMaxColumns) {
    table_debug(kRectsTarget, "  rejected: {} columns > 25", columns);
    return rejected();
  }

  // Coverage counts every box, background ones included.
  auto filled = static_cast<uint32_t>(count_filled_cells(rects, x_edges, y_edges));
  size_t cell_count = rows * columns;
  // cell_count is at least 6 here. A 4 x 3 grid with 3 covered cells gives 0.25 and is rejected.
  float fill = static_cast<float>(filled) / static_cast<float>(cell_count);
  table_debug(kRectsTarget, "  grid: {}x{} = {} cells, {} filled, ratio={:.2f}", rows, columns, cell_count, filled,
              fill);
  if (fill < 0.30f) {
    table_debug(kRectsTarget, "  rejected: fill ratio {:.2f} < 0.30", fill);
    return rejected();
  }

  CellAssignment assigned = assign_items_to_cells(items, x_edges, y_edges, page);
  CellRows& cells = assigned.cells;
  // Text is joined before the row and content checks, so a merged span counts as one filled cell.
  if (columns < kMergeColumnsBelow) merge_row_spans(cells, x_edges, y_edges, rects, background);
  std::vector<float> column_centres = cell_centres(x_edges, 0, columns);
  std::vector<float> row_centres = cell_centres(y_edges, 0, rows);
  if (assigned.item_indices.empty()) {
    table_debug(kRectsTarget, "  rejected: no text items assigned to grid");
    return rejected();
  }

  // Strict grids need half their rows, rounded down, to hold text, e.g. 3 of 7; otherwise 2 rows
  // suffice.
  size_t need = strict ? rows / 2 : 2;
  size_t filled_rows = count_non_empty_rows(cells);
  if (filled_rows < need) {
    table_debug(kRectsTarget, "  rejected: only {} non-empty rows (need {})", filled_rows, need);
    return rejected(RectGridStatus::TooFewRows);
  }
  size_t non_empty = count_non_blank_cells(cells);
  float ratio = static_cast<float>(non_empty) / static_cast<float>(cell_count);
  float minimum = strict ? 0.40f : 0.25f;
  if (ratio < minimum) {
    table_debug(kRectsTarget, "  rejected: content ratio {:.2f} < {:.2f} ({} non-empty / {} total)", ratio, minimum,
                non_empty, cell_count);
    return rejected();
  }
  if (strict) {
    size_t longest = longest_cell_len(cells).value_or(0);
    if (longest > kMaxStrictCellBytes) {
      table_debug(kRectsTarget, "  rejected: max cell length {} > 200 (likely paragraph text)", longest);
      return rejected();
    }
  }

  auto first = first_content_column(0, columns, cells);
  auto last = last_content_column(0, columns, cells);
  // Fewer than two content columns is no table.
  if (!first || !last || *last <= *first) {
    table_debug(kRectsTarget, "  rejected: no content columns");
    return rejected();
  }
  // Any empty column between the outer content columns rejects the grid.
  for (size_t c = *first; c <= *last; ++c) {
    if (!first_content_column(c, c + 1, cells)) {
      table_debug(kRectsTarget, "  rejected: interior column {} is completely empty", c);
      return rejected();
    }
  }
  // Only the column centres and cells are cut to the content columns; the row centres stay.
  if (*first > 0 || *last < columns - 1) {
    column_centres = cell_centres(x_edges, *first, *last + 1);
    cells = slice_rows_by_columns(cells, *first, *last);
    table_debug(kRectsTarget, "  trimmed {} empty outer columns ({}..={})", columns - (*last - *first + 1), *first,
                *last);
  }
  return {RectGridStatus::Table, make_table(std::move(column_centres), std::move(row_centres), std::move(cells),
                                            std::move(assigned.item_indices))};
}

}  // namespace pagewright::tables

/*
 * Reads one page as a single grid when layout column detection finds at least four columns. A
 * header row may first split a column in two. Each item is then given to the one column it
 * overlaps, and line positions from all columns are merged into 3 to 40 rows. Each item's text is
 * appended to the cell of its row and column. Rows holding only a footnote marker are folded into
 * a neighbour, and the grid must then pass fill, cell-length and column-dominance checks and the
 * content tests for prose, pseudo-code and numbered formulas. Column left edges, row positions,
 * cells and the placed items' positions in `items` are handed to make_table.
 */
#include "tables/column_tables.h"

#include "tables/content_tests.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "layout/columns.h"
#include "layout/line_grouping.h"
#include "layout/single_column.h"
#include "tables/index_shape.h"
#include "tables/item_pair.h"
#include "tables/table_log.h"
#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::tables {

namespace {

using layout::ColumnRange;

// Pages with fewer layout columns than this are not tried.
constexpr size_t kMinColumns = 4;
// Items within this vertical distance count as one header row, both when listing distinct y values
// and when gathering a row's items.
constexpr float kHeaderRowReach = 3.0f;
// Only the first five distinct y values, highest first, are tried as header rows.
constexpr size_t kHeaderRowsTried = 5;
// A line or item within this distance of a row position belongs to that row, so kept row positions
// are always at least this far apart.
constexpr float kRowReach = 5.0f;
constexpr size_t kMinRows = 3;
// A page that produces more distinct row positions than this is rejected.
constexpr size_t kMaxRows = 40;
constexpr float kMarkerReach = 10.0f;

// Width of the overlap between the item's span [x, x+width] and the range, clamped at zero; e.g.
// x=10, width 20 against range 25..50 gives min(50,30) - max(25,10) = 5.
float overlap(const TextItem& item, const ColumnRange& range) {
  return std::fmax(0.0f, std::fmin(range.x_max, item.x + item.width) - std::fmax(range.x_min, item.x));
}

// The one range the item overlaps (or the first range when it overlaps none); npos when it
// overlaps several.
size_t single_column(const TextItem& item, const std::vector<ColumnRange>& ranges) {
  // `positive` counts ranges with nonzero overlap. `best` starts from -1, so an item touching no
  // range still picks range 0: the first zero beats -1 and later zeros do not replace it.
  size_t positive = 0;
  size_t best = 0;
  float best_overlap = -1.0f;
  for (size_t r = 0; r < ranges.size(); ++r) {
    float o = overlap(item, ranges[r]);
    if (o > 0) ++positive;
    if (o > best_overlap) {
      best_overlap = o;
      best = r;
    }
  }
  // The all-ones value is the "several columns" sentinel, which callers reject by comparing it
  // with ranges.size().
  return positive > 1 ? static_cast<size_t>(-1) : best;
}

// Splits a layout column that a header row fills with two headings or more.
void refine_columns(std::vector<ColumnRange>& ranges, const std::vector<const TextItem*>& page_items) {
  std::vector<float> ys;
  for (const TextItem* item : page_items) ys.push_back(item->y);
  // Highest y first. A value within 3 of the last kept value is dropped, so `distinct` holds one y
  // per candidate row.
  std::stable_sort(ys.begin(), ys.end(), total_greater);
  std::vector<float> distinct;
  for (float y : ys) {
    if (distinct.empty() || !(std::fabs(y - distinct.back()) < kHeaderRowReach)) distinct.push_back(y);
  }
  for (size_t v = 0; v < distinct.size() && v < kHeaderRowsTried; ++v) {
    float y = distinct[v];
    std::vector<const TextItem*> row;
    for (const TextItem* item : page_items) {
      if (std::fabs(item->y - y) < kHeaderRowReach) row.push_back(item);
    }
    // A row with fewer items than there are columns is not tried as a header row.
    if (row.size() < ranges.size()) continue;
    std::vector<ColumnRange> refined;
    bool split = false;
    for (const ColumnRange& range : ranges) {
      std::vector<const TextItem*> heads;
      for (const TextItem* item : row) {
        // Headings belong to a range by their left edge only, half-open [x_min, x_max).
        if (range.x_min <= item->x && item->x < range.x_max) heads.push_back(item);
      }
      if (heads.size() < 2) {
        refined.push_back(range);
        continue;
      }
      std::vector<float> xs;
      for (const TextItem* item : heads) xs.push_back(item->x);
      std::stable_sort(xs.begin(), xs.end(), total_less);
      // The leftmost heading is looked up in the whole row by exact x, so the first item with that
      // x supplies the width.
      const TextItem* first = *std::find_if(row.begin(), row.end(), [&](const TextItem* i) { return i->x == xs[0]; });
      // The split point is the middle of the gap between the first heading's right edge and the
      // second heading's left edge; e.g. x=100, width 30, next x=150 gives (100+30+150)/2 = 140.
      // Any third heading is ignored.
      float at = (xs[0] + first->width + xs[1]) * 0.5f;
      refined.push_back({range.x_min, at});
      refined.push_back({at, range.x_max});
      split = true;
    }
    if (!split) continue;
    table_debug(kTablesTarget, "column refinement: {} -> {} columns from header row at y={:.1f}", ranges.size(),
                refined.size(), y);
    // The first tried row that splits any column decides; later rows are never looked at.
    ranges = std::move(refined);
    return;
  }
}

bool is_marker_char(char32_t c) {
  return c == '*' || c == '#' || c == 'O' || c == 'o' || c == U'\u00B0' || c == U'\u00BA' || c == U'\u2020' ||
         c == U'\u2021';
}

// The column of a row's only non-empty cell when that cell is a footnote marker («*», «†»).
std::optional<size_t> marker_column(const std::vector<std::string>& row) {
  std::optional<size_t> column;
  for (size_t c = 0; c < row.size(); ++c) {
    if (unicode::is_blank(row[c])) continue;
    if (column) return std::nullopt;
    column = c;
  }
  if (!column) return std::nullopt;
  // After trimming, the cell must hold one or two marker code points, so «**» or «*†» pass and
  // «***» does not.
  std::u32string chars = unicode::to_u32(unicode::trim(row[*column]));
  if (chars.empty() || chars.size() > 2 || !std::all_of(chars.begin(), chars.end(), is_marker_char))
    return std::nullopt;
  return column;
}

// Folds rows that hold only a footnote marker into the nearest row within 10.
void fold_marker_rows(CellRows& cells, std::vector<float>& rows) {
  // `i` advances only past rows that stay. After an erase the same index names the next row, so
  // consecutive marker rows are each checked.
  size_t i = 0;
  while (i < cells.size()) {
    std::optional<size_t> column = marker_column(cells[i]);
    if (!column) {
      ++i;
      continue;
    }
    std::optional<float> above, below;
    if (i > 0) above = std::fabs(rows[i - 1] - rows[i]);
    if (i + 1 < cells.size()) below = std::fabs(rows[i] - rows[i + 1]);
    bool take_above = above && *above <= kMarkerReach;
    // Above wins ties: below is taken only when it is within 10 and strictly nearer than an
    // accepted above. E.g. gaps of 6 and 6 fold upward, while gaps of 8 above and 4 below fold
    // downward.
    bool take_below = below && *below <= kMarkerReach && (!take_above || *below < *above);
    if (!take_above && !take_below) {
      ++i;
      continue;
    }
    size_t target = take_below ? i + 1 : i - 1;
    std::string marker(unicode::trim(cells[i][*column]));
    std::string& cell = cells[target][*column];
    // The marker is appended to the target cell in the same column without a space, or fills the
    // cell when it is blank.
    cell = unicode::is_blank(cell) ? marker : cell + marker;
    // `cells` and `rows` are erased together so that each index keeps naming the same row in both.
    cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(i));
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

bool accepted(const CellRows& cells, size_t columns) {
  size_t rows = cells.size();
  std::vector<std::string_view> texts;
  size_t multi = 0;
  std::vector<size_t> per_column(columns, 0);
  for (const auto& row : cells) {
    size_t filled = 0;
    for (size_t c = 0; c < row.size(); ++c) {
      std::string_view t = unicode::trim(row[c]);
      if (t.empty()) continue;
      texts.push_back(t);
      ++filled;
      ++per_column[c];
    }
    if (filled >= 2) ++multi;
  }
  size_t n = texts.size();
  // At least 15% of all grid cells must be non-empty; e.g. a 10 by 5 grid with 7 filled cells
  // gives 0.14 and fails, while 8 filled cells pass.
  if (static_cast<float>(n) / static_cast<float>(rows * columns) < 0.15f) return false;
  // At least half the rows need two or more non-empty cells.
  if (multi * 2 < rows) return false;
  size_t bytes = 0;
  size_t very_long = 0;
  size_t sentences = 0;
  for (auto t : texts) {
    bytes += t.size();
    if (t.size() > 80) ++very_long;
    // A sentence here is a cell of 21 bytes or more ending in one of . ! ? :
    if (t.size() >= 21 && std::string_view(".!?:").find(t.back()) != std::string_view::npos) ++sentences;
  }
  float nf = static_cast<float>(n);
  // An average cell longer than 40 bytes, or more than a tenth of cells over 80 bytes, reads as
  // prose.
  if (static_cast<float>(bytes) / nf > 40.0f || static_cast<float>(very_long) / nf > 0.1f) return false;
  if (static_cast<float>(sentences) / nf > 0.15f) return false;
  // No single column may hold more than 60% of the non-empty cells.
  size_t dominant = *std::max_element(per_column.begin(), per_column.end());
  return !(static_cast<float>(dominant) / nf > 0.6f);
}

}  // namespace

std::optional<DetectedTable> detect_column_tables(std::span<const TextItem> items, uint32_t page) {
  // Positions in `items` of the page's items that have a finite position.
  std::vector<size_t> on_page;
  // `on_page` and `page_items` grow in step, so index k in `page_items` maps back to on_page[k].
  std::vector<const TextItem*> page_items;
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].page == page && has_finite_position(items[i])) {
      on_page.push_back(i);
      page_items.push_back(&items[i]);
    }
  }
  std::vector<ColumnRange> ranges = layout::detect_columns(layout::ItemRefs(page_items), page, false);
  if (ranges.size() < kMinColumns) return std::nullopt;
  // Refinement runs before items are assigned, so split columns gather their own items.
  refine_columns(ranges, page_items);

  std::vector<std::vector<TextItem>> column_items(ranges.size());
  for (const TextItem* item : page_items) {
    size_t c = single_column(*item, ranges);
    // Items spanning several columns take no part in line grouping.
    if (c < ranges.size()) column_items[c].push_back(*item);
  }
  const std::map<uint32_t, float> no_space_factors;
  std::vector<std::vector<TextLine>> lines;
  lines.reserve(ranges.size());
  for (auto& column : column_items) {
    lines.push_back(layout::group_lines_without_furniture(std::move(column), no_space_factors, {}));
  }
  if (layout::is_newspaper_layout(lines, ranges)) return std::nullopt;

  std::vector<float> rows;
  for (const auto& column : lines) {
    for (const TextLine& line : column) {
      // A line whose y lies within 5 of any gathered row adds nothing. Rows are therefore taken
      // column by column, and the count is checked as it grows so that a crowded page stops early.
      bool near = std::any_of(rows.begin(), rows.end(), [&](float r) { return std::fabs(r - line.y) < kRowReach; });
      if (near) continue;
      rows.push_back(line.y);
      if (rows.size() > kMaxRows) return std::nullopt;
    }
  }
  if (rows.size() < kMinRows) return std::nullopt;
  // Highest y first; this order is the row index order used for cells.
  std::stable_sort(rows.begin(), rows.end(), total_greater);

  CellRows cells(rows.size(), std::vector<std::string>(ranges.size()));
  std::vector<size_t> placed;
  for (size_t k = 0; k < page_items.size(); ++k) {
    const TextItem& item = *page_items[k];
    size_t column = single_column(item, ranges);
    // Items overlapping several columns are skipped. So is an item overlapping none, which
    // single_column maps to column 0 with zero overlap.
    if (column >= ranges.size() || !(overlap(item, ranges[column]) > 0)) continue;
    // The first matching row in sorted order wins. E.g. with rows at 100 and 94, an item at 97
    // goes to 100.
    auto row = std::find_if(rows.begin(), rows.end(), [&](float r) { return std::fabs(r - item.y) < kRowReach; });
    if (row == rows.end()) continue;
    std::string& cell = cells[static_cast<size_t>(row - rows.begin())][column];
    // Several items in one cell join with one space, in page_items order.
    if (!cell.empty()) cell += ' ';
    cell += item.text;
    // The item's position in the caller's span, not in page_items.
    placed.push_back(on_page[k]);
  }

  fold_marker_rows(cells, rows);
  if (!accepted(cells, ranges.size())) return std::nullopt;
  // Words of running text that line up in columns, an algorithm's lines, displayed formulas.
  if (is_running_prose(cells) || is_pseudo_code_listing(cells)) {
    table_debug(kTablesTarget, "column-based table rejected: running text or a listing");
    return std::nullopt;
  }
  if (is_numbered_formulas(cells)) {
    table_debug(kTablesTarget, "column-based table rejected: displayed formulas with their numbers");
    return std::nullopt;
  }

  // Filled and multi-cell counts are taken again after folding, for the debug line only.
  size_t filled = 0;
  size_t multi = 0;
  for (const auto& row : cells) {
    size_t in_row = static_cast<size_t>(
        std::count_if(row.begin(), row.end(), [](const std::string& c) { return !unicode::is_blank(c); }));
    filled += in_row;
    if (in_row >= 2) ++multi;
  }
  float fill = static_cast<float>(filled) / static_cast<float>(cells.size() * ranges.size());
  table_debug(kTablesTarget, "column-based table: {} cols x {} rows, fill={:.0f}%, multi_col_rows={}", ranges.size(),
              cells.size(), fill * 100.0f, multi);
  std::vector<float> lefts;
  // Each column is represented by its left edge.
  for (const ColumnRange& range : ranges) lefts.push_back(range.x_min);
  return make_table(std::move(lefts), std::move(rows), std::move(cells), std::move(placed));
}

}  // namespace pagewright::tables

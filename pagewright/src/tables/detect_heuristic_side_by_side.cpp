// Two tables set side by side on one band of lines (two captions, one gutter) share their rows,
// so the aligned detector reads them as one grid. The second table repeats the first one's key
// column (the same row labels, the same heading): that column starts a table of its own.
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "tables/content_tests.h"
#include "tables/detect_heuristic.h"
#include "tables/grid.h"
#include "tables/heuristic_steps.h"
#include "tables/table_log.h"
#include "unicode/chars.h"

namespace pagewright::tables {

namespace {

bool is_label(std::string_view cell) {
  std::string_view t = unicode::trim(cell);
  return !t.empty() && !is_figure_cell(t);
}

size_t nearest_row(std::span<const float> rows, float y) {
  size_t best = 0;
  for (size_t r = 1; r < rows.size(); ++r) {
    if (std::fabs(rows[r] - y) < std::fabs(rows[best] - y)) best = r;
  }
  return best;
}

// The narrowest whitespace, over the rows, between the items of column c - 1 and those of
// column c; negative when an item reaches across, infinite when no row fills both.
std::vector<float> narrowest_gaps(const DetectedTable& table, std::span<const ItemPair> members) {
  const size_t rows = table.row_positions.size(), columns = table.column_positions.size();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  std::vector<std::vector<float>> left(rows, std::vector<float>(columns, kInf));
  std::vector<std::vector<float>> right(rows, std::vector<float>(columns, -kInf));
  for (const auto& [index, item] : members) {
    const size_t r = nearest_row(table.row_positions, item->y);
    const size_t c = nearest_column(table.column_positions, item->x);
    left[r][c] = std::fmin(left[r][c], item->x);
    right[r][c] = std::fmax(right[r][c], item->x + item->width);
  }
  std::vector<float> gaps(columns, kInf);
  for (size_t c = 1; c < columns; ++c) {
    for (size_t r = 0; r < rows; ++r) {
      if (std::isfinite(left[r][c]) && std::isfinite(right[r][c - 1]))
        gaps[c] = std::fmin(gaps[c], left[r][c] - right[r][c - 1]);
    }
  }
  return gaps;
}

// Column c repeats the key column: in three quarters of the rows of figures (three at least)
// columns 0 and c hold labels and column c - 1 a figure, and half of column c's texts or more
// are texts of column 0.
bool repeats_key_column(const CellRows& cells, size_t c) {
  size_t figure_rows = 0, keyed = 0;
  std::set<std::string_view> first, repeated;
  for (const auto& row : cells) {
    if (row.size() <= c) return false;
    if (!unicode::trim(row[0]).empty()) first.insert(unicode::trim(row[0]));
    if (!unicode::trim(row[c]).empty()) repeated.insert(unicode::trim(row[c]));
    if (std::none_of(row.begin(), row.end(), [](const std::string& cell) { return is_figure_cell(cell); })) continue;
    ++figure_rows;
    if (is_label(row[0]) && is_label(row[c]) && is_figure_cell(row[c - 1])) ++keyed;
  }
  if (figure_rows < 3 || 4 * keyed < 3 * figure_rows) return false;
  const size_t shared = static_cast<size_t>(
      std::count_if(repeated.begin(), repeated.end(), [&](std::string_view t) { return first.contains(t); }));
  return 2 * shared >= repeated.size();
}

}  // namespace

std::optional<size_t> side_by_side_column(const DetectedTable& table, std::span<const ItemPair> members) {
  const size_t columns = table.column_positions.size();
  if (columns < 4 || table.cells.size() != table.row_positions.size()) return std::nullopt;
  const std::vector<float> gaps = narrowest_gaps(table, members);
  for (size_t c = 2; c + 2 <= columns; ++c) {
    if (!repeats_key_column(table.cells, c)) continue;
    // The gutter is clear, and no narrower than the whitespace between the other columns.
    std::vector<float> others;
    for (size_t k = 1; k < columns; ++k) {
      if (k != c && std::isfinite(gaps[k])) others.push_back(gaps[k]);
    }
    if (!(gaps[c] > 0.0f) || others.empty()) continue;
    std::nth_element(others.begin(), others.begin() + static_cast<std::ptrdiff_t>(others.size() / 2), others.end());
    if (gaps[c] < others[others.size() / 2]) continue;
    return c;
  }
  return std::nullopt;
}

std::vector<DetectedTable> split_side_by_side(DetectedTable table, std::span<const ItemPair> candidates,
                                              bool body_font, const std::function<bool(size_t)>& is_excluded) {
  std::vector<DetectedTable> out;
  std::set<size_t> own(table.item_indices.begin(), table.item_indices.end());
  std::vector<ItemPair> members;
  for (const ItemPair& pair : candidates) {
    if (own.contains(pair.first)) members.push_back(pair);
  }
  const std::optional<size_t> split = side_by_side_column(table, members);
  if (!split) {
    out.push_back(std::move(table));
    return out;
  }
  std::vector<ItemPair> left, right;
  for (const ItemPair& pair : members) {
    (nearest_column(table.column_positions, pair.second->x) < *split ? left : right).push_back(pair);
  }
  auto first = detect_table_in_region(left, body_font, is_excluded);
  auto second = detect_table_in_region(right, body_font, is_excluded);
  if (!first || !second) {
    out.push_back(std::move(table));
    return out;
  }
  table_debug(kHeuristicTarget, "  side by side: {}x{} table parted at column {} into {}x{} and {}x{}",
              table.cells.size(), table.column_positions.size(), *split, first->cells.size(),
              first->column_positions.size(), second->cells.size(), second->column_positions.size());
  out.push_back(std::move(*first));
  out.push_back(std::move(*second));
  return out;
}

}  // namespace pagewright::tables

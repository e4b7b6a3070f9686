/*
 * Counts cells that are mostly figures and, for narrow tables of figures, brings back a column of
 * row labels from text that lies left of the grid. recover_label_column works only on tables of
 * two or three columns and at least five rows, with 70% of filled cells numeric. It gathers unused
 * candidates left of the first column inside the band and matches them to rows by y. When enough
 * rows match, it prepends a column to the positions, the item indices and the cells.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "tables/grid_counts.h"
#include "tables/heuristic_steps.h"
#include "tables/table_log.h"
#include "unicode/chars.h"

namespace pagewright::tables {

namespace {

// Digits, separators, signs, percent, parentheses and the euro, dollar, pound and yen signs count
// toward a figure.
bool is_figure_char(char32_t c) {
  if (c >= '0' && c <= '9') return true;
  switch (c) {
    case ',':
    case '.':
    case '-':
    case '+':
    case '%':
    case U'\u20AC':
    case '$':
    case U'\u00A3':
    case U'\u00A5':
    case '(':
    case ')':
      return true;
    default:
      return false;
  }
}

}  // namespace

size_t count_numeric_cells(const CellRows& cells) {
  size_t count = 0;
  for (const auto& row : cells) {
    for (const auto& cell : row) {
      std::string_view t = unicode::trim(cell);
      if (t.empty()) continue;
      size_t chars = 0;
      size_t figures = 0;
      size_t pos = 0;
      while (pos < t.size()) {
        ++chars;
        if (is_figure_char(unicode::next_char(t, pos))) ++figures;
      }
      // Counts characters, not bytes. Example: «12 kg» has 2 figures among 5 characters, 0.4 <
      // 0.6, so it is not numeric.
      if (static_cast<float>(figures) / static_cast<float>(chars) >= 0.6f) ++count;
    }
  }
  return count;
}

void recover_label_column(DetectedTable& table, YRange band, std::span<const ItemPair> candidates,
                          const std::unordered_set<size_t>& consumed) {
  size_t columns = table.column_positions.size();
  if (columns < 2 || columns > 3 || table.row_positions.size() < 5) return;
  size_t non_empty = count_non_blank_cells(table.cells);
  if (non_empty == 0) return;
  if (static_cast<float>(count_numeric_cells(table.cells)) / static_cast<float>(non_empty) < 0.7f) return;

  // Candidates that could be a label of some row, in candidate order.
  std::unordered_set<size_t> in_table(table.item_indices.begin(), table.item_indices.end());
  // A label must start more than 10 units left of the first column and lie inside the band. Items
  // already consumed or already in the table are skipped.
  float left_limit = table.column_positions.front() - 10.0f;
  std::vector<const ItemPair*> pool;
  for (const auto& pair : candidates) {
    const TextItem& item = *pair.second;
    if (consumed.contains(pair.first) || in_table.contains(pair.first)) continue;
    if (item.x < left_limit && band.y0 <= item.y && item.y <= band.y1) pool.push_back(&pair);
  }

  size_t rows = table.row_positions.size();
  std::vector<std::vector<const ItemPair*>> labels(rows);
  size_t labelled = 0;
  for (size_t r = 0; r < rows; ++r) {
    float ry = table.row_positions[r];
    for (const ItemPair* pair : pool) {
      // An item within 5 units of a row's y joins that row, so one item can join two rows that lie
      // less than 10 units apart.
      if (std::fabs(pair->second->y - ry) < 5.0f) labels[r].push_back(pair);
    }
    // Labels are sorted left to right; the stable sort keeps candidate order for equal x.
    std::stable_sort(labels[r].begin(), labels[r].end(),
                     [](const ItemPair* a, const ItemPair* b) { return a->second->x < b->second->x; });
    if (!labels[r].empty()) ++labelled;
  }
  // At least 40% of rows need labels, in integer arithmetic: 12 rows need 4, since 24 / 5 = 4.
  if (labelled < 2 * rows / 5) return;
  table_debug(kHeuristicTarget, "recovering label column: {}/{} rows have labels to the left", labelled, rows);

  float leftmost = std::numeric_limits<float>::infinity();
  for (const auto& row : labels) {
    for (const ItemPair* pair : row) leftmost = std::fmin(leftmost, pair->second->x);
  }
  // The new column starts at the leftmost label's x.
  table.column_positions.insert(table.column_positions.begin(), leftmost);
  for (size_t r = 0; r < rows; ++r) {
    std::string first;
    for (size_t k = 0; k < labels[r].size(); ++k) {
      if (k > 0) first += ' ';
      first += labels[r][k]->second->text;
      table.item_indices.push_back(labels[r][k]->first);
    }
    // A row without labels gets an empty first cell, so each row's cells stay aligned with the new
    // column.
    if (r < table.cells.size()) {
      table.cells[r].insert(table.cells[r].begin(), std::move(first));
    }
  }
}

}  // namespace pagewright::tables

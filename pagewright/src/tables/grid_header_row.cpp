/*
 * Adds a header row above a detected table from larger text just over its top row. The search band
 * reaches about twice the row pitch above it; qualifying items are grouped into lines from the top
 * down, and the lowest line is mapped onto the table's columns, each item to its nearest column
 * within half the narrowest column gap. The row is kept only when two or more columns get text; it
 * then becomes the first row of positions and cells.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "tables/grid.h"
#include "tables/position_index.h"
#include "unicode/chars.h"

namespace pagewright::tables {

namespace {

// Twice the mean row pitch, within 10..40; 30 above a single row.
float header_reach(const std::vector<float>& rows) {
  if (rows.size() == 1) return 30.0f;
  // Row positions run from the top down with y falling, so front minus back is positive; e.g. 700,
  // 680, 660 give 2 × 40 / 2 = 40.
  float pitch2 = 2.0f * (rows.front() - rows.back()) / static_cast<float>(rows.size() - 1);
  return std::fmin(40.0f, std::fmax(10.0f, pitch2));
}

float column_tolerance(const std::vector<float>& columns) {
  if (columns.size() == 1) return 50.0f;
  float smallest = std::numeric_limits<float>::infinity();
  for (size_t i = 1; i < columns.size(); ++i) smallest = std::fmin(smallest, std::fabs(columns[i] - columns[i - 1]));
  // E.g. columns 100, 160, 300: smallest gap 60, half is 30, inside 25..50.
  return std::fmin(50.0f, std::fmax(25.0f, 0.5f * smallest));
}

}  // namespace

void recover_header_row(DetectedTable& table, std::span<const TextItem> work_items, const YOrder& by_y,
                        float min_size) {
  if (table.row_positions.empty() || table.column_positions.empty()) return;
  float top = table.row_positions.front();
  float limit = top + header_reach(table.row_positions);

  std::vector<size_t> candidates;
  for (size_t i : by_y.in_range(top, limit, /*lo_open=*/true)) {
    const TextItem& item = work_items[i];
    if (!item.strikethrough && item.font_size > min_size) candidates.push_back(i);
  }
  if (candidates.empty()) return;
  // Highest first, so line indices grow downward toward the table.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](size_t a, size_t b) { return work_items[a].y > work_items[b].y; });

  // Lines grouped by the first line within 5; the last line made is the one nearest the table.
  FirstNearKey lines(5.0f);
  std::vector<std::vector<size_t>> members;
  for (size_t i : candidates) {
    size_t line = lines.find_or_add(work_items[i].y);
    if (line == members.size()) members.emplace_back();
    members[line].push_back(i);
  }
  const std::vector<size_t>& header = members.back();
  // After the sort, the line's first item is its highest.
  float header_y = work_items[header.front()].y;

  const std::vector<float>& columns = table.column_positions;
  float tolerance = column_tolerance(columns);
  std::vector<std::string> row(columns.size());
  std::vector<size_t> placed;
  for (size_t i : header) {
    const TextItem& item = work_items[i];
    size_t nearest = nearest_column(columns, item.x);
    std::string_view text = unicode::trim(item.text);
    // Items too far from every column, or blank once trimmed, are skipped and not recorded in
    // placed.
    if (!(std::fabs(item.x - columns[nearest]) < tolerance) || text.empty()) continue;
    // Several items on one column are joined with spaces, highest first.
    if (!row[nearest].empty()) row[nearest] += ' ';
    row[nearest] += text;
    placed.push_back(i);
  }
  if (std::count_if(row.begin(), row.end(), [](const std::string& s) { return !s.empty(); }) < 2) return;
  // header_y lies above top, so inserting at the front keeps the positions in order, matching the
  // new first row of cells.
  table.row_positions.insert(table.row_positions.begin(), header_y);
  table.cells.insert(table.cells.begin(), std::move(row));
  // The indices point into work_items and are appended at the end, not the front.
  table.item_indices.insert(table.item_indices.end(), placed.begin(), placed.end());
}

}  // namespace pagewright::tables

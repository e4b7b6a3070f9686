/*
 * Places matched tagged cells and untagged header text into columns by their left x.
 * align_to_columns is the core: a dynamic program that gives each value, in order, its own column
 * at the least total distance. aligned_column_positions picks the column x's from the fullest row
 * plus distinct lefts, and build_aligned_table runs each row through align_to_columns against
 * them, joining texts that fall in one column. find_header_row aligns the untagged lines just
 * above a built table against the same positions before prepending them as row 0, and expects
 * column_positions ascending and row_positions top first, as DetectedTable keeps them.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "tables/detect_struct.h"
#include "tables/index_shape.h"
#include "tables/position_index.h"
#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::tables {

namespace {

// Two lefts must differ by more than this to count as separate columns; a gap of exactly 18 is too
// near.
constexpr float kDistinctColumn = 18.0f;
// Header text may sit at most this far above the table's top row, the nearest header line at most
// kFirstLineReach above it, and each further line at most kLinePitch above the previous one.
constexpr float kHeaderReach = 90.0f;
constexpr float kFirstLineReach = 35.0f;
constexpr float kLinePitch = 25.0f;
constexpr size_t kMaxHeaderLines = 3;

// Stable, so equal values keep their order.
void sort_total(std::vector<float>& v) { std::stable_sort(v.begin(), v.end(), total_less); }

// Appends candidates that lie more than 18 from every position until there are `columns`.
bool add_distinct(std::vector<float>& positions, std::span<const float> candidates, size_t columns) {
  bool added = false;
  for (float v : candidates) {
    if (positions.size() >= columns) break;
    bool far =
        std::all_of(positions.begin(), positions.end(), [v](float p) { return std::fabs(v - p) > kDistinctColumn; });
    if (!far) continue;
    positions.push_back(v);
    // positions is re-sorted after each append, so once anything is added the reference row's cell
    // order is lost; with nothing added it stays as given.
    sort_total(positions);
    added = true;
  }
  return added;
}

// One untagged line above the table after alignment: its text per column and its y; used_columns
// runs parallel to item_indices and holds the column each item went to.
struct HeaderLine {
  std::vector<std::string> cells;
  float y = 0;
  std::vector<size_t> item_indices;
  std::vector<size_t> used_columns;
};

}  // namespace

std::vector<size_t> align_to_columns(std::span<const float> values, std::span<const float> positions) {
  size_t n = values.size();
  size_t m = positions.size();
  std::vector<size_t> out;
  if (n == 0 || m == 0) return out;
  // As many values as positions or more: value k goes to column k, and values past the last column
  // get no entry, so the result is shorter than values; e.g. {1,2,3,4} against three positions
  // gives {0,1,2}.
  if (n >= m) {
    for (size_t l = 0; l < m; ++l) out.push_back(l);
    return out;
  }
  // cost[k][l]: least total distance placing the first k values in the first l columns.
  size_t width = m + 1;
  // Row 0 stays 0: placing no values costs nothing for any number of columns.
  std::vector<float> cost((n + 1) * width, 0.0f);
  std::vector<bool> took((n + 1) * width, false);
  for (size_t k = 1; k <= n; ++k) {
    // k values cannot fit in zero columns.
    cost[k * width] = std::numeric_limits<float>::infinity();
    for (size_t l = 1; l <= m; ++l) {
      float skip = cost[k * width + l - 1];
      float take = cost[(k - 1) * width + l - 1] + std::fabs(values[k - 1] - positions[l - 1]);
      // On a tie take wins, so the value goes to the later column: {150} against {100,200} costs
      // 50 either way and gets column 1.
      if (skip >= take) {
        cost[k * width + l] = take;
        took[k * width + l] = true;
      } else {
        cost[k * width + l] = skip;
      }
    }
  }
  out.resize(n);
  size_t k = n;
  size_t l = m;
  // Walks back from (n, m): a taken entry assigns value k-1 to column l-1 and steps diagonally,
  // otherwise one column is skipped; e.g. {100,300} against {95,200,310} costs 5 + 10 and yields
  // {0,2}.
  while (k > 0 && l > 0) {
    if (took[k * width + l]) {
      out[k - 1] = l - 1;
      --k;
      --l;
    } else {
      --l;
    }
  }
  return out;
}

std::vector<float> aligned_column_positions(const MatchedGrid& grid, size_t columns,
                                            std::span<const float> first_lefts) {
  const std::vector<MatchedCell>* reference = nullptr;
  size_t best = 0;
  std::vector<float> candidates;
  for (const auto& row : grid) {
    size_t positioned = 0;
    for (const auto& cell : row) {
      if (!cell.left) continue;
      ++positioned;
      candidates.push_back(*cell.left);
    }
    // The reference row is the one with the most cells that have a left; >= makes the later row
    // win a tie.
    if (!reference || positioned >= best) {
      reference = &row;
      best = positioned;
    }
  }
  std::vector<float> positions;
  if (reference) {
    for (const auto& cell : *reference) {
      if (cell.left) positions.push_back(*cell.left);
    }
  }
  // Candidates from every row, ascending, so the leftmost distinct edges are tried first; e.g.
  // rows {55,130} and {50,200} for three columns: reference {50,200}, 55 is only 5 from 50, 130 is
  // added, giving {50,130,200}.
  sort_total(candidates);
  add_distinct(positions, candidates, columns);
  // first_lefts only fill what the grid's own lefts could not.
  if (positions.size() < columns) add_distinct(positions, first_lefts, columns);
  // With no lefts at all, 0 is the first position; the last position is then repeated until there
  // are enough, so several columns can share one x.
  if (positions.empty() && columns > 0) positions.push_back(0.0f);
  while (positions.size() < columns) positions.push_back(positions.back());
  return positions;
}

DetectedTable build_aligned_table(const MatchedGrid& grid, size_t columns, std::span<const float> first_lefts) {
  std::vector<float> positions = aligned_column_positions(grid, columns, first_lefts);
  size_t m = positions.size();
  std::vector<float> rows;
  CellRows cells;
  std::vector<size_t> indices;
  for (const auto& row : grid) {
    std::vector<const MatchedCell*> positioned;
    std::vector<float> lefts;
    for (const auto& cell : row) {
      if (!cell.left) continue;
      positioned.push_back(&cell);
      lefts.push_back(*cell.left);
    }
    // Each row is aligned on its own; when it has as many positioned cells as positions or more,
    // the mapping covers only the first m cells, and the min below leaves the rest out.
    std::vector<size_t> mapping = align_to_columns(lefts, positions);
    // Every row gets m entries, "" where nothing lands.
    std::vector<std::string>& texts = cells.emplace_back(m);
    for (size_t k = 0; k < std::min(mapping.size(), positioned.size()); ++k) {
      const MatchedCell& cell = *positioned[k];
      std::string& target = texts[mapping[k]];
      if (!cell.text.empty()) {
        // Cells that land in one column are joined with a space, in cell order.
        if (!target.empty()) target += ' ';
        target += cell.text;
      }
      // Item indices are kept also for cells whose text is empty.
      indices.insert(indices.end(), cell.item_indices.begin(), cell.item_indices.end());
    }
    std::optional<float> top;
    // A row's y is the greatest top of its positioned cells, left and top both coming from the
    // cell's items; a row where no cell has a left gets 0.
    for (const MatchedCell* cell : positioned) top = top ? std::fmax(*top, *cell->top) : *cell->top;
    rows.push_back(top.value_or(0.0f));
  }
  // Sorted and de-duplicated, so an item listed by several cells appears once.
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  return make_table(std::move(positions), std::move(rows), std::move(cells), std::move(indices));
}

bool find_header_row(DetectedTable& table, std::span<const TextItem> items) {
  const std::vector<float>& positions = table.column_positions;
  size_t m = positions.size();
  if (m == 0 || table.row_positions.empty()) return false;
  float top = table.row_positions.front();
  // Header items may start 25 left of the first column and reach 120 past the last; e.g. columns
  // 100 to 400 accept x from 75 to 520, so an item at 521 is outside.
  float lo = positions.front() - 25.0f;
  float hi = positions.back() + 120.0f;
  // Items already in the table never join the header.
  std::unordered_set<size_t> in_table(table.item_indices.begin(), table.item_indices.end());

  FirstNearKey keys(5.0f);
  std::vector<std::vector<size_t>> line_items;
  std::vector<float> line_ys;
  for (size_t i = 0; i < items.size(); ++i) {
    const TextItem& item = items[i];
    if (in_table.contains(i) || unicode::is_blank(item.text)) continue;
    // Only items strictly above the top row and at most 90 above it count.
    if (!(item.y > top && item.y - top <= kHeaderReach && lo <= item.x && item.x <= hi)) continue;
    size_t line = keys.find_or_add(item.y);
    // An index equal to the line count so far starts a new line, whose recorded y is that of its
    // first item.
    if (line == line_items.size()) {
      line_items.emplace_back();
      line_ys.push_back(item.y);
    }
    line_items[line].push_back(i);
  }
  if (line_items.empty()) return false;
  std::vector<size_t> order(line_items.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  // Lines in ascending y, the one nearest the table first.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return total_less(line_ys[a], line_ys[b]); });
  for (auto& members : line_items) {
    std::stable_sort(members.begin(), members.end(),
                     [&](size_t a, size_t b) { return total_less(items[a].x, items[b].x); });
  }

  std::vector<size_t> taken;
  // E.g. top row 700 with lines at 720 and 735: 20 is within 35 and 15 within 25, so both are
  // taken; a nearest line at 740 is 40 away and nothing is added.
  if (!(line_ys[order[0]] - top > kFirstLineReach)) {
    taken.push_back(order[0]);
    for (size_t k = 1; k < order.size() && taken.size() < kMaxHeaderLines; ++k) {
      if (!(line_ys[order[k]] - line_ys[taken.back()] <= kLinePitch)) break;
      taken.push_back(order[k]);
    }
  }
  if (taken.empty()) return false;

  std::vector<HeaderLine> lines;
  for (size_t line : taken) {
    const auto& members = line_items[line];
    // A line with more items than columns is refused outright, as align_to_columns would give its
    // extra items no column.
    if (members.size() > m) return false;
    std::vector<float> xs;
    for (size_t i : members) xs.push_back(items[i].x);
    std::vector<size_t> mapping = align_to_columns(xs, positions);
    HeaderLine header{std::vector<std::string>(m), line_ys[line], {}, {}};
    for (size_t k = 0; k < members.size() && k < mapping.size(); ++k) {
      std::string& cell = header.cells[mapping[k]];
      if (!cell.empty()) cell += ' ';
      cell += unicode::trim(items[members[k]].text);
      header.item_indices.push_back(members[k]);
      header.used_columns.push_back(mapping[k]);
    }
    lines.push_back(std::move(header));
  }
  auto distinct = [](std::vector<size_t> v) {
    std::sort(v.begin(), v.end());
    return static_cast<size_t>(std::unique(v.begin(), v.end()) - v.begin());
  };
  std::vector<size_t> all_used;
  for (const auto& line : lines) all_used.insert(all_used.end(), line.used_columns.begin(), line.used_columns.end());
  // All lines together must reach every column, or all but one when there are five or more: three
  // used of four fails, four of five passes; the nearest line alone must reach two columns.
  size_t needed = m < 5 ? m : m - 1;
  if (distinct(lines.front().used_columns) < 2 || distinct(all_used) < needed) return false;

  std::vector<std::string> merged(m);
  std::vector<size_t> header_items;
  float header_y = lines.front().y;
  // From the highest line down, so upper text comes first in a column: Upper at 735 over Name at
  // 720 gives Upper Name; the row's y is the highest line's.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    for (size_t c = 0; c < m; ++c) {
      if (it->cells[c].empty()) continue;
      if (!merged[c].empty()) merged[c] += ' ';
      merged[c] += it->cells[c];
    }
    header_items.insert(header_items.end(), it->item_indices.begin(), it->item_indices.end());
    header_y = std::fmax(header_y, it->y);
  }
  // The header becomes row 0; column_positions stay as they were.
  table.row_positions.insert(table.row_positions.begin(), header_y);
  table.cells.insert(table.cells.begin(), std::move(merged));
  table.item_indices.insert(table.item_indices.end(), header_items.begin(), header_items.end());
  std::sort(table.item_indices.begin(), table.item_indices.end());
  table.item_indices.erase(std::unique(table.item_indices.begin(), table.item_indices.end()), table.item_indices.end());
  return true;
}

}  // namespace pagewright::tables

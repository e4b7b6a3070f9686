/*
 * Builds a table from a group of text items whose columns come from the left edges of drawn boxes.
 * column_lefts merges nearby box edges and fills in evenly spaced columns where the spacing skips
 * some. split_number_run then spreads an item holding a run of numbers over those columns, one
 * number per column. Each piece is put in a row by its y and in the column whose left edge lies at
 * or just right of it. The table is kept only when some row has at least five non-empty cells, and
 * it lists the indices of the input items that fed it.
 */
#include <algorithm>
#include <cmath>

#include "tables/cell_text.h"
#include "tables/index_shape.h"
#include "tables/item_group.h"
#include "tables/item_pair.h"
#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::tables {

namespace {

// Fewer distinct left edges than this give no grid.
constexpr size_t kMinColumns = 5;
// Gap filling inserts at most this many columns in all; beyond, the boxes are no grid.
constexpr int64_t kMaxInsertedColumns = 64;
// Row ys are kept more than this apart, and an item joins a row whose y is within this of its own.
constexpr float kRowTolerance = 5.0f;

// Distinct left edges, then columns filled in where boxes are missing; empty when the
// boxes give no grid.
std::vector<float> column_lefts(std::span<const float> rect_lefts) {
  std::vector<float> sorted(rect_lefts.begin(), rect_lefts.end());
  std::stable_sort(sorted.begin(), sorted.end(), total_less);
  std::vector<float> kept;
  for (float v : sorted) {
    // An edge is compared with the last kept edge, not the previous value: 10, 11.5, 13 keeps 10
    // and 13.
    if (kept.empty() || v - kept.back() > 2.0f) kept.push_back(v);
  }
  if (kept.size() < kMinColumns) return {};
  std::vector<float> gaps;
  for (size_t i = 1; i < kept.size(); ++i) gaps.push_back(kept[i] - kept[i - 1]);
  std::stable_sort(gaps.begin(), gaps.end(), total_less);
  // The upper median gap is the column spacing: kept 0, 20, 40, 100, 120 give gaps 20, 20, 20, 60
  // and a spacing of 20.
  float spacing = gaps[gaps.size() / 2];

  std::vector<float> lefts{kept[0]};
  int64_t inserted = 0;
  for (size_t i = 1; i < kept.size(); ++i) {
    float u = kept[i - 1];
    float v = kept[i];
    float d = v - u;
    if (d > 1.5f * spacing) {
      // With spacing 20, the jump from 40 to 100 gives n = 3, and columns are inserted at 60 and
      // 80; a jump of 35 rounds to n = 2 and inserts one column midway.
      int64_t n = saturating_cast<int64_t>(std::round(static_cast<double>(d / spacing)));
      if (n >= 2) {
        // Compared against the remaining allowance rather than by adding to inserted, so a
        // saturated n cannot overflow the sum.
        if (n - 1 > kMaxInsertedColumns - inserted) return {};
        inserted += n - 1;
        for (int64_t m = 1; m < n; ++m) lefts.push_back(u + (d / static_cast<float>(n)) * static_cast<float>(m));
      }
    }
    lefts.push_back(v);
  }
  return lefts;
}

// A piece of an item, tagged with the item's index in the input span so that split pieces still
// point to their source.
struct Placed {
  TextItem item;
  size_t source;
};

// The greatest index with lefts[i] <= v, or npos.
size_t last_at_or_left(const std::vector<float>& lefts, float v) {
  // lefts is ascending, which partition_point needs.
  auto it = std::partition_point(lefts.begin(), lefts.end(), [v](float l) { return l <= v; });
  return it == lefts.begin() ? static_cast<size_t>(-1) : static_cast<size_t>(it - lefts.begin()) - 1;
}

// «1 2 3 4 5 6 7» as one item becomes one item per number, each in its column.
void split_number_run(const TextItem& item, size_t source, const std::vector<float>& lefts, std::vector<Placed>& out) {
  std::vector<std::string_view> pieces = words_of(item.text);
  // Only an item of two or more words whose first word is all digits is split; any other item
  // passes through whole.
  if (pieces.size() < 2 || !is_all_ascii_digits(pieces[0])) {
    out.push_back({item, source});
    return;
  }
  size_t numbers = 0;
  while (numbers < pieces.size() && is_all_ascii_digits(pieces[numbers])) ++numbers;
  // Every word, number or not, gets an equal share of the width: «1 2 3 abc» of width 40 gives 10
  // each.
  float w = item.width / static_cast<float>(pieces.size());
  // The +2 lets a number that starts just left of a column edge still take that column.
  size_t start = last_at_or_left(lefts, item.x + 2.0f);
  if (start == static_cast<size_t>(-1)) start = 0;
  float last_x = item.x;
  for (size_t k = 0; k < numbers; ++k) {
    TextItem copy = item;
    copy.text = std::string(pieces[k]);
    copy.width = w;
    // The k-th number takes the k-th column from start. Past the last column it takes the centre
    // of its share of the width, snapped to the column at or left of that centre.
    if (start + k < lefts.size()) {
      copy.x = lefts[start + k];
    } else {
      float c = item.x + w * static_cast<float>(k) + w * 0.5f;
      size_t at = last_at_or_left(lefts, c + 2.0f);
      copy.x = at == static_cast<size_t>(-1) ? c : lefts[at];
    }
    last_x = copy.x;
    out.push_back({std::move(copy), source});
  }
  // Trailing non-number words become one item placed at the last number's x, so they join that
  // number's cell.
  if (numbers < pieces.size()) {
    TextItem rest = item;
    rest.text.clear();
    for (size_t k = numbers; k < pieces.size(); ++k) {
      if (k > numbers) rest.text += ' ';
      rest.text += pieces[k];
    }
    rest.width = w;
    rest.x = last_x;
    out.push_back({std::move(rest), source});
  }
}

}  // namespace

std::optional<DetectedTable> table_from_item_group(std::span<const TextItem> items, std::span<const float> rect_lefts) {
  if (items.empty() || rect_lefts.empty()) return std::nullopt;
  std::vector<float> lefts = column_lefts(rect_lefts);
  if (lefts.empty()) return std::nullopt;

  std::vector<Placed> placed;
  for (size_t i = 0; i < items.size(); ++i) {
    // Items without a finite position are dropped; i stays as their source index.
    if (has_finite_position(items[i])) split_number_run(items[i], i, lefts, placed);
  }
  if (placed.empty()) return std::nullopt;

  std::vector<float> ys;
  for (const auto& p : placed) ys.push_back(p.item.y);
  std::stable_sort(ys.begin(), ys.end(), total_greater);
  std::vector<float> rows;
  for (float y : ys) {
    // Each row's y is the highest y of its cluster: 100, 97, 94 give rows 100 and 94.
    if (rows.empty() || std::fabs(y - rows.back()) > kRowTolerance) rows.push_back(y);
  }

  CellRows cells(rows.size(), std::vector<std::string>(lefts.size()));
  std::vector<size_t> indices;
  // The mean column spacing times 1.5. lefts holds at least five edges, so the divisor is never
  // zero; edges 0 to 200 give 75.
  float tolerance = (lefts.back() - lefts.front()) / static_cast<float>(lefts.size() - 1) * 1.5f;
  for (const auto& [item, source] : placed) {
    if (item.x > lefts.back() + tolerance) continue;
    // Rows are more than 5 apart, descending: the first within 5 is the first whose
    // position has fallen to y + 5.
    float y = item.y;
    auto row = std::partition_point(rows.begin(), rows.end(), [y](float r) { return !(r - y <= kRowTolerance); });
    if (row == rows.end() || !(std::fabs(*row - y) <= kRowTolerance)) continue;
    // The rightmost column whose left edge lies at most 4 right of the item.
    float x = item.x;
    auto column = std::partition_point(lefts.begin(), lefts.end(), [x](float l) { return x >= l - 4.0f; });
    // An item more than 4 left of the first edge falls in no column and is dropped.
    if (column == lefts.begin()) continue;
    size_t c = static_cast<size_t>(column - lefts.begin()) - 1;
    std::string& cell = cells[static_cast<size_t>(row - rows.begin())][c];
    if (!cell.empty()) cell += ' ';
    cell += unicode::trim(item.text);
    // A split item records its source once per piece, so the indices are deduplicated before
    // returning.
    indices.push_back(source);
  }

  for (auto& row : cells) {
    for (auto& cell : row) {
      // Only the text before the first «~~~» is kept, with its trailing whitespace trimmed.
      size_t marker = cell.find("~~~");
      if (marker == std::string::npos) continue;
      cell = std::string(unicode::trim_end(std::string_view(cell).substr(0, marker)));
    }
  }
  bool wide_row = std::any_of(cells.begin(), cells.end(), [](const auto& row) {
    return std::count_if(row.begin(), row.end(), [](const std::string& c) { return !is_empty_cell(c); }) >= 5;
  });
  if (!wide_row) return std::nullopt;
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  return make_table(std::move(lefts), std::move(rows), std::move(cells), std::move(indices));
}

}  // namespace pagewright::tables

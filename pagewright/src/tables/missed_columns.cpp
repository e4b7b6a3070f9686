#include "tables/missed_columns.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::tables {

bool misses_columns(const DetectedTable& table, std::span<const TextItem> items) {
  constexpr float kWideGap = 2.0f;      // font sizes
  constexpr float kSameBaseline = 1.0f;
  // The column an item stands in by its middle: the column edges left of it.
  auto column_of = [&](const TextItem& item) {
    const float middle = item.x + std::fmax(item.width, 0.0f) * 0.5f;
    return std::count_if(table.column_positions.begin(), table.column_positions.end(),
                         [&](float x) { return x < middle; });
  };
  std::vector<const TextItem*> own;
  for (size_t k : table.item_indices) {
    if (k < items.size() && !unicode::is_blank(items[k].text) && std::isfinite(items[k].x) && std::isfinite(items[k].y))
      own.push_back(&items[k]);
  }
  std::stable_sort(own.begin(), own.end(), [](const TextItem* a, const TextItem* b) {
    if (std::fabs(a->y - b->y) >= kSameBaseline) return total_greater(a->y, b->y);
    return total_less(a->x, b->x);
  });
  // The gaps inside cells, line by line, as x ranges; and how many lines hold two items or more.
  std::vector<std::vector<std::pair<float, float>>> gaps_by_line;
  size_t wide_lines = 0;
  for (size_t i = 0; i < own.size();) {
    size_t j = i + 1;
    while (j < own.size() && std::fabs(own[j]->y - own[i]->y) < kSameBaseline) ++j;
    if (j - i >= 2) ++wide_lines;
    std::vector<std::pair<float, float>> gaps;
    for (size_t k = i + 1; k < j; ++k) {
      const float left = own[k - 1]->x + std::fmax(own[k - 1]->width, 0.0f), right = own[k]->x;
      const float size = std::fmax(own[k]->font_size, 1.0f);
      if (!(right - left >= kWideGap * size)) continue;
      if (column_of(*own[k - 1]) == column_of(*own[k])) gaps.emplace_back(left, right);
    }
    gaps_by_line.push_back(std::move(gaps));
    i = j;
  }
  // A gap recurring over the lines: the lines whose gaps overlap it.
  size_t most = 0;
  for (const auto& line : gaps_by_line) {
    for (const auto& [left, right] : line) {
      size_t lines = 0;
      for (const auto& other : gaps_by_line) {
        if (std::any_of(other.begin(), other.end(), [&](const auto& g) { return g.first < right && g.second > left; }))
          ++lines;
      }
      most = std::max(most, lines);

    }
  }
  return most >= 3 && 3 * most >= wide_lines;
}

}  // namespace pagewright::tables

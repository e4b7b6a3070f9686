/*
 * FirstNearKey keeps each row's key in a multimap from the key, widened to double, to its creation
 * index, so find checks only keys in a window around a value and returns the smallest index among
 * those within tolerance. YOrder sorts item positions by y once, answers range queries by binary
 * search and then puts the hits back in list order.
 */
#include "tables/position_index.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "types/numeric.h"

namespace pagewright::tables {

size_t FirstNearKey::find(float v) const {
  // A NaN value is within tolerance of nothing, so no row takes it.
  if (std::isnan(v)) return npos;
  // Every key that passes the float test lies within this window: the window is wider
  // than the tolerance by more than any rounding of the difference.
  double reach = 2.0 * static_cast<double>(tolerance_) + 1.0;
  auto it = by_key_.lower_bound(static_cast<double>(v) - reach);
  auto end = by_key_.upper_bound(static_cast<double>(v) + reach);
  size_t best = npos;
  for (; it != end; ++it) {
    float key = static_cast<float>(it->first);
    // The map is ordered by key, not by creation index, so every key in the window is checked in
    // order to keep the earliest row.
    if (std::fabs(key - v) < tolerance_ && it->second < best) best = it->second;
  }
  return best;
}

size_t FirstNearKey::add(float key) {
  // A NaN key still uses up an index, which keeps indices equal to the count of rows opened, but
  // find never returns it.
  if (!std::isnan(key)) by_key_.emplace(static_cast<double>(key), count_);
  return count_++;
}

size_t FirstNearKey::find_or_add(float v) {
  size_t found = find(v);
  return found != npos ? found : add(v);
}

YOrder::YOrder(std::span<const TextItem> items) {
  for (size_t i = 0; i < items.size(); ++i) {
    if (!std::isnan(items[i].y)) order_.push_back(i);
  }
  // stable_sort keeps items with equal y in list order.
  std::stable_sort(order_.begin(), order_.end(),
                   [&](size_t a, size_t b) { return total_less(items[a].y, items[b].y); });
  ys_.reserve(order_.size());
  for (size_t i : order_) ys_.push_back(items[i].y);
}

std::vector<size_t> YOrder::in_range(float lo, float hi, bool lo_open) const {
  auto first = lo_open ? std::upper_bound(ys_.begin(), ys_.end(), lo, [](float v, float y) { return v < y; })
                       : std::partition_point(ys_.begin(), ys_.end(), [lo](float y) { return y < lo; });
  auto last = std::partition_point(first, ys_.end(), [hi](float y) { return y <= hi; });
  std::vector<size_t> out;
  out.reserve(static_cast<size_t>(last - first));
  for (auto it = first; it != last; ++it) out.push_back(order_[static_cast<size_t>(it - ys_.begin())]);
  // Sorting the positions restores list order, whatever the y order was.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace pagewright::tables

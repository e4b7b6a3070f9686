/*
 * Finds small text set beside larger text and shifted up or down from it, as with a superscript or
 * subscript. The constructor indexes items of size 7.2 or more by y and sets the search reach to
 * 0.8 times the largest such size. is_raised_fragment then scans only the entries within that
 * reach of the item's y.
 */
#include <algorithm>
#include <cmath>

#include "tables/heuristic_steps.h"
#include "types/numeric.h"

namespace pagewright::tables {

LargeTextIndex::LargeTextIndex(std::span<const TextItem> work_items) {
  float largest = 0;
  for (const auto& item : work_items) {
    if (item.font_size >= 7.2f && !std::isnan(item.y)) {
      entries_.emplace_back(item.y, &item);
      largest = std::fmax(largest, item.font_size);
    }
  }
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const auto& a, const auto& b) { return total_less(a.first, b.first); });
  reach_ = entries_.empty() ? 0.0f : 0.8f * largest;
}

bool LargeTextIndex::is_raised_fragment(const TextItem& item, float min_size) const {
  float y = item.y;
  float s = item.font_size;
  float low = y - reach_;
  float high = y + reach_;
  auto it = std::partition_point(entries_.begin(), entries_.end(), [low](const auto& e) { return e.first < low; });
  float tol = 0.6f * std::fmax(s, 4.0f);
  for (; it != entries_.end() && it->first <= high; ++it) {
    const TextItem& r = *it->second;
    float sr = r.font_size;
    if (!(sr >= 1.2f * s)) continue;
    float d = std::fabs(y - r.y);
    // The vertical offset must exceed 5% and be at most 80% of the larger size: for size 10, 0.5 <
    // d <= 8.
    if (!(0.05f * sr < d && d <= 0.8f * sr)) continue;
    if (!(sr >= min_size)) continue;
    float after = item.x - (r.x + r.width);
    float before = r.x - (item.x + item.width);
    // The item must touch the larger text on either side within tol; an item of size 6 has a tol
    // of 3.6.
    if ((after >= -tol && after <= tol) || (before >= -tol && before <= tol)) return true;
  }
  return false;
}

}  // namespace pagewright::tables

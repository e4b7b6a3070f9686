/*
 * Looks for one vertical gap among the page's items wide enough to split the page into two
 * columns. Item intervals are sorted by left edge and swept with the furthest right edge seen so
 * far, which finds the widest stretch covered by no item in one pass. The split is that stretch's
 * midpoint. It is kept only if it stands away from both page edges, leaves enough items on each
 * side, and the two sides overlap vertically.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "layout/columns.h"
#include "layout/layout_log.h"
#include "types/numeric.h"

namespace pagewright::layout {

// One cut only: the column detection never asks for more than two columns from this
// strategy, so there is no recursion over the page.
std::optional<std::vector<ColumnRange>> xy_cut_split(ItemRefs items, float min_x, float max_x, uint32_t page) {
  float extent = max_x - min_x;
  // Spans narrower than 200 points are never split.
  if (extent < 200.0f) return std::nullopt;

  struct Interval {
    float start;
    float end;
  };
  std::vector<Interval> intervals;
  intervals.reserve(items.size());
  for (const TextItem* item : items) intervals.push_back({item->x, right_edge(*item)});
  std::stable_sort(intervals.begin(), intervals.end(),
                   [](const Interval& a, const Interval& b) { return total_less(a.start, b.start); });

  // reach is the largest end among the intervals before i, so gap is the free space before
  // interval i. Overlapping intervals give negative gaps, which never beat best, since best starts
  // at 0. For [0,100], [50,120] and [150,300], the gap is 30 and the split is 135.
  float reach = -std::numeric_limits<float>::infinity();
  float best = 0, split = 0;
  for (size_t i = 1; i < intervals.size(); ++i) {
    if (intervals[i - 1].end > reach) reach = intervals[i - 1].end;
    float gap = intervals[i].start - reach;
    if (gap > best) {
      best = gap;
      split = (intervals[i].start + reach) * 0.5f;
    }
  }
  if (best < 15.0f) return std::nullopt;
  // The split must stand at least a tenth of the extent inside each edge: 50 points on a 500-point
  // extent.
  if (split - min_x < 0.1f * extent || max_x - split < 0.1f * extent) return std::nullopt;

  size_t left = 0, right = 0;
  float inf = std::numeric_limits<float>::infinity();
  float left_bottom = inf, left_top = -inf, right_bottom = inf, right_top = -inf;
  for (const TextItem* item : items) {
    float c = centre_x(*item);
    // An item whose centre is not a number fails both tests and is counted on neither side.
    if (c <= split) {
      ++left;
      left_bottom = std::min(left_bottom, item->y);
      left_top = std::max(left_top, item->y);
    } else if (c > split) {
      ++right;
      right_bottom = std::min(right_bottom, item->y);
      right_top = std::max(right_top, item->y);
    }
  }
  if (std::max(left, right) < 10 || std::min(left, right) < 3) return std::nullopt;
  float overlap = std::max(0.0f, std::min(left_top, right_top) - std::max(left_bottom, right_bottom));
  // The floor of 1 keeps the division finite when every item has the same y.
  float joined = std::max(1.0f, std::max(left_top, right_top) - std::min(left_bottom, right_bottom));
  if (overlap / joined < 0.2f) return std::nullopt;
  log_debug("page {}: XY-cut split at x={:.1f} (gap={:.1f}pt, left={}, right={})", page, split, best, left, right);
  return std::vector<ColumnRange>{{min_x, split}, {split, max_x}};
}

}  // namespace pagewright::layout

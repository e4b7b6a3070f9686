#pragma once
// A table rebuilt from a group of text items and the drawn boxes around them when the
// boxes alone made none, such as a calendar: box left edges give the columns, runs of day
// numbers are split one per column, and the items' baselines give the rows.

#include <concepts>
#include <optional>
#include <span>
#include <vector>

#include "tables/detected_table.h"
#include "types/records.h"

namespace pagewright::tables {

// A table when some row fills at least five cells; `item_indices` are positions in `items`.
// `rect_lefts` are the boxes' left edges (x), the only thing read of them.
std::optional<DetectedTable> table_from_item_group(std::span<const TextItem> items, std::span<const float> rect_lefts);

// The same for any list of boxes that carry a left edge `x` (PdfRect, bounding boxes).
template <typename Rects>
requires requires(const Rects& rects) {
  { rects.begin()->x } -> std::convertible_to<float>;
}
std::optional<DetectedTable> table_from_item_group(std::span<const TextItem> items, const Rects& rects) {
  std::vector<float> lefts;
  for (const auto& r : rects) lefts.push_back(r.x);
  return table_from_item_group(items, std::span<const float>(lefts));
}

}  // namespace pagewright::tables

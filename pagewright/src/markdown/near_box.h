#pragma once
// Whether a text item belongs to a chart region: inside one of the boxes, or in the 20-unit
// margin around one when it looks like part of it (a caption or a short label, not a bullet).

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "markdown/markdown.h"

namespace pagewright::markdown {

bool is_near_box(const TextItem& item, std::span<const BoundingBox> boxes);

// One page's boxes ordered by the low end of their vertical reach (y0 - 20), so that an item
// is tested only against the boxes whose reach holds its baseline; the answers are those of
// is_near_box over the same boxes.
class NearBoxIndex {
 public:
  NearBoxIndex() = default;
  explicit NearBoxIndex(std::span<const BoundingBox> boxes);
  bool near(const TextItem& item) const;
  bool empty() const { return boxes_.empty(); }

 private:
  std::vector<BoundingBox> boxes_;
  std::vector<float> lows_;   // y0 - 20, ascending in the total order
  std::vector<float> reach_;  // the highest y1 + 20 among the boxes up to each position
};

// The index of every page that has boxes.
class PageNearBoxes {
 public:
  explicit PageNearBoxes(const TableHints& hints);
  bool near(const TextItem& item) const;
  const NearBoxIndex& page(uint32_t page) const;

 private:
  std::map<uint32_t, NearBoxIndex> pages_;
};

}  // namespace pagewright::markdown

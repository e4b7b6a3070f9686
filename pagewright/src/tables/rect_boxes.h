#pragma once
// Drawn rectangles as the rectangle-table code sees them: normalised boxes, the filters
// its detectors apply to them, and the gathering of boxes by cluster. Nothing here logs,
// keeps state or fails; every filter keeps the input order.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "types/records.h"

namespace pagewright::tables {

// A rectangle with its lower-left corner at (x, y), y growing upward; width and height
// are never negative.
struct BoundingBox {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  bool operator==(const BoundingBox&) const = default;
};

// A list of positions in a box list, ascending, as the clustering returns them.
using Cluster = std::vector<size_t>;

// The extent of several boxes; NaN coordinates are ignored, an empty list gives the
// inverted infinite extent.
struct BoxExtent {
  float x_min;
  float y_min;
  float x_max;
  float y_max;
  float width() const { return x_max - x_min; }
  float height() const { return y_max - y_min; }
};
BoxExtent extent_of(std::span<const BoundingBox> boxes);

// The rectangles of `page` whose sides are both at least 5 long, normalised, except those
// whose normalised corner lies in the page's lower-left 5 x 5 corner (page backgrounds).
std::vector<BoundingBox> page_boxes(std::span<const PdfRect> rects, uint32_t page);

// The rectangle normalised: a negative width or height moves x or y to the other side.
BoundingBox normalised_box(const PdfRect& rect);

// boxes[i] for each i of the cluster, in cluster order.
std::vector<BoundingBox> boxes_of_cluster(std::span<const size_t> cluster, std::span<const BoundingBox> boxes);
// The boxes of every cluster, cluster after cluster.
std::vector<BoundingBox> cluster_rects_concat(std::span<const Cluster> clusters, std::span<const BoundingBox> boxes);

// Filters. A comparison with NaN fails, so a box with a NaN field is dropped by all but
// rects_without_page_background.
std::vector<const BoundingBox*> rects_within_height(std::span<const BoundingBox> rects, float reference_height);
std::vector<const BoundingBox*> rects_below_height(std::span<const BoundingBox> rects, float reference_height);
std::vector<BoundingBox> rects_left_of(std::span<const BoundingBox> rects, float split_x);
std::vector<BoundingBox> rects_right_of(std::span<const BoundingBox> rects, float split_x);
// Drops the boxes anchored in the page's lower-left corner that cover at least 90 % of
// the reference extents (the greatest right and top edges of the page's boxes).
std::vector<BoundingBox> rects_without_page_background(std::span<const BoundingBox> rects, float reference_width,
                                                       float reference_height);
bool is_page_background(const BoundingBox& box, float reference_width, float reference_height);
// Without the page-background boxes (anchored at the origin, covering 90 % of the extent
// from the origin) when there are at least eight of them; otherwise every box.
std::vector<BoundingBox> without_page_background(std::span<const BoundingBox> boxes);

// Bar-shaped boxes: at least 100 wide, 8 to 80 high.
std::vector<BoundingBox> bar_rects(std::span<const BoundingBox> rects);

// Removes from `rects` every box lying (within 2 units) inside a box of `others` that is
// more than 1.2 times its area, less than 4 times its height and not anchored at the
// page origin. Compares every pair: callers keep the list short.
void drop_nested_rects(std::vector<BoundingBox>& rects, std::span<const BoundingBox> others);

// list[i] for each index, in index order.
template <typename T>
std::vector<T> gather_by_index(std::span<const size_t> indices, std::span<const T> list) {
  std::vector<T> out;
  out.reserve(indices.size());
  for (size_t i : indices) out.push_back(list[i]);
  return out;
}

// gather_by_index of each cluster, appended to `out`.
template <typename T>
void gather_clusters(std::span<const Cluster> clusters, std::span<const T> list, std::vector<std::vector<T>>& out) {
  for (const Cluster& cluster : clusters) out.push_back(gather_by_index(std::span<const size_t>(cluster), list));
}

// The elements whose position does not occur in `used`.
template <typename T>
std::vector<const T*> remaining_elements(std::span<const T> list, std::span<const size_t> used) {
  std::vector<const T*> out;
  for (size_t i = 0; i < list.size(); ++i) {
    if (std::find(used.begin(), used.end(), i) == used.end()) out.push_back(&list[i]);
  }
  return out;
}

// The indices lo..hi-1 whose flag is false.
std::vector<size_t> unmarked_indices(const std::vector<bool>& flags, size_t lo, size_t hi);

}  // namespace pagewright::tables

/*
 * Turns a page's drawn rectangles into normalised BoundingBox lists, then filters them by corner,
 * height, centre, shape, nesting and page-background tests. page_boxes is the usual entry point:
 * it keeps one page's rectangles, normalises them and drops small or origin-anchored ones. The
 * filters share no state and keep input order; copies_where returns copies, while references_where
 * returns pointers into the caller's span, valid only while that storage lives.
 */
#include "tables/rect_boxes.h"

#include <cmath>
#include <limits>

namespace pagewright::tables {

namespace {

constexpr float kMinSide = 5.0f;
constexpr float kCornerLimit = 5.0f;
constexpr float kNestTolerance = 2.0f;

// Both coordinates must be below 5; a NaN coordinate fails the comparison, so such a box never
// counts as anchored.
bool anchored_at_origin(const BoundingBox& b) { return b.x < kCornerLimit && b.y < kCornerLimit; }

template <typename Keep>
std::vector<BoundingBox> copies_where(std::span<const BoundingBox> rects, Keep keep) {
  std::vector<BoundingBox> out;
  for (const BoundingBox& r : rects) {
    if (keep(r)) out.push_back(r);
  }
  return out;
}

template <typename Keep>
std::vector<const BoundingBox*> references_where(std::span<const BoundingBox> rects, Keep keep) {
  std::vector<const BoundingBox*> out;
  for (const BoundingBox& r : rects) {
    if (keep(r)) out.push_back(&r);
  }
  return out;
}

bool nests_in(const BoundingBox& r, const BoundingBox& s) {
  if (anchored_at_origin(s)) return false;
  // Containment with 2 units of slack on every side. Example: r = (10, 10, 20, 10) and s = (9, 9,
  // 22, 12) give 9 <= 12, 9 <= 12, 31 >= 28 and 21 >= 18, so s contains r.
  bool contains = s.x <= r.x + kNestTolerance && s.y <= r.y + kNestTolerance &&
                  s.x + s.width >= r.x + r.width - kNestTolerance && s.y + s.height >= r.y + r.height - kNestTolerance;
  // Continuing the example: s's height 12 < 40 and its area 264 > 240 (1.2 x 200), so r nests in
  // s.
  return contains && s.height < 4.0f * r.height && s.width * s.height > 1.2f * r.width * r.height;
}

}  // namespace

BoxExtent extent_of(std::span<const BoundingBox> boxes) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // Starting inverted lets the first box set each bound; fmin and fmax return the other operand
  // when one is NaN, which is how NaN coordinates are skipped.
  BoxExtent e{kInf, kInf, -kInf, -kInf};
  for (const BoundingBox& b : boxes) {
    e.x_min = std::fmin(e.x_min, b.x);
    e.y_min = std::fmin(e.y_min, b.y);
    e.x_max = std::fmax(e.x_max, b.x + b.width);
    e.y_max = std::fmax(e.y_max, b.y + b.height);
  }
  return e;
}

BoundingBox normalised_box(const PdfRect& rect) {
  BoundingBox b{rect.x, rect.y, rect.width, rect.height};
  // A rectangle drawn leftwards is flipped: x = 100 with width -30 becomes x = 70 with width 30.
  if (b.width < 0) {
    b.x += b.width;
    b.width = -b.width;
  }
  if (b.height < 0) {
    b.y += b.height;
    b.height = -b.height;
  }
  return b;
}

std::vector<BoundingBox> page_boxes(std::span<const PdfRect> rects, uint32_t page) {
  std::vector<BoundingBox> out;
  for (const PdfRect& rect : rects) {
    if (rect.page != page) continue;
    // Written as negated >= so a NaN width or height also drops the rectangle.
    if (!(std::fabs(rect.width) >= kMinSide) || !(std::fabs(rect.height) >= kMinSide)) continue;
    BoundingBox b = normalised_box(rect);
    // Tested after normalising: a rectangle at (105, 105) with sides -102 lands at (3, 3) and is
    // dropped.
    if (anchored_at_origin(b)) continue;
    out.push_back(b);
  }
  return out;
}

std::vector<BoundingBox> boxes_of_cluster(std::span<const size_t> cluster, std::span<const BoundingBox> boxes) {
  return gather_by_index(cluster, boxes);
}

std::vector<BoundingBox> cluster_rects_concat(std::span<const Cluster> clusters, std::span<const BoundingBox> boxes) {
  std::vector<BoundingBox> out;
  for (const Cluster& cluster : clusters) {
    // Each index must be a valid position in boxes; nothing is checked here.
    for (size_t i : cluster) out.push_back(boxes[i]);
  }
  return out;
}

std::vector<const BoundingBox*> rects_within_height(std::span<const BoundingBox> rects, float reference_height) {
  return references_where(rects, [&](const BoundingBox& r) { return r.height <= 4.0f * reference_height; });
}

std::vector<const BoundingBox*> rects_below_height(std::span<const BoundingBox> rects, float reference_height) {
  return references_where(rects, [&](const BoundingBox& r) { return r.height < 10.0f * reference_height; });
}

std::vector<BoundingBox> rects_left_of(std::span<const BoundingBox> rects, float split_x) {
  // Split by horizontal centre: x = 40 with width 20 has centre 50, so split_x = 50 sends it
  // right. A NaN centre fails both this test and the one in rects_right_of.
  return copies_where(rects, [&](const BoundingBox& r) { return r.x + r.width * 0.5f < split_x; });
}

std::vector<BoundingBox> rects_right_of(std::span<const BoundingBox> rects, float split_x) {
  return copies_where(rects, [&](const BoundingBox& r) { return r.x + r.width * 0.5f >= split_x; });
}

bool is_page_background(const BoundingBox& box, float reference_width, float reference_height) {
  return anchored_at_origin(box) && box.width >= 0.9f * reference_width && box.height >= 0.9f * reference_height;
}

std::vector<BoundingBox> rects_without_page_background(std::span<const BoundingBox> rects, float reference_width,
                                                       float reference_height) {
  return copies_where(rects,
                      [&](const BoundingBox& r) { return !is_page_background(r, reference_width, reference_height); });
}

std::vector<BoundingBox> without_page_background(std::span<const BoundingBox> boxes) {
  if (boxes.empty()) return {};
  // Starting at 0 measures the reference extent from the page origin.
  float max_x = 0;
  float max_y = 0;
  for (const BoundingBox& b : boxes) {
    max_x = std::fmax(max_x, b.x + b.width);
    max_y = std::fmax(max_y, b.y + b.height);
  }
  auto background = std::count_if(boxes.begin(), boxes.end(),
                                  [&](const BoundingBox& b) { return is_page_background(b, max_x, max_y); });
  // A few page-sized boxes may be plot frames; eight or more are page layers.
  if (background >= 8) return rects_without_page_background(boxes, max_x, max_y);
  // Fewer than eight page-sized boxes: the whole list is returned unchanged.
  return {boxes.begin(), boxes.end()};
}

std::vector<BoundingBox> bar_rects(std::span<const BoundingBox> rects) {
  return copies_where(rects, [](const BoundingBox& r) { return r.width >= 100 && r.height >= 8 && r.height <= 80; });
}

void drop_nested_rects(std::vector<BoundingBox>& rects, std::span<const BoundingBox> others) {
  // Tests every box against every other box, so cost grows with the product of the two list sizes.
  std::erase_if(rects, [&](const BoundingBox& r) {
    return std::any_of(others.begin(), others.end(), [&](const BoundingBox& s) { return nests_in(r, s); });
  });
}

std::vector<size_t> unmarked_indices(const std::vector<bool>& flags, size_t lo, size_t hi) {
  std::vector<size_t> out;
  // hi must not exceed flags.size(); lo >= hi gives an empty list.
  for (size_t i = lo; i < hi; ++i) {
    if (!flags[i]) out.push_back(i);
  }
  return out;
}

}  // namespace pagewright::tables

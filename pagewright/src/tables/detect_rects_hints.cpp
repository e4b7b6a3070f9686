// Rectangle regions of a page that look like a table or a chart without becoming one: the
// hints of a page whose rectangles gave no table, and the chart regions found before any
// table is built.
#include <algorithm>
#include <cmath>

#include "tables/detect_rects_steps.h"
#include "tables/rect_chart.h"
#include "tables/rect_cluster.h"
#include "tables/rect_items.h"
#include "tables/table_log.h"
#include "types/numeric.h"

namespace pagewright::tables {

namespace {

// Collects hint regions in rect_hint_clusters for a page whose rectangles gave no table. Dense
// clusters of at least 30 small boxes and failed table clusters with text around them are
// gathered, and regions standing side by side are joined. The result is cleared when fewer than
// two regions remain and none came from a failed cluster. With no regions left, a page of four to
// six boxes may still give small regions of two to eight similar-height boxes. rect_table_hints
// separately returns the extent of each cluster that looks_like_chart_cluster accepts.
constexpr float kTouchTolerance = 3.0f;

// RectCluster lists y_max before y_min, and the brace order follows that field order.
RectCluster region_of(std::vector<BoundingBox> boxes, const BoxExtent& e) {
  return {std::move(boxes), e.y_max, e.y_min, e.x_min, e.x_max};
}

// Dense clusters of at least 30 small boxes.
void add_dense_clusters(std::span<const BoundingBox> boxes, uint32_t page, std::vector<RectCluster>& regions) {
  // Below six boxes no clustering is done.
  if (boxes.size() < 6) return;
  for (const Cluster& cluster : cluster_rects(boxes, kTouchTolerance, 6)) {
    if (cluster.size() < 30) continue;
    std::vector<BoundingBox> members = boxes_of_cluster(cluster, boxes);
    BoxExtent e = extent_of(members);
    // Only extents 30 to 400 wide and 10 to 400 high are kept; a 500-wide cluster is not.
    if (e.width() >= 30 && e.width() <= 400 && e.height() >= 10 && e.height() <= 400) {
      table_debug(kRectsTarget,
                  "page {}: hint candidate from {} rects: x={:.1f}..{:.1f} y={:.1f}..{:.1f} ({:.0f}\u00d7{:.0f})", page,
                  members.size(), e.x_min, e.x_max, e.y_min, e.y_max, e.width(), e.height());
      regions.push_back(region_of(std::move(members), e));
    }
  }
}

// Failed clusters of table size with text in and around them. True when one was added.
bool add_failed_clusters(std::span<const std::vector<BoundingBox>> failed, std::span<const TextItem> text,
                         uint32_t page, std::vector<RectCluster>& regions) {
  bool added = false;
  for (const auto& cluster : failed) {
    // Failed clusters of fewer than six boxes never become hints.
    if (cluster.size() < 6) continue;
    BoxExtent e = extent_of(cluster);
    size_t inside = static_cast<size_t>(std::count_if(text.begin(), text.end(), [&](const TextItem& item) {
      // An item counts when its origin lies within 15 units of the extent on every side.
      return item.x >= e.x_min - 15 && item.x <= e.x_max + 15 && item.y >= e.y_min - 15 && item.y <= e.y_max + 15;
    }));
    // Clusters of 30 or more boxes may be up to 800 wide, smaller ones up to 500. Height must be
    // 100 to 600 and more than five items must be near.
    float width_limit = cluster.size() < 30 ? 500.0f : 800.0f;
    if (e.height() >= 100 && e.height() <= 600 && e.width() <= width_limit && inside > 5) {
      table_debug(kRectsTarget,
                  "page {}: failed-cluster hint from {} rects ({} items): x={:.1f}..{:.1f} y={:.1f}..{:.1f} "
                  "({:.0f}\u00d7{:.0f})",
                  page, cluster.size(), inside, e.x_min, e.x_max, e.y_min, e.y_max, e.width(), e.height());
      regions.push_back(region_of(cluster, e));
      added = true;
    }
  }
  return added;
}

bool side_by_side(const RectCluster& r, const RectCluster& h) {
  float overlap = std::min(r.y_max, h.y_max) - std::max(r.y_min, h.y_min);
  float gap = std::max(r.x_min, h.x_min) - std::min(r.x_max, h.x_max);
  float joined = std::max(r.x_max, h.x_max) - std::min(r.x_min, h.x_min);
  // Vertical overlap must exceed half the shorter height, the horizontal gap must be under 50 and
  // the joined width at most 400; e.g. y ranges 100..200 and 120..180 overlap 60 > 30. Overlapping
  // x ranges give a negative gap and pass.
  return overlap > 0.5f * std::min(r.y_max - r.y_min, h.y_max - h.y_min) && gap < 50 && joined <= 400;
}

// Joins regions standing side by side until no pass joins any more.
void join_side_by_side(std::vector<RectCluster>& regions) {
  bool joined = true;
  while (joined) {
    joined = false;
    // Each pass sorts by left edge and joins a region into the first rebuilt region beside it. A
    // grown region may then reach others, so passes repeat until one joins nothing; every join
    // removes a region, so the loop ends.
    std::stable_sort(regions.begin(), regions.end(),
                     [](const RectCluster& a, const RectCluster& b) { return total_less(a.x_min, b.x_min); });
    std::vector<RectCluster> rebuilt;
    for (RectCluster& h : regions) {
      auto target =
          std::find_if(rebuilt.begin(), rebuilt.end(), [&](const RectCluster& r) { return side_by_side(r, h); });
      if (target == rebuilt.end()) {
        rebuilt.push_back(std::move(h));
        continue;
      }
      target->x_min = std::min(target->x_min, h.x_min);
      target->y_min = std::min(target->y_min, h.y_min);
      target->x_max = std::max(target->x_max, h.x_max);
      target->y_max = std::max(target->y_max, h.y_max);
      target->boxes.insert(target->boxes.end(), h.boxes.begin(), h.boxes.end());
      joined = true;
    }
    regions = std::move(rebuilt);
  }
}

// Groups of two to eight boxes of similar height on a page of a handful of boxes.
void add_small_regions(std::span<const BoundingBox> boxes, uint32_t page, std::vector<RectCluster>& regions) {
  for (const Cluster& cluster : cluster_rects(boxes, kTouchTolerance, 4)) {
    // Only clusters of two to eight boxes are tried, and at least two boxes must pass the height
    // filter against the cluster's median height.
    if (cluster.size() < 2 || cluster.size() > 8) continue;
    std::vector<BoundingBox> members = boxes_of_cluster(cluster, boxes);
    std::vector<float> heights;
    for (const BoundingBox& b : members) heights.push_back(b.height);
    std::vector<BoundingBox> kept;
    for (const BoundingBox* b : rects_within_height(members, median_of(std::move(heights)))) kept.push_back(*b);
    if (kept.size() < 2) continue;
    BoxExtent e = extent_of(kept);
    // Heights of 10 to 300 are kept, and the region records only its extent, with no boxes.
    if (e.height() >= 10 && e.height() <= 300) {
      table_debug(kRectsTarget, "page {}: hint region y={:.1f}..{:.1f} x={:.1f}..{:.1f}", page, e.y_min, e.y_max,
                  e.x_min, e.x_max);
      regions.push_back(region_of({}, e));
    }
  }
}

}  // namespace

std::vector<RectCluster> rect_hint_clusters(std::span<const BoundingBox> boxes,
                                            std::span<const std::vector<BoundingBox>> failed,
                                            std::span<const TextItem> text, uint32_t page) {
  std::vector<RectCluster> regions;
  add_dense_clusters(boxes, page, regions);
  bool failed_hint = add_failed_clusters(failed, text, page, regions);
  // Joining needs at least two regions to compare.
  if (regions.size() >= 2) join_side_by_side(regions);
  // A single dense cluster alone is a drawing more often than a table.
  if (regions.size() < 2 && !failed_hint) regions.clear();
  if (!regions.empty()) {
    table_debug(kRectsTarget, "page {}: {} XY hint regions from failed clusters", page, regions.size());
  }
  // Small regions are sought only when nothing else was found and the page holds four to six
  // boxes.
  if (regions.empty() && boxes.size() >= 4 && boxes.size() <= 6) add_small_regions(boxes, page, regions);
  return regions;
}

std::vector<HintBox> rect_table_hints(std::span<const TextItem> items, std::span<const PdfRect> rects, uint32_t page) {
  std::vector<HintBox> hints;
  std::vector<BoundingBox> boxes = page_boxes(rects, page);
  if (boxes.size() < 6) return hints;
  // Image placeholders are left out of the text given to the chart test.
  std::vector<TextItem> text = non_image_items(items);
  for (const Cluster& cluster : cluster_rects(boxes, kTouchTolerance, 6)) {
    std::vector<BoundingBox> members = boxes_of_cluster(cluster, boxes);
    if (!looks_like_chart_cluster(text, members, page)) continue;
    BoxExtent e = extent_of(members);
    // HintBox order is x_min, y_min, x_max, y_max.
    hints.push_back({e.x_min, e.y_min, e.x_max, e.y_max});
  }
  return hints;
}

}  // namespace pagewright::tables

/*
 * Finds tables on one PDF page from its filled rectangles. The page's rectangles are normalised
 * and size-filtered, and origin-anchored background boxes are set aside. The rest are clustered by
 * touching edges. Each cluster is then tried, in order, as a chart, a rectangle-edge grid (with a
 * retry that ignores background layers), row stripes, stacked boxes, or two halves split at a
 * vertical gap. Page-level fallbacks follow: merged clusters, cell rectangles of failed clusters,
 * then whole-page row stripes. Hints are returned only when no table is found, and
 * rect_tables_on_items maps item indices back to the caller's full item list.
 */
#include "tables/detect_rects.h"

#include <algorithm>
#include <cmath>

#include "tables/detect_rects_steps.h"
#include "tables/rect_chart.h"
#include "tables/rect_cluster.h"
#include "tables/rect_grid.h"
#include "tables/rect_items.h"
#include "tables/rule_segments.h"
#include "tables/table_log.h"
#include "types/numeric.h"

namespace pagewright::tables {

namespace {

// Boxes this close count as touching when clustering, and a cluster needs at least kMinClusterSize
// boxes to be kept.
constexpr float kTouchTolerance = 3.0f;
constexpr size_t kMinClusterSize = 6;
// A hypothesis scored by best_cluster_table is dropped unless it has at least this many rows.
constexpr size_t kMinBestRows = 8;
// Nested boxes are found by comparing every pair; above this many boxes the step is skipped.
constexpr size_t kMaxNestedCheck = 2000;

std::vector<float> widths_of(std::span<const BoundingBox> boxes) {
  std::vector<float> out;
  for (const BoundingBox& b : boxes) out.push_back(b.width);
  return out;
}

std::vector<float> heights_of(std::span<const BoundingBox> boxes) {
  std::vector<float> out;
  for (const BoundingBox& b : boxes) out.push_back(b.height);
  return out;
}

// The page's rectangles normalised, without slivers, oversized boxes and boxes nested in
// larger ones.
std::vector<BoundingBox> size_filtered_boxes(std::span<const PdfRect> rects, uint32_t page) {
  std::vector<BoundingBox> boxes;
  size_t raw = 0;
  for (const PdfRect& rect : rects) {
    if (rect.page != page) continue;
    ++raw;
    BoundingBox b = normalised_box(rect);
    // Slivers under 5 units in either dimension are dropped; raw still counts them, so the log
    // shows how many were lost.
    if (b.width >= 5.0f && b.height >= 5.0f) boxes.push_back(b);
  }
  // With five or fewer boxes, the median is too unsteady to filter by, so the oversize and nesting
  // steps are skipped. Example: a median width of 40 gives a threshold of 400, so a 500-wide box
  // goes.
  if (boxes.size() > 5) {
    float median = median_of(widths_of(boxes));
    float threshold = 10.0f * median;
    size_t before = boxes.size();
    std::erase_if(boxes, [&](const BoundingBox& b) { return b.width > threshold; });
    if (boxes.size() < before) {
      table_debug(kRectsTarget, "page {}: removed {} oversized rects (median_w={:.0f}, threshold={:.0f})", page,
                  before - boxes.size(), median, threshold);
    }
    if (boxes.size() < kMaxNestedCheck) {
      before = boxes.size();
      // drop_nested_rects receives a separate copy of the list as it stands, independent of the
      // boxes vector it edits.
      std::vector<BoundingBox> others = boxes;
      drop_nested_rects(boxes, others);
      if (boxes.size() < before) {
        table_debug(kRectsTarget, "page {}: removed {} contained sub-rects", page, before - boxes.size());
      }
    }
  }
  table_debug(kRectsTarget, "page {}: {} rects after size filter (from {} raw)", page, boxes.size(), raw);
  return boxes;
}

std::optional<DetectedTable> grid_or_stripes(std::span<const TextItem> text, std::span<const BoundingBox> boxes,
                                             uint32_t page) {
  // Row stripes are tried only when the grid attempt yields nothing.
  if (auto t = grid_table_with_background_retry(text, boxes, page)) return t;
  return detect_row_stripe_table(text, boxes, page);
}

// The x of the middle of the widest vertical gap (at least 15) between the boxes' merged
// horizontal extents.
std::optional<float> widest_x_gap(std::span<const BoundingBox> boxes) {
  std::vector<std::pair<float, float>> intervals;
  for (const BoundingBox& b : boxes) intervals.emplace_back(b.x, b.x + b.width);
  // Sorting by left edge lets one pass merge overlapping intervals, and intervals within 1 unit of
  // each other. Example: [0,50], [50.5,100] and [130,200] merge to [0,100] and [130,200]. That
  // leaves a gap of 30, so the split falls at 115.
  std::stable_sort(intervals.begin(), intervals.end(),
                   [](const auto& a, const auto& b) { return total_less(a.first, b.first); });
  std::vector<std::pair<float, float>> merged;
  for (const auto& interval : intervals) {
    if (!merged.empty() && interval.first <= merged.back().second + 1.0f) {
      merged.back().second = std::fmax(merged.back().second, interval.second);
    } else {
      merged.push_back(interval);
    }
  }
  if (merged.size() < 2) return std::nullopt;
  float widest = 0;
  std::optional<float> split;
  for (size_t i = 0; i + 1 < merged.size(); ++i) {
    float gap = merged[i + 1].first - merged[i].second;
    // A strict comparison keeps the first of several equally wide gaps.
    if (gap > widest) {
      widest = gap;
      split = (merged[i].second + merged[i + 1].first) / 2;
    }
  }
  // Gaps under 15 units are treated as spacing inside one table, not as a split between two.
  if (!split || widest < 15.0f) return std::nullopt;
  return split;
}

}  // namespace

float median_of(std::vector<float> values) {
  // For an even count this takes the upper of the two middle values. The vector must not be empty,
  // and the callers here only pass more than five values.
  std::stable_sort(values.begin(), values.end(), total_less);
  return values[values.size() / 2];
}

bool split_at_x_gap(std::span<const TextItem> text, std::span<const BoundingBox> cluster, uint32_t page,
                    std::vector<DetectedTable>& tables) {
  std::optional<float> split = widest_x_gap(cluster);
  if (!split) return false;
  std::vector<BoundingBox> left = rects_left_of(cluster, *split);
  std::vector<BoundingBox> right = rects_right_of(cluster, *split);
  // Both halves must keep at least six boxes, or the split is abandoned and the caller records the
  // cluster as failed.
  if (left.size() < kMinClusterSize || right.size() < kMinClusterSize) return false;
  table_debug(kRectsTarget, "page {}: splitting cluster of {} rects into {} + {} at x-gap", page, cluster.size(),
              left.size(), right.size());
  bool found = false;
  // Each half is tried on its own. Returning true if either yields a table keeps the whole cluster
  // out of the failed list.
  for (const auto* part : {&left, &right}) {
    if (auto t = grid_or_stripes(text, *part, page)) {
      tables.push_back(std::move(*t));
      found = true;
    }
  }
  return found;
}

namespace {

// A chart-like cluster may still hold a table once page-background layers are taken out.
void chart_cluster_table(std::span<const TextItem> text, std::span<const BoundingBox> cluster, uint32_t page,
                         std::vector<DetectedTable>& tables) {
  std::vector<BoundingBox> normalised = without_page_background(cluster);
  // If removing background layers changed nothing, the cluster is taken to be a pure chart and
  // skipped.
  if (normalised.size() == cluster.size()) {
    table_debug(kRectsTarget, "page {}: skipping chart-bar cluster ({} rects)", page, cluster.size());
    return;
  }
  // Removing the background can break the cluster apart, so the remaining boxes are re-clustered.
  // They are scored from an empty BestTable.
  std::vector<Cluster> parts = cluster_rects(normalised, kTouchTolerance, kMinClusterSize);
  BestTable best = best_cluster_table(parts, text, normalised, page, {});
  if (!best.table) {
    table_debug(kRectsTarget, "page {}: skipping chart-bar cluster ({} rects)", page, cluster.size());
    return;
  }
  table_debug(kRectsTarget,
              "page {}: chart-like cluster normalized from {} to {} rects; accepted {}x{} table hypothesis", page,
              cluster.size(), normalised.size(), best.table->row_positions.size(), best.table->column_positions.size());
  tables.push_back(std::move(*best.table));
}

}  // namespace

std::optional<DetectedTable> grid_table_with_background_retry(std::span<const TextItem> text,
                                                              std::span<const BoundingBox> boxes, uint32_t page) {
  // The first attempt marks no boxes. Only a TooFewRows result leads to the retry; any other
  // status returns its table as is, which may be empty.
  RectGridOutcome first = grid_from_rect_edges(text, boxes, page, std::vector<bool>(boxes.size(), false), false);
  if (first.status != RectGridStatus::TooFewRows) return std::move(first.table);
  // A box covering the whole cluster from its lower-left corner is a page layer: its sides
  // are no column edges.
  BoxExtent extent = extent_of(boxes);
  std::vector<bool> marks(boxes.size(), false);
  bool any = false;
  std::vector<float> ys;
  for (size_t i = 0; i < boxes.size(); ++i) {
    const BoundingBox& b = boxes[i];
    // Example: with a cluster extent of 400 by 300, a box at (2,1) sized 390 by 280 is marked,
    // since 390 ≥ 380 and 280 ≥ 270.
    marks[i] = b.x < 5 && b.y < 5 && b.width >= 0.95f * extent.width() && b.height >= 0.9f * extent.height();
    any = any || marks[i];
    ys.push_back(b.y);
    ys.push_back(b.y + b.height);
  }
  // The retry needs a marked box and at least 12 distinct horizontal edge positions after snapping
  // within 6 units.
  if (!any || snap_positions(ys, 6.0f).size() < 12) return std::nullopt;
  table_debug(kRectsTarget, "  retrying without page-background rects");
  return grid_from_rect_edges(text, boxes, page, marks, true).table;
}

BestTable best_cluster_table(std::span<const Cluster> clusters, std::span<const TextItem> items,
                             std::span<const BoundingBox> rects, uint32_t page, BestTable best) {
  for (const Cluster& cluster : clusters) {
    std::vector<BoundingBox> boxes = boxes_of_cluster(cluster, rects);
    if (looks_like_chart_cluster(items, boxes, page)) continue;
    std::optional<DetectedTable> table = grid_table_with_background_retry(items, boxes, page);
    // Cell-rectangle detection runs only when the grid path, including its retry, finds nothing.
    if (!table) table = detect_cell_rect_table(items, boxes, page);
    if (!table || table->row_positions.size() < kMinBestRows) continue;
    // Score is rows times columns, and ties go to the later cluster. Example: 8×5 = 40 is replaced
    // by a later 10×4 = 40.
    size_t score = table->row_positions.size() * table->column_positions.size();
    if (score >= best.score) best = {score, std::move(table)};
  }
  return best;
}

RectTables detect_rect_tables(std::span<const TextItem> items, std::span<const PdfRect> rects, uint32_t page) {
  RectTables out;
  std::vector<TextItem> text = non_image_items(items);
  std::vector<BoundingBox> boxes = size_filtered_boxes(rects, page);
  // Too few boxes to cluster, so the page yields only hints.
  if (boxes.size() <= 5) {
    out.hints = rect_hint_clusters(boxes, {}, text, page);
    return out;
  }

  // Page backgrounds anchored at the origin would join every box of the page.
  float median_height = median_of(heights_of(boxes));
  std::vector<bool> background(boxes.size(), false);
  size_t flagged = 0;
  for (size_t i = 0; i < boxes.size(); ++i) {
    const BoundingBox& b = boxes[i];
    // Example: with a median height of 12, a box starting within 5 units of the origin and taller
    // than 240 is flagged. Such a box would otherwise join every other box into one cluster.
    background[i] = b.x < 5 && b.y < 5 && b.height > 20.0f * median_height;
    if (background[i]) ++flagged;
  }
  if (flagged > 0) {
    table_debug(kRectsTarget, "page {}: {} origin-anchored page-bg rects excluded from clustering", page, flagged);
  }
  // Clustering runs on the unflagged boxes only. Their indices into boxes go along, because
  // clusters are resolved against boxes further down.
  std::vector<size_t> open = unmarked_indices(background, 0, boxes.size());
  std::vector<BoundingBox> open_boxes =
      gather_by_index(std::span<const size_t>(open), std::span<const BoundingBox>(boxes));
  std::vector<Cluster> clusters;
  gather_clusters(std::span<const Cluster>(cluster_rects(open_boxes, kTouchTolerance, kMinClusterSize)),
                  std::span<const size_t>(open), clusters);
  table_debug(kRectsTarget, "page {}: {} clusters with >= 6 rects", page, clusters.size());

  // Chart clusters are recorded so that merged_cluster_table can treat them apart.
  std::vector<size_t> chart_clusters;
  std::vector<std::vector<BoundingBox>> failed;
  for (size_t k = 0; k < clusters.size(); ++k) {
    std::vector<BoundingBox> cluster = boxes_of_cluster(clusters[k], boxes);
    if (looks_like_chart_cluster(text, cluster, page)) {
      chart_clusters.push_back(k);
      chart_cluster_table(text, cluster, page, out.tables);
      continue;
    }
    // Attempts run from most to least structured. The first success ends the work on that cluster.
    std::optional<DetectedTable> table = grid_or_stripes(text, cluster, page);
    if (!table) table = stacked_box_table(text, cluster, page);
    if (table) {
      out.tables.push_back(std::move(*table));
      continue;
    }
    // Twelve boxes is the least that can leave six on each side of a split.
    if (cluster.size() >= 12 && split_at_x_gap(text, cluster, page, out.tables)) continue;
    failed.push_back(std::move(cluster));
  }

  // Merging clusters is tried only when no table found so far has four or more columns.
  bool has_wide_table = std::any_of(out.tables.begin(), out.tables.end(),
                                    [](const DetectedTable& t) { return t.column_positions.size() >= 4; });
  if (!has_wide_table) merged_cluster_table(text, boxes, clusters, chart_clusters, page, out.tables);
  // Cell-rectangle detection on failed clusters runs only when the page has no table at all.
  if (out.tables.empty()) {
    table_debug(kRectsTarget, "page {}: cell-rect fallback: {} failed clusters", page, failed.size());
    for (const auto& cluster : failed) {
      if (cluster.size() < kMinClusterSize) continue;
      if (auto t = detect_cell_rect_table(text, cluster, page)) out.tables.push_back(std::move(*t));
    }
  }
  // The page-wide stripe attempt needs no clusters to have formed, at least 15 boxes, and more
  // than 9 resulting rows.
  if (out.tables.empty() && clusters.empty() && boxes.size() >= 15) {
    if (auto t = detect_row_stripe_table(text, boxes, page)) {
      if (t->row_positions.size() > 9) {
        table_debug(kRectsTarget, "page {}: row-stripe fallback succeeded ({} rects, {} rows)", page, boxes.size(),
                    t->row_positions.size());
        out.tables.push_back(std::move(*t));
      } else {
        table_debug(kRectsTarget, "page {}: row-stripe fallback rejected: only {} rows", page, t->row_positions.size());
      }
    }
  }
  // Hints are built from every box plus the failed clusters, and only when no table survived.
  if (out.tables.empty()) out.hints = rect_hint_clusters(boxes, failed, text, page);
  return out;
}

std::vector<DetectedTable> rect_tables_on_items(std::span<const TextItem> items, std::span<const PdfRect> rects,
                                                uint32_t page) {
  // detect_rect_tables works on the non-image items, so its item_indices are positions in that
  // filtered list.
  std::vector<DetectedTable> tables = detect_rect_tables(items, rects, page).tables;
  std::vector<size_t> position_of;
  for (size_t i = 0; i < items.size(); ++i) {
    // position_of maps a filtered position back to an index in items. Example: for [text, image,
    // text] it is [0, 2], so filtered index 1 becomes 2. This holds only if non_image_items keeps
    // the non-image items in order.
    if (!items[i].kind.is_image()) position_of.push_back(i);
  }
  for (DetectedTable& table : tables) {
    for (size_t& index : table.item_indices) index = position_of[index];
  }
  return tables;
}

}  // namespace pagewright::tables

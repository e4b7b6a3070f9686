/*
 * Finds a page's text columns from the horizontal coverage of its items. detect_columns keeps the
 * page's non-image items, bounds those with finite edges, trims detached items when the bounds
 * exceed one page span, and gives narrow or sparse pages one column. Otherwise it counts coverage
 * per bin, passes low-coverage runs to validate_valleys, tries relative valleys on dense pages
 * without such runs, and falls back to xy_cut_split, then to one column.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "layout/columns.h"
#include "layout/coverage.h"
#include "layout/layout_log.h"
#include "types/numeric.h"

namespace pagewright::layout {

namespace {

constexpr float kOnePageSpan = 14400.0f;  // 200 inches: wider text extents hold detached items
constexpr size_t kMaxBins = 65536;
// Items wider than this share of the extent stay out of the histogram, since they would fill the
// gutters.
constexpr float kWideItemShare = 0.6f;

struct Bounds {
  float min_x = 0;
  float max_x = 0;
};

// Bounds of the largest cluster of items when the extent is wider than any page; the items
// themselves stay.
Bounds bounds_without_detached_items(ItemRefs page_items, Bounds old, uint32_t page) {
  struct Placed {
    float x;
    float width;
  };
  std::vector<Placed> placed;
  for (const TextItem* item : page_items) {
    if (std::isfinite(item->x) && std::isfinite(right_edge(*item))) {
      placed.push_back({item->x, effective_width(*item)});
    }
  }
  std::stable_sort(placed.begin(), placed.end(),
                   [](const Placed& a, const Placed& b) { return total_less(a.x, b.x); });

  // A new cluster starts where an item's x lies more than one page span past the previous x; on a
  // tie the first largest cluster wins.
  size_t best_start = 0, best_size = 0, start = 0;
  for (size_t i = 1; i <= placed.size(); ++i) {
    if (i == placed.size() || placed[i].x > placed[i - 1].x + kOnePageSpan) {
      if (i - start > best_size) {
        best_start = start;
        best_size = i - start;
      }
      start = i;
    }
  }
  size_t outside = placed.size() - best_size;
  size_t kept_start = best_start, kept_end = best_start + best_size;
  // With more than a tenth of the items outside the largest cluster, all are kept: of 100 items, a
  // cluster of 95 trims, one of 85 does not.
  if (static_cast<float>(outside) > 0.1f * static_cast<float>(placed.size())) {
    kept_start = 0;
    kept_end = placed.size();
  }
  float first_x = placed[kept_start].x;
  float last_x = placed[kept_end - 1].x;
  // max_x starts at the last kept x and grows only by items no wider than the kept x span plus one
  // page.
  float width_limit = last_x - first_x + kOnePageSpan;
  Bounds result{first_x, last_x};
  for (size_t i = kept_start; i < kept_end; ++i) {
    if (placed[i].width <= width_limit) result.max_x = std::max(result.max_x, placed[i].x + placed[i].width);
  }
  if (result.min_x != old.min_x || result.max_x != old.max_x) {
    log_debug("page {}: bounds {}..{} exceed one page; dropped {}/{} detached item(s), using {}..{}", page,
              old.min_x, old.max_x, outside, placed.size(), result.min_x, result.max_x);
  }
  return result;
}

size_t bin_index(float offset, float bin_width, bool round_up, size_t bins) {
  float scaled = offset / bin_width;
  // Starts round down and ends round up, so an item covers each bin it touches; clamping to bins
  // lands on the difference array's extra slot.
  scaled = round_up ? std::ceil(scaled) : std::floor(scaled);
  return std::min<size_t>(saturating_cast<uint32_t>(scaled), bins);
}

std::vector<ValleyCandidate> gap_candidates(std::span<const uint32_t> histogram, float bin_width, float extent) {
  uint32_t peak = histogram.empty() ? 0 : *std::max_element(histogram.begin(), histogram.end());
  // A bin is low at or below 15% of the peak: a peak of 40 gives threshold 6.
  uint32_t threshold = saturating_cast<uint32_t>(static_cast<float>(peak) * 0.15f);
  std::vector<ValleyCandidate> kept;
  size_t n = histogram.size();
  size_t i = 0;
  while (i < n) {
    if (histogram[i] > threshold) {
      ++i;
      continue;
    }
    size_t start = i;
    while (i < n && histogram[i] <= threshold) ++i;
    ValleyCandidate run{start, i};
    float width = static_cast<float>(run.end - run.start) * bin_width;
    float centre = static_cast<float>(run.start + run.end) * 0.5f * bin_width;
    // Kept runs are at least 8 units wide with their centre, measured from min_x, inside the
    // middle 90% of the extent: bin_width 2 and bins 100..110 give width 20, centre 210.
    if (width >= 8.0f && centre > 0.05f * extent && centre < extent - 0.05f * extent) kept.push_back(run);
  }
  return kept;
}

}  // namespace

HistogramBins histogram_bins(float extent) {
  // Extent 600 gives 300 bins of 2 units; extent 200000 gives 65536 bins of about 3.05.
  float bin_width = std::max(extent * (1.0f / 65536.0f), 2.0f);
  size_t bins = std::min<size_t>(saturating_cast<uint32_t>(std::ceil(extent / bin_width)), kMaxBins);
  return {bin_width, bins == 0 ? size_t{1} : bins};
}

// Coverage counts per bin, filled through a difference array so each item costs O(1).
std::vector<uint32_t> coverage_histogram(ItemRefs page_items, float min_x, float extent, float bin_width,
                                         size_t bins) {
  // The extra slot takes the decrement of items ending at the last bin; skipping first >= last
  // keeps every prefix sum non-negative.
  std::vector<int64_t> steps(bins + 1, 0);
  for (const TextItem* item : page_items) {
    float width = effective_width(*item);
    if (width > kWideItemShare * extent) continue;
    size_t first = bin_index(item->x - min_x, bin_width, false, bins);
    size_t last = bin_index(item->x + width - min_x, bin_width, true, bins);
    if (first >= last) continue;
    ++steps[first];
    --steps[last];
  }
  std::vector<uint32_t> histogram(bins);
  int64_t running = 0;
  for (size_t i = 0; i < bins; ++i) {
    running += steps[i];
    histogram[i] = static_cast<uint32_t>(running);
  }
  return histogram;
}

std::vector<ColumnRange> detect_columns(std::span<const TextItem> items, uint32_t page, bool valleys_only) {
  std::vector<const TextItem*> refs;
  refs.reserve(items.size());
  for (const TextItem& item : items) refs.push_back(&item);
  return detect_columns(ItemRefs(refs), page, valleys_only);
}

std::vector<ColumnRange> detect_columns(ItemRefs items, uint32_t page, bool valleys_only) {
  std::vector<const TextItem*> page_items;
  for (const TextItem* item : items) {
    if (item->page == page && !item->kind.is_image()) page_items.push_back(item);
  }
  if (page_items.empty()) return {};
  log_debug("page {}: detect_columns: {} items", page, page_items.size());

  Bounds bounds{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  bool any_finite = false;
  for (const TextItem* item : page_items) {
    float right = right_edge(*item);
    if (!std::isfinite(item->x) || !std::isfinite(right)) continue;
    any_finite = true;
    bounds.min_x = std::min(bounds.min_x, item->x);
    bounds.max_x = std::max(bounds.max_x, right);
  }
  if (!any_finite) return {};
  float extent = bounds.max_x - bounds.min_x;
  // Negated so an infinite extent is trimmed too.
  if (!(extent <= kOnePageSpan)) {
    bounds = bounds_without_detached_items(page_items, bounds, page);
    extent = bounds.max_x - bounds.min_x;
  }
  const float min_x = bounds.min_x, max_x = bounds.max_x;
  const std::vector<ColumnRange> one_column{{min_x, max_x}};
  // Fewer than 20 items or an extent under 200 units is one column.
  if (!std::isfinite(extent) || extent < 200.0f || page_items.size() <= 19) return one_column;

  auto [bin_width, bins] = histogram_bins(extent);
  std::vector<uint32_t> histogram = coverage_histogram(page_items, min_x, extent, bin_width, bins);
  std::vector<ValleyCandidate> candidates = gap_candidates(histogram, bin_width, extent);

  // Centre-keyed validation runs before edge-keyed, each needing two columns; valleys_only skips
  // the xy-cut fallback.
  if (!candidates.empty() || page_items.size() < 100 || valleys_only) {
    auto by_centre = validate_valleys(candidates, page_items, min_x, bin_width, max_x, page, true);
    if (by_centre.size() >= 2) return by_centre;
    auto by_edges = validate_valleys(candidates, page_items, min_x, bin_width, max_x, page, false);
    if (by_edges.size() >= 2) return by_edges;
    if (!valleys_only) {
      if (auto cut = xy_cut_split(page_items, min_x, max_x, page)) return *cut;
    }
    return one_column;
  }

  // Reached with 100 or more items, no low run and valleys_only off; relative valleys in windows
  // of 5% of the extent must also pass columns_have_prose.
  auto windows = find_relative_valleys(histogram, bin_width, extent, 0.05f * extent);
  if (!windows.empty()) {
    auto ranges = validate_valleys(windows, page_items, min_x, bin_width, max_x, page, true);
    if (ranges.size() >= 2) {
      if (columns_have_prose(ranges, page_items)) {
        log_debug("page {}: relative valley detection found {} columns", page, ranges.size());
        return ranges;
      }
      log_debug("page {}: relative valley rejected — columns lack prose density", page);
    }
  }
  if (auto cut = xy_cut_split(page_items, min_x, max_x, page)) return *cut;
  return one_column;
}

}  // namespace pagewright::layout

/*
 * Finds a gutter between columns in a histogram of x positions. A gutter here is a dip in the
 * smoothed counts that lies between two strong peaks of similar height, even when text still
 * crosses it. Nearby dips are grouped into windows of five bins, and a single window is returned.
 * columns_have_prose then checks, column by column, that lines of text fill each column like
 * running prose.
 */
#include <algorithm>
#include <cmath>

#include "layout/columns.h"
#include "layout/layout_log.h"
#include "types/numeric.h"

namespace pagewright::layout {

namespace {

constexpr size_t kPeakReach = 25;  // bins searched on each side for the neighbouring peaks
// Dips whose bin positions differ by at most this many bins belong to one group.
constexpr size_t kGroupGap = 5;

struct RelativeValley {
  size_t pos;
  float value;
  float depth;
};

// Five-bin moving average, shorter at both ends.
std::vector<float> smooth(std::span<const uint32_t> histogram) {
  // Prefix sums give each window's total in constant time. For example, bin 0 averages bins 0 to 2
  // and bin 1 averages bins 0 to 3.
  size_t n = histogram.size();
  std::vector<uint64_t> prefix(n + 1, 0);
  for (size_t i = 0; i < n; ++i) prefix[i + 1] = prefix[i] + histogram[i];
  std::vector<float> smoothed(n);
  for (size_t j = 0; j < n; ++j) {
    size_t lo = j >= 2 ? j - 2 : 0;
    size_t hi = std::min(n, j + 3);
    uint32_t sum = static_cast<uint32_t>(prefix[hi] - prefix[lo]);
    smoothed[j] = static_cast<float>(sum) / static_cast<float>(hi - lo);
  }
  return smoothed;
}

}  // namespace

std::vector<ValleyCandidate> find_relative_valleys(std::span<const uint32_t> histogram, float bin_width,
                                                   float extent, float margin) {
  size_t n = histogram.size();
  if (n < 10) return {};
  std::vector<float> s = smooth(histogram);

  std::vector<RelativeValley> found;
  // Each candidate needs kPeakReach bins on both sides, so a histogram shorter than 51 bins yields
  // nothing.
  for (size_t pos = kPeakReach; pos + kPeakReach < n; ++pos) {
    float v = s[pos];
    if (v < 1.0f) continue;
    bool local_minimum = true;
    // The dip may sit up to 0.5 above any bin within three on either side, so a flat bottom still
    // counts.
    for (size_t m = pos >= 3 ? pos - 3 : 0; m < std::min(n, pos + 4); ++m) {
      if (!(s[m] >= v - 0.5f)) {
        local_minimum = false;
        break;
      }
    }
    if (!local_minimum) continue;
    float left_peak = 0, right_peak = 0;
    for (size_t m = pos - kPeakReach; m < pos; ++m) left_peak = std::max(left_peak, s[m]);
    for (size_t m = pos + 1; m <= pos + kPeakReach; ++m) right_peak = std::max(right_peak, s[m]);
    if (left_peak < 20.0f || right_peak < 20.0f) continue;
    float lo = std::min(left_peak, right_peak), hi = std::max(left_peak, right_peak);
    // Peaks of 30 and 80 give 0.375 and are rejected, since the two sides must be of comparable
    // weight.
    if (lo / hi < 0.4f) continue;
    // A dip of 10 between peaks of 30 and 50 has depth 10 / 30 = 0.33, which passes the test below
    // 0.6.
    float depth = v / lo;
    if (!(depth < 0.6f)) continue;
    float x = static_cast<float>(pos) * bin_width;
    if (!(margin < x && x < extent - margin)) continue;
    found.push_back({pos, v, depth});
  }
  if (found.empty()) return {};

  std::vector<ValleyCandidate> windows;
  const RelativeValley* rep = &found[0];
  auto close_group = [&] {
    // The window spans from two bins before the group's deepest dip to three bins after it,
    // clipped to the histogram.
    windows.push_back({rep->pos >= 2 ? rep->pos - 2 : 0, std::min(n, rep->pos + 3)});
  };
  for (size_t i = 1; i < found.size(); ++i) {
    // `found` rises in position, so this difference cannot wrap. Dips at 40, 42 and 47 form one
    // group and 60 starts another; on equal depth the earlier dip stays representative.
    if (found[i].pos - found[i - 1].pos > kGroupGap) {
      close_group();
      rep = &found[i];
    } else if (found[i].depth < rep->depth) {
      rep = &found[i];
    }
  }
  close_group();
  if (windows.size() == 1) return windows;

  // Several groups: the window whose surroundings hold the deepest dip wins.
  size_t best = 0;
  float best_score = 0;
  for (size_t w = 0; w < windows.size(); ++w) {
    // An unclipped window's centre is its representative's position. Its score is the smallest
    // depth found within kGroupGap of that centre. The lowest score wins, and the earlier window
    // wins a tie.
    size_t c = (windows[w].start + windows[w].end) / 2;
    float score = std::numeric_limits<float>::infinity();
    auto first = std::lower_bound(found.begin(), found.end(), c >= kGroupGap ? c - kGroupGap : 0,
                                  [](const RelativeValley& v, size_t p) { return v.pos < p; });
    for (auto it = first; it != found.end() && it->pos <= c + kGroupGap; ++it) score = std::min(score, it->depth);
    if (w == 0 || score < best_score) {
      best = w;
      best_score = score;
    }
  }
  return {windows[best]};
}

bool columns_have_prose(std::span<const ColumnRange> columns, ItemRefs items) {
  for (const ColumnRange& column : columns) {
    float width = column.x_max - column.x_min;
    // Any column narrower than 120, or holding fewer than 8 items by centre, fails the whole set.
    // An empty set of columns passes.
    if (width < 120.0f) return false;
    std::vector<const TextItem*> in_column;
    for (const TextItem* item : items) {
      float c = centre_x(*item);
      if (c >= column.x_min && c <= column.x_max) in_column.push_back(item);
    }
    if (in_column.size() < 8) return false;
    std::stable_sort(in_column.begin(), in_column.end(),
                     [](const TextItem* a, const TextItem* b) { return total_greater(a->y, b->y); });

    size_t lines = 0, full = 0;
    size_t i = 0;
    while (i < in_column.size()) {
      float line_y = in_column[i]->y;
      float left = std::numeric_limits<float>::infinity(), right = -std::numeric_limits<float>::infinity();
      size_t j = i;
      // A line is the run of sorted items within 3 of its first item's baseline.
      while (j < in_column.size() && (j == i || std::fabs(in_column[j]->y - line_y) < 3.0f)) {
        left = std::min(left, std::max(in_column[j]->x, column.x_min));
        right = std::max(right, std::min(right_edge(*in_column[j]), column.x_max));
        ++j;
      }
      ++lines;
      // Clipped to the column, a line is full when it covers 45% of the width, which is 108 of a
      // 240-wide column.
      if (std::max(0.0f, right - left) >= 0.45f * width) ++full;
      i = j;
    }
    if (lines <= 7) return false;
    float ratio = static_cast<float>(full) / static_cast<float>(lines);
    float average = static_cast<float>(in_column.size()) / static_cast<float>(lines);
    log_debug("columns_have_prose: col [{:.0f}..{:.0f}] lines={} full={} ratio={:.2f} avg_items={:.1f}",
              column.x_min, column.x_max, lines, full, ratio, average);
    // Fewer than 40% full lines, or more than 3.5 items per line on average, looks like a table
    // rather than prose.
    if (ratio < 0.4f || average > 3.5f) return false;
  }
  return true;
}

}  // namespace pagewright::layout

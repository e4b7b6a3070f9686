#include <algorithm>
#include <cmath>

#include "tables/heuristic_steps.h"
#include "tables/position_index.h"
#include "tables/table_log.h"
#include "types/numeric.h"

namespace pagewright::tables {

namespace {

constexpr float kRowTolerance = 8.0f;
constexpr float kClusterWidth = 20.0f;
constexpr float kMatchDistance = 10.0f;

// Starts of `a` that have a start of `b` strictly within 10. Both lists ascending; a - b
// falls as b grows, so the first b with a - b < 10 is the only one to check.
size_t matched_starts(const std::vector<float>& a, const std::vector<float>& b) {
  size_t matched = 0;
  for (float s : a) {
    auto it = std::partition_point(b.begin(), b.end(), [s](float t) { return !(s - t < kMatchDistance); });
    if (it != b.end() && s - *it > -kMatchDistance) ++matched;
  }
  return matched;
}

}  // namespace

float alignment_score(std::span<const AlignedRow> rows) {
  size_t n = rows.size();
  if (n < 2) return 0.0f;
  float sum = 0;
  for (size_t a = 0; a < n; ++a) {
    for (size_t b = a + 1; b < n; ++b) {
      size_t m = matched_starts(rows[a].starts, rows[b].starts) + matched_starts(rows[b].starts, rows[a].starts);
      size_t widest = std::max(rows[a].starts.size(), rows[b].starts.size());
      sum += static_cast<float>(m) / static_cast<float>(2 * widest);
    }
  }
  return sum / static_cast<float>(n * (n - 1) / 2);
}

std::vector<YRange> find_aligned_regions(std::span<const ItemPair> candidates) {
  FirstNearKey keys(kRowTolerance);
  std::vector<float> row_keys;
  std::vector<std::vector<float>> row_xs;
  for (const auto& [index, item] : candidates) {
    size_t row = keys.find_or_add(item->y);
    if (row == row_xs.size()) {
      row_xs.emplace_back();
      row_keys.push_back(item->y);
    }
    row_xs[row].push_back(item->x);
  }

  std::vector<AlignedRow> qualifying;
  for (size_t r = 0; r < row_xs.size(); ++r) {
    std::vector<float>& xs = row_xs[r];
    std::stable_sort(xs.begin(), xs.end(), total_less);
    AlignedRow row{row_keys[r], {}};
    for (float x : xs) {
      if (row.starts.empty() || x - row.starts.back() > kClusterWidth) row.starts.push_back(x);
    }
    if (row.starts.size() >= 2) qualifying.push_back(std::move(row));
  }
  table_debug(kHeuristicTarget, "find_table_regions_strict: {} row groups, {} qualifying (2+ X-clusters)",
              row_xs.size(), qualifying.size());
  if (qualifying.size() < 3) return {};

  std::stable_sort(qualifying.begin(), qualifying.end(),
                   [](const AlignedRow& a, const AlignedRow& b) { return total_less(a.y, b.y); });
  std::vector<float> gaps;
  for (size_t i = 1; i < qualifying.size(); ++i) gaps.push_back(std::fabs(qualifying[i].y - qualifying[i - 1].y));
  std::stable_sort(gaps.begin(), gaps.end(), total_less);
  float threshold = std::fmax(3.0f * gaps[gaps.size() / 2], 25.0f);

  std::vector<YRange> accepted;
  size_t start = 0;
  for (size_t i = 1; i <= qualifying.size(); ++i) {
    if (i < qualifying.size() && !(qualifying[i].y - qualifying[i - 1].y > threshold)) continue;
    if (i - start >= 3) {
      std::span<const AlignedRow> region(qualifying.data() + start, i - start);
      float score = alignment_score(region);
      table_debug(kHeuristicTarget, "  candidate region: {} rows, avg alignment score={:.2f}", region.size(), score);
      if (score >= 0.5f) accepted.push_back({region.front().y - 5.0f, region.back().y + 5.0f});
    }
    start = i;
  }
  return accepted;
}

}  // namespace pagewright::tables

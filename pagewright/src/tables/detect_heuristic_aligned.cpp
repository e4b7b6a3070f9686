#include <algorithm>
#include <cmath>
#include <map>

#include "tables/heuristic_steps.h"
#include "tables/position_index.h"
#include "tables/table_log.h"
#include "types/numeric.h"

namespace pagewright::tables {

namespace {

constexpr float kRowTolerance = 8.0f;
constexpr float kClusterWidth = 20.0f;
constexpr float kMatchDistance = 10.0f;

// Starts of either list that have a start of the other strictly within 10, counted over
// both lists in one merged walk (both ascending). s - t falls as t grows, so for each start
// the only candidates are the nearest starts of the other list on either side.
size_t matched_both_ways(const std::vector<float>& a, const std::vector<float>& b) {
  auto one_way = [](const std::vector<float>& from, const std::vector<float>& to) {
    size_t matched = 0;
    size_t j = 0;
    for (float s : from) {
      while (j < to.size() && !(s - to[j] < kMatchDistance)) ++j;
      if (j < to.size() && s - to[j] > -kMatchDistance) ++matched;
    }
    return matched;
  };
  return one_way(a, b) + one_way(b, a);
}

float pair_value(const std::vector<float>& a, const std::vector<float>& b) {
  size_t widest = std::max(a.size(), b.size());
  return static_cast<float>(matched_both_ways(a, b)) / static_cast<float>(2 * widest);
}

}  // namespace

float alignment_score(std::span<const AlignedRow> rows) {
  size_t n = rows.size();
  if (n < 2) return 0.0f;
  // Rows with the same starts score alike against every other row: each pair of distinct
  // start lists is scored once and weighted by how many row pairs it stands for.
  std::map<std::vector<float>, size_t> class_of;
  std::vector<const std::vector<float>*> starts;
  std::vector<double> members;
  for (const AlignedRow& row : rows) {
    auto [it, added] = class_of.try_emplace(row.starts, starts.size());
    if (added) {
      starts.push_back(&it->first);
      members.push_back(0);
    }
    members[it->second] += 1;
  }
  double sum = 0;
  for (size_t i = 0; i < starts.size(); ++i) {
    sum += members[i] * (members[i] - 1) / 2 * pair_value(*starts[i], *starts[i]);
    for (size_t j = i + 1; j < starts.size(); ++j) sum += members[i] * members[j] * pair_value(*starts[i], *starts[j]);
  }
  double pairs = static_cast<double>(n) * static_cast<double>(n - 1) / 2;
  return static_cast<float>(sum / pairs);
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

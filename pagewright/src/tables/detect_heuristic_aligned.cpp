#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string_view>

#include "tables/heuristic_steps.h"
#include "tables/position_index.h"
#include "tables/table_log.h"
#include "types/numeric.h"

namespace pagewright::tables {

namespace {

constexpr float kRowTolerance = 8.0f;
constexpr float kClusterWidth = 20.0f;
constexpr float kMatchDistance = 10.0f;

// The clusters of either row that line up with a cluster of the other, counted over both
// rows: their starts lie strictly within 10 of each other, or, for figures set flush right,
// their ends do. (The ends of justified lines line up too, and must not pass for columns.)
size_t matched_both_ways(const AlignedRow& a, const AlignedRow& b) {
  auto one_way = [](const AlignedRow& from, const AlignedRow& to) {
    // Ends are looked at only where both rows know them and the starts did not match: this
    // runs for every pair of unlike rows of a region.
    const bool with_ends = from.ends.size() == from.starts.size() && to.ends.size() == to.starts.size();
    size_t matched = 0;
    for (size_t i = 0; i < from.starts.size(); ++i) {
      for (size_t j = 0; j < to.starts.size(); ++j) {
        if (std::fabs(from.starts[i] - to.starts[j]) < kMatchDistance ||
            (with_ends && std::fabs(from.ends[i] - to.ends[j]) < kMatchDistance)) {
          ++matched;
          break;
        }
      }
    }
    return matched;
  };
  return one_way(a, b) + one_way(b, a);
}

// «1,204», «18.8%», «(12)», «$5»: at least one digit, and otherwise only the signs of figures.
bool is_figure_text(std::string_view text) {
  bool digit = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (std::string_view(" ,.-+%()$").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return digit;
}

float pair_value(const AlignedRow& a, const AlignedRow& b) {
  size_t widest = std::max(a.starts.size(), b.starts.size());
  return static_cast<float>(matched_both_ways(a, b)) / static_cast<float>(2 * widest);
}

}  // namespace

float alignment_score(std::span<const AlignedRow> rows) {
  size_t n = rows.size();
  if (n < 2) return 0.0f;
  // Rows with the same clusters score alike against every other row: each pair of distinct
  // cluster lists is scored once and weighted by how many row pairs it stands for.
  std::map<std::pair<std::vector<float>, std::vector<float>>, size_t> class_of;
  std::vector<const AlignedRow*> classes;
  std::vector<double> members;
  for (const AlignedRow& row : rows) {
    auto [it, added] = class_of.try_emplace({row.starts, row.ends}, classes.size());
    if (added) {
      classes.push_back(&row);
      members.push_back(0);
    }
    members[it->second] += 1;
  }
  double sum = 0;
  for (size_t i = 0; i < classes.size(); ++i) {
    sum += members[i] * (members[i] - 1) / 2 * pair_value(*classes[i], *classes[i]);
    for (size_t j = i + 1; j < classes.size(); ++j)
      sum += members[i] * members[j] * pair_value(*classes[i], *classes[j]);
  }
  double pairs = static_cast<double>(n) * static_cast<double>(n - 1) / 2;
  return static_cast<float>(sum / pairs);
}

std::vector<YRange> find_aligned_regions(std::span<const ItemPair> candidates) {
  FirstNearKey keys(kRowTolerance);
  std::vector<float> row_keys;
  struct Extent {
    float left, right;
    bool figure;
  };
  std::vector<std::vector<Extent>> row_xs;
  for (const auto& [index, item] : candidates) {
    size_t row = keys.find_or_add(item->y);
    if (row == row_xs.size()) {
      row_xs.emplace_back();
      row_keys.push_back(item->y);
    }
    row_xs[row].push_back({item->x, item->x + std::fmax(item->width, 0.0f), is_figure_text(item->text)});
  }

  std::vector<AlignedRow> qualifying;
  for (size_t r = 0; r < row_xs.size(); ++r) {
    auto& xs = row_xs[r];
    std::stable_sort(xs.begin(), xs.end(), [](const Extent& a, const Extent& b) { return total_less(a.left, b.left); });
    AlignedRow row{row_keys[r], {}, {}};
    std::vector<bool> figures;
    for (const Extent& e : xs) {
      if (row.starts.empty() || e.left - row.starts.back() > kClusterWidth) {
        row.starts.push_back(e.left);
        row.ends.push_back(e.right);
        figures.push_back(e.figure);
      } else {
        row.ends.back() = std::fmax(row.ends.back(), e.right);
        figures.back() = figures.back() && e.figure;
      }
    }
    for (size_t c = 0; c < figures.size(); ++c) {
      if (!figures[c]) row.ends[c] = -std::numeric_limits<float>::infinity();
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

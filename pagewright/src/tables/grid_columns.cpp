/*
 * Finds the column positions of a table candidate from the left edges of its items. The sorted x
 * values are cut into runs wherever a value lies more than a threshold past the current run's
 * centre, or past the previous value in chain mode. The threshold starts from the mean spacing and
 * is narrowed when the sorted gaps show a clear jump. Runs are then merged where a small cluster
 * sits beside a mostly numeric larger one, using one NearCounter built over the same items, and
 * only runs with enough nearby items are kept.
 */
#include <algorithm>
#include <cmath>
#include <numeric>

#include "tables/cell_text.h"
#include "tables/grid.h"
#include "tables/table_log.h"
#include "types/numeric.h"

namespace pagewright::tables {

namespace {

// «12», «-3.5%», «+1,200».
bool is_numeric_item(const TextItem& item) {
  std::string_view t = unicode::trim(item.text);
  // A digit is also required, so a lone «-» or «%» does not count as numeric.
  return !t.empty() && t.find_first_not_of("0123456789+,-.%") == std::string_view::npos &&
         std::any_of(t.begin(), t.end(), is_ascii_digit_byte);
}

// The items' x values, sorted, with a running count of numeric items, so the items near a
// centre are found by bisection. x - c is monotone in x, so the bisection is exact.
class NearCounter {
 public:
  NearCounter(std::span<const ItemPair> items) {
    std::vector<std::pair<float, bool>> entries;
    for (const auto& [index, item] : items) {
      // NaN x values are left out, so near() counts can total fewer than the items.
      if (!std::isnan(item->x)) entries.emplace_back(item->x, is_numeric_item(*item));
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return total_less(a.first, b.first); });
    xs_.reserve(entries.size());
    // numeric_before_[k] counts the numeric items among the first k sorted values; the leading 0
    // lets near() subtract prefixes for any range [a, b).
    numeric_before_.assign(1, 0);
    for (const auto& [x, numeric] : entries) {
      xs_.push_back(x);
      numeric_before_.push_back(numeric_before_.back() + (numeric ? 1 : 0));
    }
  }

  struct Near {
    size_t count = 0;
    size_t numeric = 0;
  };
  // Items whose x lies strictly within `t` of `c`.
  Near near(float c, float t) const {
    // The range is open at both ends: with xs 10, 20, 30, c = 20 and t = 10, only 20 is counted.
    auto first = std::partition_point(xs_.begin(), xs_.end(), [&](float x) { return !(x - c > -t); });
    auto last = std::partition_point(first, xs_.end(), [&](float x) { return x - c < t; });
    size_t a = static_cast<size_t>(first - xs_.begin());
    size_t b = static_cast<size_t>(last - xs_.begin());
    return {b - a, numeric_before_[b] - numeric_before_[a]};
  }

 private:
  std::vector<float> xs_;
  std::vector<size_t> numeric_before_;
};

// A run of the sorted x values; merging joins neighbouring runs, so a cluster stays one run.
struct Cluster {
  size_t begin;
  size_t end;
  float sum;  // running f32 sum of the members in order
  // Never divides by zero: each cluster starts with one member and only grows.
  float centre() const { return sum / static_cast<float>(end - begin); }
};

// Takes the largest step between consecutive sorted gaps, with the step lying between the b-th
// smallest and b-th largest gap, and returns the midpoint of the two gaps around it. E.g. gaps 1,
// 2, 3, 40, 45, 50: b = 3, only k = 2 is tried, jump 37, mid 21.5, so with base 25 the threshold
// becomes 21.5.
float threshold_from_gaps(std::span<const float> xs, float base, bool& chain_mode) {
  chain_mode = false;
  std::vector<float> gaps;
  for (size_t i = 1; i < xs.size(); ++i) {
    float d = xs[i] - xs[i - 1];
    // Gaps of 0.1 or less, between items sharing a left edge, are not counted.
    if (d > 0.1f) gaps.push_back(d);
  }
  size_t g = gaps.size();
  if (g < 3) return base;
  std::stable_sort(gaps.begin(), gaps.end(), total_less);
  size_t b = g / 2 < 3 ? g / 2 : 3;
  float jump = 0;
  // Stays at the middle gap when no step is positive, as when all gaps are equal.
  size_t f = g / 2;
  for (size_t k = 0; k + 2 <= g; ++k) {
    if (k + 1 < b || g - 1 - k < b) continue;
    float d = gaps[k + 1] - gaps[k];
    if (d > jump) {
      jump = d;
      f = k;
    }
  }
  float mid = (gaps[f] + gaps[std::min(f + 1, g - 1)]) * 0.5f;
  // Chain mode needs 501 or more values; clusters then grow by comparing each value with its
  // predecessor instead of the cluster centre.
  if (xs.size() >= 501 && mid < 15 && jump > 2) {
    chain_mode = true;
    return std::fmax(8.0f, mid);
  }
  // Otherwise the threshold only narrows below base, never under 8, and only after a jump above
  // 10.
  if (jump > 10 && mid < base) return std::fmax(mid, 8.0f);
  return base;
}

}  // namespace

size_t nearest_column(std::span<const float> columns, float x) {
  size_t best = 0;
  float best_d = std::fabs(x - columns[0]);
  for (size_t c = 1; c < columns.size(); ++c) {
    float d = std::fabs(x - columns[c]);
    if (d < best_d) {
      best_d = d;
      best = c;
    }
  }
  return best;
}

std::vector<float> find_column_boundaries(std::span<const ItemPair> items, bool body_font) {
  size_t n = items.size();
  if (n == 0) return {};
  std::vector<float> xs;
  xs.reserve(n);
  for (const auto& p : items) xs.push_back(p.second->x);
  std::stable_sort(xs.begin(), xs.end(), total_less);

  // Mean spacing; e.g. xs from 100 to 500 over 21 items give 20, which base raises to 25. A single
  // item gives 60, clamped to 50.
  float g = n == 1 ? 60.0f : (xs.back() - xs.front()) / static_cast<float>(n - 1);
  float base = std::fmin(50.0f, std::fmax(25.0f, g));
  bool chain = false;
  float t = threshold_from_gaps(xs, base, chain);

  std::vector<Cluster> clusters{{0, 1, xs[0]}};
  for (size_t i = 1; i < n; ++i) {
    Cluster& current = clusters.back();
    float reference = chain ? xs[i - 1] : current.centre();
    if (xs[i] - reference > t) {
      clusters.push_back({i, i + 1, xs[i]});
    } else {
      current.end = i + 1;
      current.sum += xs[i];
    }
  }
  size_t raw = clusters.size();

  NearCounter counter(items);
  // Merging needs three or more raw clusters and repeats until a pass merges nothing; after a
  // merge i stays, so the grown cluster meets its new right neighbour.
  if (raw >= 3) {
    bool merged = true;
    while (merged) {
      merged = false;
      size_t i = 0;
      while (i + 1 < clusters.size()) {
        float left = clusters[i].centre();
        float right = clusters[i + 1].centre();
        float distance = std::fabs(right - left);
        if (distance > 1.5f * t) {
          ++i;
          continue;
        }
        auto nl = counter.near(left, t);
        auto nr = counter.near(right, t);
        auto share = [](const NearCounter::Near& c) {
          return c.count == 0 ? 0.0f : static_cast<float>(c.numeric) / static_cast<float>(c.count);
        };
        // The more populous side decides, the left on equal counts. E.g. 40 items, 80 % numeric,
        // beside 3 items: 3 is at most 5 and at most 20, so they merge.
        float deciding = nr.count > nl.count ? share(nr) : share(nl);
        size_t small = std::min(nl.count, nr.count);
        size_t large = std::max(nl.count, nr.count);
        if (!(deciding > 0.5f) || small > 5 || small > large / 2) {
          ++i;
          continue;
        }
        table_debug(kGridTarget,
                    "  merging column clusters: center {:.1f} ({} items, {:.0f}% numeric) + {:.1f} ({} items, {:.0f}% "
                    "numeric), dist={:.1f}",
                    left, nl.count, share(nl) * 100.0f, right, nr.count, share(nr) * 100.0f, distance);
        Cluster& into = clusters[i];
        // The right run directly follows the left in xs, so extending end keeps the merged run
        // contiguous and its sum in order.
        for (size_t k = clusters[i + 1].begin; k < clusters[i + 1].end; ++k) into.sum += xs[k];
        into.end = clusters[i + 1].end;
        clusters.erase(clusters.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        merged = true;
      }
    }
  }

  // E.g. n = 60 over 5 clusters: q = 12, support 3; n = 20 over 4 clusters: q = 5, so the floor of
  // 2 applies.
  size_t q = n / std::max<size_t>(clusters.size(), 1);
  size_t support = q / 4 >= 3 ? q / 4 : 2;
  std::vector<float> kept;
  size_t largest_near = 0;
  for (const auto& c : clusters) {
    size_t near = counter.near(c.centre(), t).count;
    if (near >= support) {
      kept.push_back(c.centre());
      largest_near = std::max(largest_near, near);
    }
  }
  table_debug(kGridTarget, "  find_column_boundaries: {} columns (merged from {}), threshold={:.1f}, {} items",
              kept.size(), raw, t, n);
  // largest_near covers only the kept clusters.
  if (body_font && static_cast<float>(largest_near) > 0.6f * static_cast<float>(n)) return {};
  return kept;
}

}  // namespace pagewright::tables

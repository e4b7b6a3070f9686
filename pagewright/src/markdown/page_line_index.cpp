/*
 * Indexes each page's text lines by baseline so that the lines lying in a vertical window around a
 * reference baseline are found by two bisections. The constructor sorts each page's usable lines
 * by ascending y and stores their horizontal extent and first-item x in parallel arrays. `window`
 * turns a reference and interval into a contiguous stretch of those arrays. `any_block` then tiles
 * that stretch either entry by entry or with aligned blocks from the levels that `build_levels`
 * creates lazily. The two public queries supply their own visitor for each tile.
 */
#include "markdown/page_line_index.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace pagewright::markdown {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
// Windows up to this many lines are walked; wider ones use the page's levels.
constexpr size_t kWalkLimit = 32;

// Maps NaN to an infinity chosen so that the value can never win the later fmin or fmax it is
// stored for.
float nan_as(float v, float replacement) { return std::isnan(v) ? replacement : v; }

}  // namespace

// Relies on fmin and fmax returning the other operand when one is NaN, so NaN x or width values
// simply drop out. An empty span leaves the {+inf, -inf} starting pair.
std::pair<float, float> items_extent(std::span<const TextItem> items) {
  float left = kInf, right = -kInf;
  for (const TextItem& item : items) {
    left = std::fmin(left, item.x);
    right = std::fmax(right, item.x + item.width);
  }
  return {left, right};
}

PageLineIndex::PageLineIndex(std::span<const TextLine> lines) {
  std::map<uint32_t, std::vector<size_t>> by_page;
  for (size_t i = 0; i < lines.size(); ++i) {
    // Lines without items are skipped because `items.front()` is read below. NaN baselines are
    // skipped because they would break both the y sort and the partition points used by `window`.
    if (!lines[i].items.empty() && !std::isnan(lines[i].y)) by_page[lines[i].page].push_back(i);
  }
  for (auto& [number, indices] : by_page) {
    // The stable sort keeps lines on the same baseline in input order. Each of the five arrays is
    // then filled in this sorted order, so one index addresses the same line in all of them.
    std::stable_sort(indices.begin(), indices.end(), [&](size_t a, size_t b) { return lines[a].y < lines[b].y; });
    Page& page = pages_[number];
    for (size_t i : indices) {
      const TextLine& line = lines[i];
      auto [left, right] = line_extent(line);
      page.ys.push_back(line.y);
      page.lefts.push_back(nan_as(left, kInf));
      page.rights.push_back(nan_as(right, -kInf));
      // The first item's x is stored twice with opposite NaN replacements, so it is ignored by
      // both the minimum and the maximum in `first_x_range`.
      page.low_x.push_back(nan_as(line.items.front().x, kInf));
      page.high_x.push_back(nan_as(line.items.front().x, -kInf));
    }
  }
}

// The distance to the reference only grows with y (rounding is monotonic), so the lines in
// the interval are one stretch of the sorted baselines.
const PageLineIndex::Page* PageLineIndex::window(uint32_t page, float reference, const YInterval& iv, size_t& first,
                                                 size_t& last) const {
  auto it = pages_.find(page);
  if (it == pages_.end() || !std::isfinite(reference)) return nullptr;
  const std::vector<float>& ys = it->second.ys;
  // Example: reference 100, low 0 open, high 14 closed, ys {90, 100, 105, 114, 120}. `before_low`
  // holds for 90 and 100 (d = 0 is not > 0), so first = 2. `within_high` holds for 105 and 114 but
  // not 120, so last = 4.
  auto before_low = [&](float y) {
    float d = y - reference;
    return iv.low_closed ? !(d >= iv.low) : !(d > iv.low);
  };
  auto within_high = [&](float y) {
    float d = y - reference;
    return iv.high_closed ? d <= iv.high : d < iv.high;
  };
  first = static_cast<size_t>(std::partition_point(ys.begin(), ys.end(), before_low) - ys.begin());
  // The high bound is searched only from `first` on, since no line before it can be in the window.
  last = static_cast<size_t>(
      std::partition_point(ys.begin() + static_cast<std::ptrdiff_t>(first), ys.end(), within_high) - ys.begin());
  // An empty stretch returns nullptr so that callers answer "no" or "nothing" without visiting
  // anything.
  return first < last ? &it->second : nullptr;
}

// Works as a bottom-up merge sort: each level holds runs of twice the previous size, sorted by
// left end, built by merging the previous level's runs. Levels stop once a full block would exceed
// n, so n = 5 gives blocks of 2 and 4 only. The last block of a level may be partial.
void PageLineIndex::build_levels(const Page& page) {
  const size_t n = page.ys.size();
  std::vector<std::pair<float, float>> below(n);
  for (size_t i = 0; i < n; ++i) below[i] = {page.lefts[i], page.rights[i]};
  std::vector<float> below_min = page.low_x, below_max = page.high_x;
  for (size_t half = 1; 2 * half <= n; half *= 2) {
    const size_t size = 2 * half;
    Level level;
    std::vector<std::pair<float, float>> merged(n);
    for (size_t start = 0; start < n; start += size) {
      size_t mid = std::min(start + half, n), end = std::min(start + size, n);
      std::merge(below.begin() + static_cast<std::ptrdiff_t>(start), below.begin() + static_cast<std::ptrdiff_t>(mid),
                 below.begin() + static_cast<std::ptrdiff_t>(mid), below.begin() + static_cast<std::ptrdiff_t>(end),
                 merged.begin() + static_cast<std::ptrdiff_t>(start),
                 [](const auto& a, const auto& b) { return a.first < b.first; });
      // `child` is this block's first child in the level below. The last child may have no
      // sibling: with n = 5 and half = 1, start 4 gives child 4, and 5 < 5 fails, so its values
      // are copied.
      size_t child = start / half;
      bool pair = child + 1 < below_min.size();
      level.min_x.push_back(pair ? std::fmin(below_min[child], below_min[child + 1]) : below_min[child]);
      level.max_x.push_back(pair ? std::fmax(below_max[child], below_max[child + 1]) : below_max[child]);
    }
    level.sorted_left.resize(n);
    level.best_right.resize(n);
    // `best_right` is a running maximum of right ends taken in left-sorted order and reset at each
    // block. `best_right[i]` is therefore the largest right among the block's entries whose left
    // is no greater than `sorted_left[i]`.
    for (size_t start = 0; start < n; start += size) {
      float best = -kInf;
      for (size_t i = start; i < std::min(start + size, n); ++i) {
        level.sorted_left[i] = merged[i].first;
        best = std::fmax(best, merged[i].second);
        level.best_right[i] = best;
      }
    }
    below = std::move(merged);
    below_min = level.min_x;
    below_max = level.max_x;
    page.levels.push_back(std::move(level));
  }
}

// Aligned blocks of 2^k entries tile the stretch, O(log n) of them.
template <typename Visit>
bool PageLineIndex::any_block(const Page& page, size_t first, size_t last, Visit visit) {
  // The levels are built on the first wide window of a page and kept in the mutable member for
  // later calls.
  if (last - first > kWalkLimit && page.levels.empty()) build_levels(page);
  for (size_t i = first; i < last;) {
    size_t k = 0;
    // Windows of up to kWalkLimit entries keep k = 0 and visit single entries. Wider ones grow k
    // while the next larger block starting at i is aligned and ends by `last`. Example, first 3
    // and last 40: i = 3 takes one entry, then i = 4 takes a block of 4, because 4 % 8 fails.
    if (last - first > kWalkLimit) {
      while (k < page.levels.size() && i % (size_t{2} << k) == 0 && i + (size_t{2} << k) <= last) ++k;
    }
    // Level k uses `levels[k - 1]` with block number i >> k. The walk stops at the first visit
    // that returns true.
    if (visit(k == 0 ? nullptr : &page.levels[k - 1], k == 0 ? i : i >> k, size_t{1} << k)) return true;
    i += size_t{1} << k;
  }
  return false;
}

bool PageLineIndex::any_overlapping(uint32_t page_number, float reference, const YInterval& interval, float left,
                                    float right) const {
  size_t first = 0, last = 0;
  const Page* page = window(page_number, reference, interval, first, last);
  if (!page) return false;
  const size_t n = page->ys.size();
  return any_block(*page, first, last, [&](const Level* level, size_t at, size_t size) {
    // Single entries use an open overlap test, so touching ends do not count.
    if (!level) return page->lefts[at] < right && left < page->rights[at];
    size_t start = at * size, end = std::min(start + size, n);
    auto begin = level->sorted_left.begin();
    // `lower_bound` counts the block's entries whose left is below `right`. Among those, the
    // largest right end is `best_right[below - 1]`. Example: lefts {10, 50, 90}, best_right {30,
    // 70, 120}, query [40, 60): below reaches the 90 entry, 70 > 40, so true.
    size_t below = static_cast<size_t>(
        std::lower_bound(begin + static_cast<std::ptrdiff_t>(start), begin + static_cast<std::ptrdiff_t>(end), right) -
        begin);
    return below > start && left < level->best_right[below - 1];
  });
}

std::optional<std::pair<float, float>> PageLineIndex::first_x_range(uint32_t page_number, float reference,
                                                                    const YInterval& interval) const {
  size_t first = 0, last = 0;
  const Page* page = window(page_number, reference, interval, first, last);
  if (!page) return std::nullopt;
  float low = kInf, high = -kInf;
  // The visitor always returns false, so every tile is folded into the minimum and maximum. The
  // ±inf placeholders stored for NaN never win.
  any_block(*page, first, last, [&](const Level* level, size_t at, size_t) {
    low = std::fmin(low, level ? level->min_x[at] : page->low_x[at]);
    high = std::fmax(high, level ? level->max_x[at] : page->high_x[at]);
    return false;
  });
  // Both values still at their starting infinities means every first-item x in the window was NaN.
  if (low == kInf && high == -kInf) return std::nullopt;
  return std::make_pair(low, high);
}

}  // namespace pagewright::markdown

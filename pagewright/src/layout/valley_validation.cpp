/*
 * Decides which candidate valleys in a page's x histogram become column boundaries, and turns the
 * accepted ones into column ranges. SortedSide sorts items by a position key and keeps prefix and
 * suffix summaries, so each valley reads the count, list markers and vertical extent of the items
 * on each side by binary search. A valley passes only when both sides hold enough items, when the
 * smaller side is not mostly bullets, when it does not part list labels from their entries, and
 * when the two sides overlap vertically over the narrow items' span. At most three valleys are
 * kept, so a page gets at most four columns.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "layout/columns.h"
#include "layout/layout_log.h"
#include "types/numeric.h"
#include "layout/text_measure.h"
#include "unicode/chars.h"

namespace pagewright::layout {

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
// Items wider than this share of the page's horizontal extent are left out of the vertical span,
// so a full-width heading or footer does not stretch it.
constexpr float kWideShare = 0.6f;

// A marker is exactly one character after trimming, taken from a fixed set of ten code points.
bool is_list_marker(const TextItem& item) {
  std::string_view text = trimmed(item.text);
  size_t pos = 0;
  if (text.empty()) return false;
  char32_t c = unicode::next_char(text, pos);
  // A text such as a bullet followed by words fails here, because pos stops before the end.
  if (pos != text.size()) return false;
  switch (c) {
    case 0x2022: case 0x25A0: case 0x25A1: case 0x25AA: case 0x25AB:
    case 0x25C6: case 0x25C7: case 0x25CB: case 0x25CF: case 0x25E6:
      return true;
    default:
      return false;
  }
}

// bottom and top start at the infinities so the first item sets both. An empty side keeps them,
// which makes any overlap with it zero.
struct SideStats {
  size_t count = 0;
  size_t markers = 0;
  float bottom = kInf;
  float top = -kInf;
};

// Items sorted by one position key, with prefix and suffix summaries, so the items on either
// side of any x come out in O(log n) per valley.
class SortedSide {
 public:
  // Keys that are not numbers are dropped before sorting with total_less. The stable sort keeps
  // equal keys in input order.
  template <typename Key>
  SortedSide(ItemRefs items, Key key) {
    struct Entry {
      float key;
      const TextItem* item;
    };
    std::vector<Entry> entries;
    entries.reserve(items.size());
    for (const TextItem* item : items) {
      float k = key(*item);
      // A position that is not a number is on neither side of any valley.
      if (!std::isnan(k)) entries.push_back({k, item});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return total_less(a.key, b.key); });
    size_t n = entries.size();
    keys_.resize(n);
    // prefix_[i] summarises the first i sorted entries and suffix_[i] those from i on. The extra
    // slot makes prefix_[0] and suffix_[n] empty summaries.
    prefix_.assign(n + 1, SideStats{});
    suffix_.assign(n + 1, SideStats{});
    for (size_t i = 0; i < n; ++i) {
      keys_[i] = entries[i].key;
      prefix_[i + 1] = extend(prefix_[i], *entries[i].item);
    }
    for (size_t i = n; i > 0; --i) suffix_[i - 1] = extend(suffix_[i], *entries[i - 1].item);
  }

  // Items whose key is at most x.
  const SideStats& at_most(float x) const {
    // upper_bound gives the number of keys at most x. With keys 10, 20, 20, 30 and x = 20 the
    // index is 3, and prefix_[3] holds the three items at most 20.
    return prefix_[std::upper_bound(keys_.begin(), keys_.end(), x) - keys_.begin()];
  }
  // Items whose key is above x.
  const SideStats& above(float x) const {
    // The same index into suffix_ gives the items above x: in the example, only the item at 30.
    return suffix_[std::upper_bound(keys_.begin(), keys_.end(), x) - keys_.begin()];
  }
  // Items whose key is at least x.
  const SideStats& at_least(float x) const {
    // lower_bound gives the index of the first key not below x. In the example that index is 1,
    // and suffix_[1] holds the three items at least 20.
    return suffix_[std::lower_bound(keys_.begin(), keys_.end(), x) - keys_.begin()];
  }

 private:
  static SideStats extend(SideStats s, const TextItem& item) {
    ++s.count;
    if (is_list_marker(item)) ++s.markers;
    if (item.y < s.bottom) s.bottom = item.y;
    if (item.y > s.top) s.top = item.y;
    return s;
  }
  std::vector<float> keys_;
  std::vector<SideStats> prefix_;
  std::vector<SideStats> suffix_;
};

struct AcceptedValley {
  ValleyCandidate valley;
  // The item counts on each side of the valley, used to score valleys when more than three pass.
  size_t left = 0;
  size_t right = 0;
};

// Bin indices map to x as index * bin_width + min_x. With start 10, end 14, bin width 5 and min_x
// 50, the centre is (100 + 120) / 2 = 110.
float valley_centre(const ValleyCandidate& c, float min_x, float bin_width) {
  return (static_cast<float>(c.start) * bin_width + min_x + (static_cast<float>(c.end) * bin_width + min_x)) *
         0.5f;
}

// The same midpoint as valley_centre, computed from the summed bin indices: (10 + 14) * 0.5 * 5 +
// 50 = 110.
float boundary_of(const ValleyCandidate& c, float min_x, float bin_width) {
  return static_cast<float>(c.start + c.end) * 0.5f * bin_width + min_x;
}

}  // namespace

std::vector<ColumnRange> validate_valleys(std::span<const ValleyCandidate> candidates, ItemRefs page_items,
                                          float min_x, float bin_width, float max_x, uint32_t page,
                                          bool by_centre) {
  float least_x = kInf, greatest_right = -kInf;
  for (const TextItem* item : page_items) {
    least_x = std::min(least_x, item->x);
    greatest_right = std::max(greatest_right, right_edge(*item));
  }
  float page_width = greatest_right - least_x;
  // With no narrow items, both bounds keep their infinities and span is negative, so the overlap
  // test below is skipped.
  float narrow_bottom = kInf, narrow_top = -kInf;
  for (const TextItem* item : page_items) {
    if (effective_width(*item) <= kWideShare * page_width) {
      narrow_bottom = std::min(narrow_bottom, item->y);
      narrow_top = std::max(narrow_top, item->y);
    }
  }
  float span = narrow_top - narrow_bottom;

  // By centre, an item's centre decides its side. Otherwise the left side holds the items whose
  // right edge is at most the valley's centre, and the right side those whose x is at least it, so
  // an item straddling the valley counts on neither side.
  std::optional<SortedSide> centres, right_edges, lefts;
  if (by_centre) {
    centres.emplace(page_items, [](const TextItem& it) { return centre_x(it); });
  } else {
    right_edges.emplace(page_items, [](const TextItem& it) { return right_edge(it); });
    lefts.emplace(page_items, [](const TextItem& it) { return it.x; });
  }

  std::vector<float> centres_of_valleys;
  for (const ValleyCandidate& candidate : candidates)
    centres_of_valleys.push_back(valley_centre(candidate, min_x, bin_width));
  // One flag per candidate, in the candidates' order, so index k matches candidates[k].
  const std::vector<bool> parts_labels = cuts_parting_labels(centres_of_valleys, page_items);
  std::vector<AcceptedValley> accepted;
  for (size_t k = 0; k < candidates.size(); ++k) {
    const ValleyCandidate& candidate = candidates[k];
    float cx = valley_centre(candidate, min_x, bin_width);
    const SideStats& left = by_centre ? centres->at_most(cx) : right_edges->at_most(cx);
    const SideStats& right = by_centre ? centres->above(cx) : lefts->at_least(cx);
    size_t smaller = std::min(left.count, right.count);
    size_t larger = std::max(left.count, right.count);
    // Both sides need items: for example, 12 items against 2 is rejected, and 9 against 9 is
    // rejected too.
    if (larger < 10 || smaller < 3) {
      log_debug("  valley rejected: counts smaller={} larger={}", smaller, larger);
      continue;
    }
    // On equal counts the left side is tested. With 4 markers among 5 items the share is 0.8 and
    // the valley is rejected.
    const SideStats& fewer = left.count <= right.count ? left : right;
    if (static_cast<float>(fewer.markers) / static_cast<float>(smaller) >= 0.8f) {
      log_debug("  valley rejected: list-marker column");
      continue;
    }
    if (parts_labels[k]) {
      log_debug("  valley rejected: list labels beside their entries");
      continue;
    }
    // For sides spanning y 100..500 and 300..700 over a span of 600, the overlap is 200 and the
    // ratio 0.33, so the valley passes.
    if (span > 0) {
      float overlap = std::max(0.0f, std::min(left.top, right.top) - std::max(left.bottom, right.bottom));
      float ratio = overlap / span;
      if (ratio < 0.3f) {
        log_debug("  valley rejected: overlap {:.0f}/{:.0f} = {:.2f} < {:.2f}", overlap, span, ratio, 0.3f);
        continue;
      }
    }
    accepted.push_back({candidate, left.count, right.count});
  }

  if (accepted.empty()) {
    log_debug("page {}: {} valleys found but none passed validation", page, candidates.size());
    return {{min_x, max_x}};
  }
  if (log::enabled(log::Level::Debug)) {
    std::vector<float> boundaries;
    for (const AcceptedValley& a : accepted) boundaries.push_back(boundary_of(a.valley, min_x, bin_width));
    log_debug("page {}: {} columns detected (boundaries: {})", page, accepted.size() + 1,
              float_list_text(boundaries));
  }
  // The score is the valley's width in bins times its smaller side, so 4 bins with 20 items (80)
  // beats 10 bins with 5 (50). The best three are kept, then sorted back by start so the ranges
  // run left to right.
  if (accepted.size() > 3) {
    auto score = [](const AcceptedValley& a) {
      return static_cast<float>(a.valley.end - a.valley.start) * static_cast<float>(std::min(a.left, a.right));
    };
    std::stable_sort(accepted.begin(), accepted.end(),
                     [&](const AcceptedValley& a, const AcceptedValley& b) { return score(a) > score(b); });
    accepted.resize(3);
    std::stable_sort(accepted.begin(), accepted.end(), [](const AcceptedValley& a, const AcceptedValley& b) {
      return a.valley.start < b.valley.start;
    });
  }
  // Each boundary ends one range and starts the next. The first range starts at min_x and the last
  // ends at max_x, so n accepted valleys give n + 1 ranges.
  std::vector<ColumnRange> ranges;
  float left_edge = min_x;
  for (const AcceptedValley& a : accepted) {
    float boundary = boundary_of(a.valley, min_x, bin_width);
    ranges.push_back({left_edge, boundary});
    left_edge = boundary;
  }
  ranges.push_back({left_edge, max_x});
  return ranges;
}

}  // namespace pagewright::layout

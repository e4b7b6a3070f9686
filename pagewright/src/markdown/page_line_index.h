#pragma once
// The lines of each page ordered by baseline, so that the lines lying a given vertical distance
// from a baseline are found by bisection, and two questions about them are answered without
// visiting each one: does one of them overlap an x-range, and how far left and right do their
// first items start. Hostile pages with thousands of lines on a few baselines stay cheap.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "types/records.h"

namespace pagewright::markdown {

// Vertical distances d = y - reference, between `low` and `high`; each bound open or closed.
struct YInterval {
  float low = 0;
  bool low_closed = false;
  float high = 0;
  bool high_closed = true;
};

class PageLineIndex {
 public:
  // Indexes the lines that have items and a baseline that is not NaN. Lines of a page need
  // not be contiguous.
  explicit PageLineIndex(std::span<const TextLine> lines);

  // Some line of `page` whose baseline lies in the interval from `reference` has its smallest
  // item x below `right` and its largest item end (x + width) beyond `left`. A reference that
  // is not finite has no lines around it.
  bool any_overlapping(uint32_t page, float reference, const YInterval& interval, float left, float right) const;

  // The smallest and largest first-item x (stored order) of those lines, NaN values left out;
  // nothing when no line with a number there lies in the interval.
  std::optional<std::pair<float, float>> first_x_range(uint32_t page, float reference, const YInterval& interval) const;

 private:
  // Entries 2^k at a time: each block's left ends in ascending order with the running
  // largest right end beside them, and the block's smallest and largest first-item x.
  struct Level {
    std::vector<float> sorted_left;
    std::vector<float> best_right;
    std::vector<float> min_x;
    std::vector<float> max_x;
  };
  // One page's lines in ascending baseline order.
  struct Page {
    std::vector<float> ys;
    std::vector<float> lefts;   // NaN as +inf: never left of anything
    std::vector<float> rights;  // NaN as -inf
    std::vector<float> low_x;   // first-item x, NaN as +inf
    std::vector<float> high_x;  // first-item x, NaN as -inf
    // Levels 1, 2, ...; built on the first window too wide to walk.
    mutable std::vector<Level> levels;
  };

  const Page* window(uint32_t page, float reference, const YInterval& interval, size_t& first, size_t& last) const;
  static void build_levels(const Page& page);
  // Calls visit(level or nullptr, block or entry) for the blocks that tile [first, last).
  template <typename Visit>
  static bool any_block(const Page& page, size_t first, size_t last, Visit visit);

  std::map<uint32_t, Page> pages_;
};

// Smallest x and largest x + width of the items (NaN values left out; no items give +inf and
// -inf).
std::pair<float, float> items_extent(std::span<const TextItem> items);
inline std::pair<float, float> line_extent(const TextLine& line) { return items_extent(line.items); }

}  // namespace pagewright::markdown

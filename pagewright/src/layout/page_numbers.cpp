/*
 * Picks out page numbers among short numeric runs, places runs in the side bands of a page's text
 * extent, and gives each page's text extent and a cap on plausible numbers. page_number_candidates
 * first marks every one-to-four-digit run near the top or bottom of a page. Only pages holding
 * such a candidate then get a frame: their baseline range and the sorted baselines of their short
 * numbers. It then drops candidates that sit in a stack of axis labels. On pages whose text leaves
 * the upright band, it also drops candidates that do not stand alone on an outermost row.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "layout/furniture.h"
#include "layout/furniture_phases.h"
#include "layout/text_measure.h"
#include "unicode/chars.h"

namespace pagewright::layout {

namespace {

// Portrait Letter and A4 pages keep their text within this height; a page whose text leaves it
// has been turned or carries an offset frame, and the fixed band says nothing about its margins.
constexpr float kUprightFrameTop = 842.0f;
// Baselines this close count as one row; the same margin decides whether a run lies on the page's
// outermost row.
constexpr float kRowTolerance = 3.0f;
// An axis's tick labels: short numbers sharing a left or right edge, this close one above another.
constexpr float kStackEdge = 2.0f;
// A stack neighbour must sit more than a row apart but at most this far above or below.
constexpr float kStackReach = 30.0f;
// Two such neighbours make a stack, so a label with others above and below it is dropped while a
// lone folio has none.
constexpr size_t kStackNeighbours = 2;

// Only text or form-field runs whose trimmed text is one to four ASCII digits pass, so values stay
// below 10000; "0042" gives 42, while "12a" and "12345" give nothing.
std::optional<uint32_t> short_number(const TextItem& item) {
  if (!item.kind.is_text() && !item.kind.is_form_field()) return std::nullopt;
  std::string_view digits = trimmed(item.text);
  if (digits.empty() || digits.size() > 4) return std::nullopt;
  uint32_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value;
}

// A page's vertical text extent and the sorted baselines of all its short numbers; infinite
// starting bounds let the first finite baseline set both low and high.
struct PageFrame {
  float low = std::numeric_limits<float>::infinity();
  float high = -std::numeric_limits<float>::infinity();
  std::vector<float> short_number_ys;
  // Text from 40 to 800 is upright; text reaching 1000 or dipping below 0 is not.
  bool upright() const { return low >= 0.0f && high <= kUprightFrameTop; }
};

// Short numbers stacked down one edge, as a chart's axis labels stand: a folio stands alone.
bool in_a_stack_of_numbers(const TextItem& item, std::span<const TextItem* const> numbers) {
  size_t neighbours = 0;
  for (const TextItem* other : numbers) {
    // Runs on the same row or more than 30 away are no part of the stack; the item itself is
    // skipped by address.
    if (other == &item || std::fabs(other->y - item.y) <= kRowTolerance ||
        std::fabs(other->y - item.y) > kStackReach)
      continue;
    // A shared left or shared right edge within 2 units covers both left- and right-aligned
    // labels.
    if (std::fabs(other->x - item.x) <= kStackEdge || std::fabs(right_edge(*other) - right_edge(item)) <= kStackEdge)
      ++neighbours;
  }
  return neighbours >= kStackNeighbours;
}

}  // namespace

// Keeps a short number only in the bottom 100 or above 720; a NaN baseline fails both comparisons
// and is rejected.
std::optional<uint32_t> page_number_of(const TextItem& item) {
  auto number = short_number(item);
  if (!number) return std::nullopt;
  if (!(item.y < 100.0f || item.y > 720.0f)) return std::nullopt;
  return number;
}

std::vector<std::optional<uint32_t>> page_number_candidates(std::span<const TextItem> items) {
  std::vector<std::optional<uint32_t>> candidates(items.size());
  std::unordered_map<uint32_t, PageFrame> frames;
  for (size_t i = 0; i < items.size(); ++i) {
    candidates[i] = page_number_of(items[i]);
    // Pages without a candidate get no frame, and later passes skip them.
    if (candidates[i]) frames.try_emplace(items[i].page);
  }
  if (frames.empty()) return candidates;

  for (const TextItem& item : items) {
    auto frame = frames.find(item.page);
    if (frame == frames.end() || (!item.kind.is_text() && !item.kind.is_form_field())) continue;
    // Blank runs and non-finite baselines are kept out of the extent.
    if (trimmed(item.text).empty() || !std::isfinite(item.y)) continue;
    frame->second.low = std::min(frame->second.low, item.y);
    frame->second.high = std::max(frame->second.high, item.y);
    // Every short number is recorded, not just candidates, so the row test sees table figures too.
    if (short_number(item)) frame->second.short_number_ys.push_back(item.y);
  }
  for (auto& [page, frame] : frames) std::sort(frame.short_number_ys.begin(), frame.short_number_ys.end());

  std::unordered_map<uint32_t, std::vector<const TextItem*>> numbers;
  for (const TextItem& item : items) {
    if (frames.contains(item.page) && short_number(item)) numbers[item.page].push_back(&item);
  }
  for (size_t i = 0; i < items.size(); ++i) {
    if (candidates[i] && in_a_stack_of_numbers(items[i], numbers[items[i].page])) candidates[i].reset();
  }

  for (size_t i = 0; i < items.size(); ++i) {
    if (!candidates[i]) continue;
    const PageFrame& frame = frames.at(items[i].page);
    if (frame.upright()) continue;
    float y = items[i].y;
    // Outer means within 3 of the page's lowest or highest baseline; with low 40, a candidate at
    // 42 qualifies and one at 60 does not.
    bool outer_row = y < frame.low + kRowTolerance || y > frame.high - kRowTolerance;
    const auto& ys = frame.short_number_ys;
    // Counts ys in the open interval (y-3, y+3). The candidate is in ys itself, so a count of 1
    // means it is alone; a second number at 41.5 beside one at 40 makes 2 and drops it.
    auto first = std::upper_bound(ys.begin(), ys.end(), y - kRowTolerance);
    auto last = std::lower_bound(first, ys.end(), y + kRowTolerance);
    // A row of several short numbers is a table row (or its header of years), not a folio.
    if (!outer_row || last - first != 1) candidates[i].reset();
  }
  return candidates;
}

// Needs an extent at least 26 font sizes wide, e.g. 260 at size 10. A run whose centre lies in the
// extent's left or right quarter is in that band; for extent 50..550, centre ≤175 is Left, ≥425 is
// Right.
SideBand side_band(const TextItem& item, const PageTextExtent& extent) {
  float width = extent.right - extent.left;
  if (!extent.present || 26.0f * item.font_size > width) return SideBand::Neither;
  float centre = centre_x(item);
  if (centre <= extent.left + 0.25f * width) return SideBand::Left;
  if (centre >= extent.right - 0.25f * width) return SideBand::Right;
  return SideBand::Neither;
}

namespace furniture_detail {

// Four times the page count, computed in 64 bits so it cannot wrap, capped at UINT32_MAX and never
// below 100; 10 pages give 100, 300 give 1200.
uint32_t number_limit(uint32_t page_count) {
  uint64_t four = static_cast<uint64_t>(page_count) * 4;
  return static_cast<uint32_t>(std::max<uint64_t>(100, std::min<uint64_t>(four, UINT32_MAX)));
}

// Per page, the leftmost start and rightmost right edge of runs of any kind with non-empty text;
// pages with only blank runs get no entry.
std::map<uint32_t, PageTextExtent> page_text_extents(std::span<const TextItem> items) {
  std::map<uint32_t, PageTextExtent> extents;
  for (const TextItem& item : items) {
    if (trimmed(item.text).empty()) continue;
    auto [it, added] = extents.try_emplace(item.page);
    PageTextExtent& e = it->second;
    if (added) {
      e = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), true};
    }
    e.left = std::min(e.left, item.x);
    e.right = std::max(e.right, right_edge(item));
  }
  return extents;
}

}  // namespace furniture_detail

}  // namespace pagewright::layout

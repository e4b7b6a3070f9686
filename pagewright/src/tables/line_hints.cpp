/*
 * Finds dense ruled grids, such as timetables, on one page from line segments and rectangles
 * alone. line_table_hints keeps the page's long, nearly straight segments; candidate_boxes groups
 * vertical rules that share a start and end into bands, and record_runs finds the evenly pitched
 * column runs each horizontal rule crosses. suppress_overlapping then drops larger boxes that
 * mostly cover smaller ones. Each remaining box is replaced by the smallest drawn rectangle that
 * frame_rect_for_hint accepts, widened by kMargin, sorted and deduplicated.
 */
#include "tables/line_hints.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "tables/rule_segments.h"
#include "types/numeric.h"
#include "types/on_page.h"

namespace pagewright::tables {

namespace {

constexpr float kShortestSegment = 40.0f;
constexpr float kSlope = 0.035f;
// Both the page-wide gate and each band need this many distinct column positions; it also keeps
// the gap list long enough for the quartile in record_runs.
constexpr size_t kFewestColumns = 27;
constexpr size_t kFewestHorizontal = 3;
constexpr float kBucket = 6.0f;
constexpr float kTolerance = 6.0f;
constexpr float kSnap = 3.0f;
constexpr float kLowestBand = 60.0f;
constexpr float kShortestRun = 120.0f;
constexpr float kRegularity = 1.35f;
constexpr size_t kIrregularGaps = 2;
constexpr float kSuppressOverlap = 0.8f;
constexpr size_t kMostBoxesInFrame = 4;
constexpr float kPageCorner = 5.0f;
constexpr float kMargin = 20.0f;

using Key = std::pair<int32_t, int32_t>;

int32_t nearest(float v) { return saturating_cast<int32_t>(std::round(static_cast<double>(v))); }

// Only long segments count here: the strokes of a dense grid, not of its text.
constexpr RuleLimits kHintRules{kShortestSegment, kSlope};

float area_of(const HintBox& b) { return (b.x1 - b.x0) * (b.y1 - b.y0); }

// The span must be non-empty, since the sum is divided by its size.
float mean_start(std::span<const RuleSegment> rules) {
  float sum = 0;
  for (const auto& r : rules) sum += r.start;
  return sum / static_cast<float>(rules.size());
}

float mean_end(std::span<const RuleSegment> rules) {
  float sum = 0;
  for (const auto& r : rules) sum += r.end;
  return sum / static_cast<float>(rules.size());
}

// Run map: (first index, end index) into a band's positions -> the y of each horizontal
// rule that crossed that run. Ordered, so candidates come in key order.
using RunMap = std::map<std::pair<size_t, size_t>, std::vector<float>>;

// The runs of evenly pitched columns that one horizontal rule spans.
void record_runs(const RuleSegment& h, std::span<const float> s, RunMap& runs) {
  // lo is the first column at or right of the rule's start less 6, and hi the first past its end
  // plus 6, so [lo, hi) are the columns the rule crosses; partition_point needs s ascending.
  const size_t lo = static_cast<size_t>(
      std::partition_point(s.begin(), s.end(), [&](float v) { return !(v >= h.start - kTolerance); }) - s.begin());
  const size_t hi = static_cast<size_t>(
      std::partition_point(s.begin(), s.end(), [&](float v) { return !(v > h.end + kTolerance); }) - s.begin());
  if (hi < lo || hi - lo < kFewestColumns) return;
  std::span<const float> range = s.subspan(lo, hi - lo);
  std::vector<float> gaps = consecutive_gaps(range);
  std::vector<float> sorted = gaps;
  std::stable_sort(sorted.begin(), sorted.end(), total_less);
  // q is the lower-quartile gap: 27 columns 10 apart give 26 gaps, q = sorted[6] = 10, narrow = 15
  // and run_break = 30.
  const float q = sorted[sorted.size() / 4];
  const float narrow = std::fmax(1.5f * q, 6.0f);
  const auto small = static_cast<size_t>(std::count_if(gaps.begin(), gaps.end(), [&](float g) { return g <= narrow; }));
  const float run_break = std::fmax(3.0f * q, 12.0f);

  bool recorded = false;
  size_t first = 0;
  // Splits the crossed columns at gaps wider than run_break; each piece of at least 27 columns
  // spanning 120 is recorded. The 27 columns above form one piece, 0 to 26, spanning 260.
  for (size_t i = 0; i < range.size(); ++i) {
    const bool last = i + 1 == range.size();
    if (!last && !(gaps[i] > run_break)) continue;
    if (i + 1 - first >= kFewestColumns && range[i] - range[first] >= kShortestRun) {
      runs[{lo + first, lo + i + 1}].push_back(h.position);
      recorded = true;
    }
    first = i + 1;
  }
  // Only when no piece qualified does the whole crossed range get a second chance.
  if (recorded) return;
  const float span = range.back() - range.front();
  // The range counts if its extent is at most 1.35 times q per gap, at least 120, and no more than
  // two gaps are wider than narrow.
  if (span <= kRegularity * q * static_cast<float>(range.size() - 1) && span >= kShortestRun &&
      gaps.size() - small <= kIrregularGaps) {
    runs[{lo, hi}].push_back(h.position);
  }
}

std::vector<HintBox> candidate_boxes(const ClassifiedRules& rules) {
  std::map<Key, std::vector<size_t>> buckets;
  for (size_t i = 0; i < rules.vertical.size(); ++i) {
    const auto& v = rules.vertical[i];
    // A rule from 500 to 600 gets key (83, 100); rules with nearly equal ends share a key or sit
    // in a neighbouring one.
    buckets[{nearest(v.start / kBucket), nearest(v.end / kBucket)}].push_back(i);
  }
  std::vector<HintBox> candidates;
  std::vector<RuleSegment> filed, band;
  for (const auto& [key, members] : buckets) {
    filed.clear();
    for (size_t i : members) filed.push_back(rules.vertical[i]);
    const float ms = mean_start(filed);
    const float me = mean_end(filed);
    band.clear();
    // The band collects rules from the 3×3 neighbouring keys whose ends lie within 6 of this
    // bucket's means, so rules rounded into adjacent buckets still join.
    for (int64_t d0 = -1; d0 <= 1; ++d0) {
      for (int64_t d1 = -1; d1 <= 1; ++d1) {
        const int64_t k0 = key.first + d0;
        const int64_t k1 = key.second + d1;
        // Keys may already sit at the int32 limits, so neighbours beyond them are skipped rather
        // than wrapped.
        if (k0 < INT32_MIN || k0 > INT32_MAX || k1 < INT32_MIN || k1 > INT32_MAX) continue;
        auto found = buckets.find({static_cast<int32_t>(k0), static_cast<int32_t>(k1)});
        if (found == buckets.end()) continue;
        for (size_t i : found->second) {
          const auto& v = rules.vertical[i];
          if (std::fabs(v.start - ms) <= kTolerance && std::fabs(v.end - me) <= kTolerance) band.push_back(v);
        }
      }
    }
    std::vector<float> xs;
    for (const auto& v : band) xs.push_back(v.position);
    // Positions within 3 of each other merge, so a column 2.9 from its neighbour is not a 27th
    // column.
    const std::vector<float> s = snap_positions(xs, kSnap);
    if (s.size() < kFewestColumns) continue;
    const float ms2 = mean_start(band);
    const float me2 = mean_end(band);
    if (me2 - ms2 < kLowestBand) continue;
    RunMap runs;
    for (const auto& h : rules.horizontal) {
      // Only horizontal rules within the band's height, give or take 6, can mark its rows.
      if (h.position < ms2 - kTolerance || h.position > me2 + kTolerance) continue;
      record_runs(h, s, runs);
    }
    for (const auto& [run, ys] : runs) {
      // A run needs three distinct rule heights after snapping; its box spans the run's first to
      // last column (run.second is exclusive) and the band's mean bottom to top.
      if (snap_positions(ys, kSnap).size() >= kFewestHorizontal) {
        candidates.push_back({s[run.first], ms2, s[run.second - 1], me2});
      }
    }
  }
  return candidates;
}

// The smaller candidates win over those they mostly cover.
std::vector<HintBox> suppress_overlapping(std::vector<HintBox> candidates) {
  // Ascending area, stable for ties. A candidate is dropped when its overlap with a kept box
  // reaches 0.8 of the smaller area: a 100..360 box lies wholly inside 100..390, so the wider one
  // goes.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const HintBox& a, const HintBox& b) { return total_less(area_of(a), area_of(b)); });
  std::vector<HintBox> kept;
  for (const HintBox& c : candidates) {
    bool covered = std::any_of(kept.begin(), kept.end(), [&](const HintBox& k) {
      const float w = std::fmax(0.0f, std::fmin(c.x1, k.x1) - std::fmax(c.x0, k.x0));
      const float h = std::fmax(0.0f, std::fmin(c.y1, k.y1) - std::fmax(c.y0, k.y0));
      return w * h >= kSuppressOverlap * std::fmin(area_of(c), area_of(k));
    });
    if (!covered) kept.push_back(c);
  }
  return kept;
}

// Beside one another: overlapping by half the smaller extent across, apart by at most half
// the smaller extent along.
bool side_by_side(float a0, float a1, float b0, float b1, float c0, float c1, float d0, float d1) {
  // The overlap is measured across the pair and the gap along it; both are compared with half the
  // smaller extent.
  const float overlap = std::fmax(0.0f, std::fmin(a1, b1) - std::fmax(a0, b0));
  const float gap = std::fmax(0.0f, std::fmax(c0, d0) - std::fmin(c1, d1));
  return overlap >= 0.5f * std::fmin(a1 - a0, b1 - b0) && gap <= 0.5f * std::fmin(c1 - c0, d1 - d0);
}

bool next_to(const HintBox& b, const HintBox& g) {
  // The first test covers boxes in one row, close in x; the second covers boxes stacked in one
  // column, close in y.
  return side_by_side(b.y0, b.y1, g.y0, g.y1, b.x0, b.x1, g.x0, g.x1) ||
         side_by_side(b.x0, b.x1, g.x0, g.x1, b.y0, b.y1, g.y0, g.y1);
}

}  // namespace

std::vector<float> consecutive_gaps(std::span<const float> positions) {
  std::vector<float> gaps;
  for (size_t i = 0; i + 1 < positions.size(); ++i) gaps.push_back(positions[i + 1] - positions[i]);
  return gaps;
}

std::vector<HintBox> hint_boxes_inside(std::span<const HintBox> kept, float rx0, float rx1, float ry0, float ry1) {
  std::vector<HintBox> out;
  for (const HintBox& k : kept) {
    if (rx0 <= k.x0 + 6 && rx1 >= k.x1 - 6 && ry0 <= k.y0 + 6 && ry1 >= k.y1 - 6) out.push_back(k);
  }
  return out;
}

std::optional<FrameRect> frame_rect_for_hint(const PdfRect& rect, const HintBox& hint, std::span<const HintBox> kept) {
  // A negative width or height means the rectangle was drawn from the opposite corner, so the
  // corners are normalised first.
  const float x0 = rect.width < 0 ? rect.x + rect.width : rect.x;
  const float y0 = rect.height < 0 ? rect.y + rect.height : rect.y;
  const float w = std::fabs(rect.width);
  const float h = std::fabs(rect.height);
  const float x1 = x0 + w;
  const float y1 = y0 + h;
  std::vector<HintBox> listed = hint_boxes_inside(kept, x0, x1, y0, y1);
  // Between one and four kept boxes may lie inside, and every one besides the hint must be beside
  // it.
  if (listed.empty() || listed.size() > kMostBoxesInFrame) return std::nullopt;
  for (const HintBox& g : listed) {
    if (!(g == hint) && !next_to(hint, g)) return std::nullopt;
  }
  HintBox u = listed.front();
  for (const HintBox& g : listed) {
    u.x0 = std::fmin(u.x0, g.x0);
    u.y0 = std::fmin(u.y0, g.y0);
    u.x1 = std::fmax(u.x1, g.x1);
    u.y1 = std::fmax(u.y1, g.y1);
  }
  const bool encloses = x0 <= hint.x0 + 6 && x1 >= hint.x1 - 6 && y0 <= hint.y0 + 6 && y1 >= hint.y1 - 6;
  // A 270×110 frame around a 260×100 grid passes (270 ≤ 520, 110 ≤ 400); a frame 530 wide fails.
  const bool modest = w <= 2 * (u.x1 - u.x0) && h <= 4 * (u.y1 - u.y0);
  // A rectangle from the page corner is the page's background, not a frame.
  const bool page_corner = x0 < kPageCorner && y0 < kPageCorner;
  if (!encloses || !modest || page_corner) return std::nullopt;
  return FrameRect{{x0, y0, x1, y1}, w * h};
}

// Each box is compared only with the last one kept, so callers sort first; near-equal boxes
// separated by another both stay.
void dedup_near_boxes(std::vector<HintBox>& boxes) {
  std::vector<HintBox> kept;
  for (const HintBox& b : boxes) {
    if (!kept.empty()) {
      const HintBox& k = kept.back();
      if (std::fabs(b.x0 - k.x0) <= 6 && std::fabs(b.y0 - k.y0) <= 6 && std::fabs(b.x1 - k.x1) <= 6 &&
          std::fabs(b.y1 - k.y1) <= 6) {
        continue;
      }
    }
    kept.push_back(b);
  }
  boxes = std::move(kept);
}

std::vector<HintBox> line_table_hints(std::span<const PdfLine> lines, std::span<const PdfRect> rects, uint32_t page) {
  const ClassifiedRules rules = classify_rule_segments(lines_on_page(lines, page), kHintRules);
  // Too few long rules on the page for any band to pass.
  if (rules.vertical.size() < kFewestColumns || rules.horizontal.size() < kFewestHorizontal) return {};
  std::vector<HintBox> boxes = suppress_overlapping(candidate_boxes(rules));
  // The copy keeps frames of later boxes judged against the unwidened boxes, and keeps g == hint
  // comparing with the box before it is replaced.
  const std::vector<HintBox> kept = boxes;
  for (HintBox& b : boxes) {
    std::optional<FrameRect> frame;
    for (const PdfRect& r : rects) {
      if (r.page != page) continue;
      auto f = frame_rect_for_hint(r, b, kept);
      // Of all accepted rectangles, the smallest area becomes the frame.
      if (f && (!frame || f->area < frame->area)) frame = f;
    }
    if (frame) b = frame->box;
    // The margin is added whether or not a frame was found: a grid of 100..360 × 500..600 becomes
    // 80..380 × 480..620.
    b = {b.x0 - kMargin, b.y0 - kMargin, b.x1 + kMargin, b.y1 + kMargin};
  }
  if (boxes.size() >= 2) {
    // Orders by left edge, ties by bottom, with total_less, giving the output order and letting
    // dedup_near_boxes compare neighbours.
    std::stable_sort(boxes.begin(), boxes.end(), [](const HintBox& a, const HintBox& b) {
      if (total_order_key(a.x0) != total_order_key(b.x0)) return total_less(a.x0, b.x0);
      return total_less(a.y0, b.y0);
    });
    dedup_near_boxes(boxes);
  }
  return boxes;
}

}  // namespace pagewright::tables

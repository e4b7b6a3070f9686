#include "tables/rect_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "tables/rect_items.h"
#include "tables/rule_segments.h"
#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::tables {

namespace {

constexpr size_t kFewestBars = 4;
constexpr float kPositionTolerance = 2.0f;
constexpr float kTwinTolerance = 3.0f;
constexpr float kBandTolerance = 3.0f;
constexpr float kMinBandSide = 5.0f;

struct BarReading {
  float thickness;
  float length;
  float position;
  float base;
};

BarReading read_bar(const BoundingBox& b, BarOrientation orientation) {
  if (orientation == BarOrientation::Vertical) return {b.width, b.height, b.x, b.y};
  return {b.height, b.width, b.y, b.x};
}

float thickness_tolerance(float anchor) { return std::max(0.1f * anchor, 2.0f); }

bool is_bar_like(const BarReading& r, float anchor, float tolerance) {
  return std::fabs(r.thickness - anchor) <= tolerance && r.length > 0 && r.length < 20.0f * anchor;
}

bool is_numeric_char(char32_t c) { return (c >= '0' && c <= '9') || c == ',' || c == '.' || c == '%' || c == '-'; }

uint32_t float_bits(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

// The bar-chart steps for every anchor of one box list. An anchor's verdict depends only
// on its thickness, so each distinct thickness is judged once; whether a box holds
// numeric text does not depend on the anchor at all and is read once per box.
class BarChartTest {
 public:
  BarChartTest(std::span<const BoundingBox> boxes, std::span<const TextItem> items, uint32_t page)
      : boxes_(boxes), items_(items), page_(page), numeric_(boxes.size(), kUnknown) {}

  bool run(BarOrientation orientation) {
    index_thickness(orientation);
    std::unordered_map<uint32_t, bool> verdicts;
    for (const BarReading& reading : readings_) {
      float anchor = reading.thickness;
      if (!(anchor > 0)) continue;
      auto [it, fresh] = verdicts.try_emplace(float_bits(anchor), false);
      if (fresh) it->second = anchor_passes(anchor);
      if (it->second) return true;
    }
    return false;
  }

 private:
  static constexpr int8_t kUnknown = -1;

  void index_thickness(BarOrientation orientation) {
    readings_.clear();
    by_thickness_.clear();
    for (size_t i = 0; i < boxes_.size(); ++i) {
      readings_.push_back(read_bar(boxes_[i], orientation));
      if (!std::isnan(readings_.back().thickness)) by_thickness_.push_back(i);
    }
    std::stable_sort(by_thickness_.begin(), by_thickness_.end(),
                     [&](size_t a, size_t b) { return total_less(readings_[a].thickness, readings_[b].thickness); });
    sorted_thickness_.clear();
    for (size_t i : by_thickness_) sorted_thickness_.push_back(readings_[i].thickness);
  }

  bool is_bar(size_t i, float anchor, float tolerance) const { return is_bar_like(readings_[i], anchor, tolerance); }

  // The positions in the thickness index of the boxes the float test can accept: a window
  // twice the tolerance wide holds all of them.
  std::pair<size_t, size_t> thickness_window(float anchor, float tolerance) const {
    double lo = static_cast<double>(anchor) - 2.0 * static_cast<double>(tolerance);
    double hi = static_cast<double>(anchor) + 2.0 * static_cast<double>(tolerance);
    auto first = std::lower_bound(sorted_thickness_.begin(), sorted_thickness_.end(), lo);
    auto last = std::upper_bound(first, sorted_thickness_.end(), hi);
    return {static_cast<size_t>(first - sorted_thickness_.begin()),
            static_cast<size_t>(last - sorted_thickness_.begin())};
  }

  // The steps hold together, so the cheap ones run first; the spacing test reads the bars in
  // list order and usually stops at the first two kept positions that stand too close.
  bool anchor_passes(float anchor) {
    float tolerance = thickness_tolerance(anchor);
    auto [first, last] = thickness_window(anchor, tolerance);
    size_t found = 0;
    for (size_t k = first; k < last && found < kFewestBars; ++k) {
      if (is_bar(by_thickness_[k], anchor, tolerance)) ++found;
    }
    if (found < kFewestBars) return false;
    std::vector<size_t> bars;
    SpacingTest spacing(anchor);
    if ((last - first) * 16 < readings_.size()) {
      // A few candidates among many boxes are put in list order directly.
      for (size_t k = first; k < last; ++k) {
        if (is_bar(by_thickness_[k], anchor, tolerance)) bars.push_back(by_thickness_[k]);
      }
      std::sort(bars.begin(), bars.end());
      for (size_t i : bars) {
        if (!spacing.add(readings_[i].position)) return false;
      }
    } else {
      for (size_t i = 0; i < readings_.size(); ++i) {
        if (!is_bar(i, anchor, tolerance)) continue;
        bars.push_back(i);
        if (!spacing.add(readings_[i].position)) return false;
      }
    }
    if (!spacing.passes()) return false;
    std::vector<BarReading> readings;
    readings.reserve(bars.size());
    for (size_t i : bars) readings.push_back(readings_[i]);
    return lengths_spread(readings) && !mostly_twins(readings) && mostly_numeric(bars);
  }

  // Distinct positions of the bars (within 2 of a kept one is the same), taken in list
  // order, number at least two and stand at least half a bar apart.
  class SpacingTest {
   public:
    explicit SpacingTest(float anchor) : anchor_(anchor) {}

    // False once two kept positions stand too close: later positions can only fall
    // between them and make the gap smaller still.
    bool add(float p) {
      if (std::isnan(p)) {
        distinct_.push_back(p);
        return true;
      }
      for (auto near = kept_.lower_bound(p - 2 * kPositionTolerance);
           near != kept_.end() && *near <= p + 2 * kPositionTolerance; ++near) {
        if (std::fabs(*near - p) <= kPositionTolerance) return true;
      }
      auto at = kept_.insert(p).first;
      distinct_.push_back(p);
      if (at != kept_.begin() && too_close(*std::prev(at), p)) return false;
      return std::next(at) == kept_.end() || !too_close(p, *std::next(at));
    }

    bool passes() {
      if (distinct_.size() < 2) return false;
      std::stable_sort(distinct_.begin(), distinct_.end(), total_less);
      float gap = std::numeric_limits<float>::quiet_NaN();
      for (size_t i = 0; i + 1 < distinct_.size(); ++i) gap = std::fmin(gap, distinct_[i + 1] - distinct_[i] - anchor_);
      return !(0.5f * anchor_ > gap);
    }

   private:
    bool too_close(float lower, float upper) const { return 0.5f * anchor_ > upper - lower - anchor_; }

    float anchor_;
    std::set<float> kept_;
    std::vector<float> distinct_;
  };

  static bool lengths_spread(const std::vector<BarReading>& bars) {
    float shortest = std::numeric_limits<float>::quiet_NaN();
    float longest = std::numeric_limits<float>::quiet_NaN();
    for (const BarReading& bar : bars) {
      shortest = std::fmin(shortest, bar.length);
      longest = std::fmax(longest, bar.length);
    }
    return !(1.3f * shortest > longest);
  }

  // A bar is a twin when another bar at a different position shares its base and length
  // (within 3): a row of equal cells rather than bars.
  static bool mostly_twins(const std::vector<BarReading>& bars) {
    std::vector<size_t> by_base;
    for (size_t i = 0; i < bars.size(); ++i) {
      if (!std::isnan(bars[i].base)) by_base.push_back(i);
    }
    std::stable_sort(by_base.begin(), by_base.end(),
                     [&](size_t a, size_t b) { return total_less(bars[a].base, bars[b].base); });
    std::vector<double> bases;
    bases.reserve(by_base.size());
    for (size_t i : by_base) bases.push_back(bars[i].base);
    size_t twins = 0;
    for (const BarReading& e : bars) {
      // The window is a little wider than the tolerance; the exact float test decides.
      auto first = std::lower_bound(bases.begin(), bases.end(), static_cast<double>(e.base) - 2 * kTwinTolerance);
      for (auto k = static_cast<size_t>(first - bases.begin()); k < bases.size(); ++k) {
        if (bases[k] > static_cast<double>(e.base) + 2 * kTwinTolerance) break;
        const BarReading& f = bars[by_base[k]];
        if (std::fabs(f.position - e.position) > kPositionTolerance && std::fabs(f.base - e.base) <= kTwinTolerance &&
            std::fabs(f.length - e.length) <= kTwinTolerance) {
          ++twins;
          break;
        }
      }
      if (5 * twins >= 3 * bars.size()) return true;
    }
    return false;
  }

  bool mostly_numeric(const std::vector<size_t>& bars) {
    size_t numeric = 0;
    for (size_t i : bars) numeric += holds_numeric_text(i) ? 1 : 0;
    return 3 * numeric >= 2 * bars.size();
  }

  // Every non-blank item centred inside the box is at least half numeric characters; a box
  // without text passes.
  bool holds_numeric_text(size_t i) {
    if (numeric_[i] != kUnknown) return numeric_[i] != 0;
    bool numeric = true;
    for (const TextItem* item : items_in_box(items_, page_, boxes_[i])) {
      std::string_view text = unicode::trim(item->text);
      if (text.empty()) continue;
      size_t chars = 0, digits = 0;
      size_t pos = 0;
      while (pos < text.size()) {
        ++chars;
        if (is_numeric_char(unicode::next_char(text, pos))) ++digits;
      }
      if (2 * digits < chars) {
        numeric = false;
        break;
      }
    }
    numeric_[i] = numeric ? 1 : 0;
    return numeric;
  }

  std::span<const BoundingBox> boxes_;
  std::span<const TextItem> items_;
  uint32_t page_;
  std::vector<int8_t> numeric_;
  // The boxes read in the orientation under test, and their positions by thickness.
  std::vector<BarReading> readings_;
  std::vector<size_t> by_thickness_;
  std::vector<double> sorted_thickness_;
};

std::vector<std::pair<float, float>> sorted_by_start(std::vector<std::pair<float, float>> spans) {
  std::stable_sort(spans.begin(), spans.end(),
                   [](const auto& a, const auto& b) { return total_less(a.first, b.first); });
  return spans;
}

// Bands of abutting cells, sorted bottom-up, that do not touch each other vertically and
// whose column boundaries move from row to row, with a label beside most of them: the rows
// of a stacked bar chart.
bool labelled_stacked_rows(std::span<const TextItem> items, std::span<const BoundingBox> rects, uint32_t page) {
  std::vector<RectRowBand> bands = rect_row_bands(rects);
  keep_abutting_bands(bands);
  if (bands.size() < 4) return false;
  std::stable_sort(bands.begin(), bands.end(),
                   [](const RectRowBand& a, const RectRowBand& b) { return total_less(a.y, b.y); });
  for (size_t i = 0; i + 1 < bands.size(); ++i) {
    float below = bands[i].top - bands[i].y;
    float above = bands[i + 1].top - bands[i + 1].y;
    if (bands[i + 1].y - bands[i].top < std::max(0.25f * std::min(below, above), 2.0f)) return false;
  }
  std::vector<float> first = inner_span_ends(bands[0]);
  size_t moved = 0;
  for (size_t b = 1; b < bands.size(); ++b) {
    std::vector<float> bounds = inner_span_ends(bands[b]);
    if (first.empty() || bounds.size() != first.size()) continue;
    bool differs = false;
    for (size_t k = 0; k < bounds.size(); ++k) differs = differs || std::fabs(bounds[k] - first[k]) > kBandTolerance;
    if (differs) ++moved;
  }
  if (moved < 2) return false;

  float left = std::numeric_limits<float>::quiet_NaN();
  for (const RectRowBand& band : bands) {
    for (const auto& span : band.spans) left = std::fmin(left, span.first);
  }
  float right = max_span_end(bands, -std::numeric_limits<float>::infinity());
  size_t labelled = 0;
  for (const RectRowBand& band : bands) {
    bool has_label = std::any_of(items.begin(), items.end(), [&](const TextItem& item) {
      if (item.page != page || unicode::is_blank(item.text)) return false;
      float cy = item.y + item.height / 2;
      if (!(cy >= band.y - kBandTolerance && cy <= band.top + kBandTolerance)) return false;
      float xl = std::min(item.x, item.x + item.width);
      float xr = std::max(item.x, item.x + item.width);
      float cx = (xl + xr) / 2;
      bool before = xl < left && cx >= left - 20.0f && cx <= left + 3.0f;
      bool after = xr > right && cx >= right - 3.0f && cx <= right + 20.0f;
      return before || after;
    });
    if (has_label) ++labelled;
  }
  return labelled > 1 && 2 * labelled >= bands.size();
}

// The column edges of a band of at least three cells, after dropping cells over 2.5 times
// the median width and repeated cells; none when the cells leave gaps or give few edges.
std::optional<std::vector<float>> band_edge_set(const RectRowBand& band) {
  if (band.spans.size() < 3) return std::nullopt;
  std::vector<float> widths;
  for (const auto& s : band.spans) widths.push_back(s.second - s.first);
  std::stable_sort(widths.begin(), widths.end(), total_less);
  float median = widths[widths.size() / 2];
  std::vector<std::pair<float, float>> spans;
  for (const auto& s : band.spans) {
    if (!(s.second - s.first > 2.5f * median)) spans.push_back(s);
  }
  if (spans.size() < 2) return std::nullopt;
  std::stable_sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) {
    if (total_order_key(a.first) != total_order_key(b.first)) return total_less(a.first, b.first);
    return total_less(a.second, b.second);
  });
  std::vector<std::pair<float, float>> distinct;
  for (const auto& s : spans) {
    if (!distinct.empty() && std::fabs(s.first - distinct.back().first) <= kBandTolerance &&
        std::fabs(s.second - distinct.back().second) <= kBandTolerance) {
      continue;
    }
    distinct.push_back(s);
  }
  if (distinct.size() < 3) return std::nullopt;
  for (size_t i = 1; i < distinct.size(); ++i) {
    if (distinct[i].first > distinct[i - 1].second + kBandTolerance) return std::nullopt;
  }
  std::vector<float> positions = span_positions(distinct);
  std::vector<float> edges = snap_positions(positions, kBandTolerance);
  if (edges.size() <= 3) return std::nullopt;
  return edges;
}

// Rows whose cell edges line up with the longest row in at least four rows: a ruled grid.
bool has_aligned_grid_rows(std::span<const BoundingBox> rects) {
  std::vector<std::vector<float>> edge_sets;
  for (const RectRowBand& band : rect_row_bands(rects)) {
    if (auto edges = band_edge_set(band)) edge_sets.push_back(std::move(*edges));
  }
  if (edge_sets.size() < 4) return false;
  size_t reference = 0;
  for (size_t i = 0; i < edge_sets.size(); ++i) {
    if (edge_sets[i].size() >= edge_sets[reference].size()) reference = i;
  }
  const std::vector<float>& ref = edge_sets[reference];
  size_t aligned = 0;
  for (const auto& set : edge_sets) {
    size_t matched = 0;
    for (float v : set) {
      // `ref` is ascending under the total order; a value matches within 3 of some entry.
      auto it = std::lower_bound(ref.begin(), ref.end(), v - 2 * kBandTolerance,
                                 [](float a, float b) { return total_less(a, b); });
      for (; it != ref.end() && !(*it > v + 2 * kBandTolerance); ++it) {
        if (std::fabs(*it - v) <= kBandTolerance) {
          ++matched;
          break;
        }
      }
    }
    if (matched >= 4 && 4 * matched >= 3 * std::min(set.size(), ref.size())) ++aligned;
  }
  return aligned > 3;
}

}  // namespace

std::vector<const BoundingBox*> bars_like_anchor(std::span<const BoundingBox> boxes, BarOrientation orientation,
                                                 float anchor) {
  std::vector<const BoundingBox*> out;
  float tolerance = thickness_tolerance(anchor);
  for (const BoundingBox& box : boxes) {
    if (is_bar_like(read_bar(box, orientation), anchor, tolerance)) out.push_back(&box);
  }
  return out;
}

bool looks_like_bar_chart(std::span<const BoundingBox> boxes, BarOrientation orientation,
                          std::span<const TextItem> items, uint32_t page) {
  return BarChartTest(boxes, items, page).run(orientation);
}

std::vector<RectRowBand> rect_row_bands(std::span<const BoundingBox> boxes) {
  std::vector<RectRowBand> bands;
  // Bands by bottom edge; a slightly wider window than the tolerance, the exact float test
  // decides, and the earliest band created wins.
  std::multimap<double, size_t> by_bottom;
  for (const BoundingBox& b : boxes) {
    if (!(b.width >= kMinBandSide && b.height >= kMinBandSide)) continue;
    float top = b.y + b.height;
    size_t chosen = bands.size();
    auto first = by_bottom.lower_bound(static_cast<double>(b.y) - 2 * kBandTolerance);
    for (auto it = first; it != by_bottom.end() && it->first <= static_cast<double>(b.y) + 2 * kBandTolerance; ++it) {
      const RectRowBand& band = bands[it->second];
      if (it->second < chosen && std::fabs(b.y - band.y) <= kBandTolerance &&
          std::fabs(top - band.top) <= kBandTolerance) {
        chosen = it->second;
      }
    }
    if (chosen == bands.size()) {
      bands.push_back({b.y, top, {}});
      if (!std::isnan(b.y)) by_bottom.emplace(b.y, chosen);
    }
    bands[chosen].spans.emplace_back(b.x, b.x + b.width);
  }
  return bands;
}

void keep_abutting_bands(std::vector<RectRowBand>& bands) {
  for (RectRowBand& band : bands) band.spans = sorted_by_start(std::move(band.spans));
  std::erase_if(bands, [](const RectRowBand& band) {
    if (band.spans.size() < 3) return true;
    for (size_t i = 1; i < band.spans.size(); ++i) {
      if (!(std::fabs(band.spans[i].first - band.spans[i - 1].second) <= kBandTolerance)) return true;
    }
    return false;
  });
}

std::vector<std::pair<float, float>> band_extents(std::span<const RectRowBand> bands) {
  std::vector<std::pair<float, float>> out;
  for (const RectRowBand& band : bands) out.emplace_back(band.y, band.top);
  return out;
}

std::vector<float> inner_span_ends(const RectRowBand& band) {
  std::vector<float> out;
  for (size_t i = 0; i + 1 < band.spans.size(); ++i) out.push_back(band.spans[i].second);
  return out;
}

std::vector<float> span_positions(std::span<const std::pair<float, float>> spans) {
  std::vector<float> out;
  out.reserve(2 * spans.size());
  for (const auto& s : spans) {
    out.push_back(s.first);
    out.push_back(s.second);
  }
  return out;
}

float max_span_end(std::span<const RectRowBand> bands, float initial) {
  float best = initial;
  for (const RectRowBand& band : bands) {
    for (const auto& s : band.spans) {
      if (!std::isnan(s.second) && (std::isnan(best) || s.second > best)) best = s.second;
    }
  }
  return best;
}

bool looks_like_chart_cluster(std::span<const TextItem> items, std::span<const BoundingBox> rects, uint32_t page) {
  BarChartTest bars(rects, items, page);
  if (!bars.run(BarOrientation::Vertical) && !bars.run(BarOrientation::Horizontal)) return false;
  if (labelled_stacked_rows(items, rects, page)) return true;
  if (rects.size() < 12) return true;
  if (!has_aligned_grid_rows(rects)) return true;
  // A regular grid is a chart only when it stands on page-background layers.
  return without_page_background(rects).size() < rects.size();
}

}  // namespace pagewright::tables

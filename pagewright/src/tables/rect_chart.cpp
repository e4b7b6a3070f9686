#include "tables/rect_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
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

std::vector<size_t> bar_positions_like(std::span<const BoundingBox> boxes, BarOrientation orientation, float anchor) {
  float tolerance = std::max(0.1f * anchor, 2.0f);
  std::vector<size_t> out;
  for (size_t i = 0; i < boxes.size(); ++i) {
    BarReading r = read_bar(boxes[i], orientation);
    if (std::fabs(r.thickness - anchor) <= tolerance && r.length > 0 && r.length < 20.0f * anchor) out.push_back(i);
  }
  return out;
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
    std::unordered_map<uint32_t, bool> verdicts;
    for (const BoundingBox& box : boxes_) {
      float anchor = read_bar(box, orientation).thickness;
      if (anchor <= 0) continue;
      auto [it, fresh] = verdicts.try_emplace(float_bits(anchor), false);
      if (fresh) it->second = anchor_passes(anchor, orientation);
      if (it->second) return true;
    }
    return false;
  }

 private:
  static constexpr int8_t kUnknown = -1;

  bool anchor_passes(float anchor, BarOrientation orientation) {
    std::vector<size_t> bars = bar_positions_like(boxes_, orientation, anchor);
    if (bars.size() < kFewestBars) return false;
    std::vector<BarReading> readings;
    readings.reserve(bars.size());
    for (size_t i : bars) readings.push_back(read_bar(boxes_[i], orientation));
    return positions_spaced(readings, anchor) && lengths_spread(readings) && !mostly_twins(readings) &&
           mostly_numeric(bars);
  }

  // Distinct positions (within 2 of a kept one is the same), at least two, with at least
  // half a bar of space between neighbours.
  static bool positions_spaced(const std::vector<BarReading>& bars, float anchor) {
    std::vector<float> distinct;
    std::set<float> kept;
    for (const BarReading& bar : bars) {
      float p = bar.position;
      if (!std::isnan(p)) {
        auto near = kept.lower_bound(p - 2 * kPositionTolerance);
        bool taken = false;
        for (; near != kept.end() && *near <= p + 2 * kPositionTolerance; ++near) {
          if (std::fabs(*near - p) <= kPositionTolerance) {
            taken = true;
            break;
          }
        }
        if (taken) continue;
        kept.insert(p);
      }
      distinct.push_back(p);
    }
    if (distinct.size() < 2) return false;
    std::stable_sort(distinct.begin(), distinct.end(), total_less);
    float gap = std::numeric_limits<float>::quiet_NaN();
    for (size_t i = 0; i + 1 < distinct.size(); ++i) gap = std::fmin(gap, distinct[i + 1] - distinct[i] - anchor);
    return !(0.5f * anchor > gap);
  }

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
};

std::vector<std::pair<float, float>> sorted_by_start(std::vector<std::pair<float, float>> spans) {
  std::stable_sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return total_less(a.first, b.first); });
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
  for (size_t i : bar_positions_like(boxes, orientation, anchor)) out.push_back(&boxes[i]);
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

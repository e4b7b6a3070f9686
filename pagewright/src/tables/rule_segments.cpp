#include "tables/rule_segments.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::tables {

namespace {

constexpr float kMinRuleLength = 20.0f;
// tan 2°: steeper lines are neither horizontal nor vertical.
constexpr float kMaxSlope = 0.0349208f;
constexpr float kBandTolerance = 2.0f;
constexpr float kJoinGap = 6.0f;
constexpr float kExtentTolerance = 8.0f;
constexpr float kRowTolerance = 2.5f;

// The larger of two values, ignoring a NaN unless both are.
float greater_of(float a, float b) { return std::fmax(a, b); }
float lesser_of(float a, float b) { return std::fmin(a, b); }

}  // namespace

ClassifiedRules classify_rule_segments(std::span<const PdfLine* const> lines) {
  ClassifiedRules out;
  for (const PdfLine* line : lines) {
    float dx = line->x2 - line->x1;
    float dy = line->y2 - line->y1;
    float length = std::sqrt(dx * dx + dy * dy);
    if (length < kMinRuleLength) continue;
    float adx = std::fabs(dx);
    float ady = std::fabs(dy);
    if (adx > 0.01f && ady / adx <= kMaxSlope) {
      out.horizontal.push_back(
          {(line->y1 + line->y2) * 0.5f, lesser_of(line->x1, line->x2), greater_of(line->x1, line->x2)});
    } else if (ady > 0.01f && adx / ady <= kMaxSlope) {
      out.vertical.push_back(
          {(line->x1 + line->x2) * 0.5f, lesser_of(line->y1, line->y2), greater_of(line->y1, line->y2)});
    }
  }
  return out;
}

std::vector<float> snap_positions(std::span<const float> values, float tolerance) {
  std::vector<float> sorted(values.begin(), values.end());
  std::stable_sort(sorted.begin(), sorted.end(), total_less);
  std::vector<float> kept;
  for (float v : sorted) {
    if (kept.empty() || !(std::fabs(v - kept.back()) <= tolerance)) kept.push_back(v);
  }
  return kept;
}

std::vector<RuleSegment> merge_collinear_rules(std::span<const RuleSegment> rules) {
  std::vector<RuleSegment> sorted(rules.begin(), rules.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const RuleSegment& a, const RuleSegment& b) {
    if (total_order_key(a.position) != total_order_key(b.position)) return total_greater(a.position, b.position);
    return total_less(a.start, b.start);
  });
  std::vector<RuleSegment> merged;
  size_t band_start = 0;
  while (band_start < sorted.size()) {
    float top = sorted[band_start].position;
    size_t band_end = band_start + 1;
    while (band_end < sorted.size() && std::fabs(top - sorted[band_end].position) <= kBandTolerance) ++band_end;
    std::vector<RuleSegment> band(sorted.begin() + static_cast<std::ptrdiff_t>(band_start),
                                  sorted.begin() + static_cast<std::ptrdiff_t>(band_end));
    std::stable_sort(band.begin(), band.end(),
                     [](const RuleSegment& a, const RuleSegment& b) { return total_less(a.start, b.start); });
    float sum = -0.0f;
    for (const auto& r : band) sum += r.position;
    float mean = sum / static_cast<float>(band.size());
    float run_start = band[0].start;
    float run_end = band[0].end;
    for (size_t i = 1; i < band.size(); ++i) {
      if (band[i].start <= run_end + kJoinGap) {
        run_end = greater_of(run_end, band[i].end);
      } else {
        merged.push_back({mean, run_start, run_end});
        run_start = band[i].start;
        run_end = band[i].end;
      }
    }
    merged.push_back({mean, run_start, run_end});
    band_start = band_end;
  }
  std::stable_sort(merged.begin(), merged.end(),
                   [](const RuleSegment& a, const RuleSegment& b) { return total_greater(a.position, b.position); });
  return merged;
}

std::vector<std::vector<RuleSegment>> group_rules_by_extent(std::span<const RuleSegment> rules) {
  std::vector<std::vector<RuleSegment>> groups;
  auto fits = [](const RuleSegment& first, const RuleSegment& r) {
    return std::fabs(first.start - r.start) <= kExtentTolerance && std::fabs(first.end - r.end) <= kExtentTolerance;
  };
  auto distance = [](const RuleSegment& first, const RuleSegment& r) {
    return std::fabs(first.start - r.start) + std::fabs(first.end - r.end);
  };
  for (const RuleSegment& rule : rules) {
    // groups[g][0] is the opening rule until the final sort.
    size_t chosen = groups.size();
    for (size_t g = 0; g < groups.size(); ++g) {
      if (!fits(groups[g][0], rule)) continue;
      if (chosen == groups.size() || distance(groups[g][0], rule) < distance(groups[chosen][0], rule)) chosen = g;
    }
    if (chosen == groups.size()) {
      groups.push_back({rule});
    } else {
      groups[chosen].push_back(rule);
    }
  }
  for (auto& group : groups) {
    if (group.size() < 2) continue;
    std::stable_sort(group.begin(), group.end(),
                     [](const RuleSegment& a, const RuleSegment& b) { return total_greater(a.position, b.position); });
  }
  return groups;
}

bool is_evenly_spaced(std::span<const RuleSegment> rules) {
  if (rules.size() < 5) return false;
  std::vector<float> gaps;
  gaps.reserve(rules.size() - 1);
  float sum = 0;
  for (size_t i = 0; i + 1 < rules.size(); ++i) {
    gaps.push_back(std::fabs(rules[i + 1].position - rules[i].position));
    sum += gaps.back();
  }
  float count = static_cast<float>(gaps.size());
  float mean = sum / count;
  if (mean <= 0.1f) return false;
  float squares = 0;
  for (float g : gaps) squares += (g - mean) * (g - mean);
  float deviation = std::sqrt(squares / count);
  return deviation / mean < 0.02f;
}

size_t count_long_segments(std::span<const RuleSegment> rules, float reference, float fraction, LengthBound bound) {
  float limit = fraction * reference;
  return static_cast<size_t>(std::count_if(rules.begin(), rules.end(), [&](const RuleSegment& r) {
    float length = r.end - r.start;
    return bound == LengthBound::Inclusive ? length >= limit : length > limit;
  }));
}

std::vector<BandRow> text_rows_in_band(std::span<const TextItem> items, std::span<const RuleSegment> rules,
                                       uint32_t page) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  float y_min = kInf, y_max = -kInf, x_min = kInf, x_max = -kInf;
  for (const auto& r : rules) {
    y_min = lesser_of(y_min, r.position);
    y_max = greater_of(y_max, r.position);
    x_min = lesser_of(x_min, r.start);
    x_max = greater_of(x_max, r.end);
  }
  std::vector<std::pair<size_t, const TextItem*>> picked;
  for (size_t i = 0; i < items.size(); ++i) {
    const TextItem& item = items[i];
    if (item.page != page || item.kind.is_image() || unicode::is_blank(item.text)) continue;
    bool inside = y_min - 2 <= item.y && item.y <= y_max + 2 && item.x + greater_of(item.width, 0.0f) >= x_min - 6 &&
                  item.x <= x_max + 6;
    if (inside) picked.emplace_back(i, &item);
  }
  std::stable_sort(picked.begin(), picked.end(), [](const auto& a, const auto& b) {
    if (total_order_key(a.second->y) != total_order_key(b.second->y)) return total_greater(a.second->y, b.second->y);
    return total_less(a.second->x, b.second->x);
  });
  std::vector<BandRow> rows;
  for (const auto& entry : picked) {
    if (rows.empty() || !(std::fabs(rows.back().y - entry.second->y) <= kRowTolerance)) {
      rows.push_back({entry.second->y, {}});
    }
    rows.back().members.push_back(entry);
  }
  for (auto& row : rows) {
    std::stable_sort(row.members.begin(), row.members.end(),
                     [](const auto& a, const auto& b) { return total_less(a.second->x, b.second->x); });
  }
  return rows;
}

std::vector<float> band_row_ys(std::span<const BandRow> rows) {
  std::vector<float> ys;
  ys.reserve(rows.size());
  for (const auto& row : rows) ys.push_back(row.y);
  return ys;
}

}  // namespace pagewright::tables

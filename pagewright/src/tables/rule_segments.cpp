/*
 * Turns drawn line segments into rules, each a position across the line and a start..end along it,
 * then works on lists of them: merging pieces on one line, grouping rules of matching extent,
 * measuring spacing, length and bounding box, finding the column lines of a boxed grid, and
 * collecting text rows inside a band of rules. boxed_grid_columns builds on group_rules_by_extent
 * and rule_box, text_rows_in_band on rule_box. Merged and grouped lists come out largest position
 * first.
 */
#include "tables/rule_segments.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::tables {

namespace {

// Rules within 2 of a band's first, largest position share that band in merge_collinear_rules.
constexpr float kBandTolerance = 2.0f;
// Within a band, a piece starting at most 6 past the running end extends that run.
constexpr float kJoinGap = 6.0f;
// Both ends must lie within 8 of a group's opening rule for a rule to join it.
constexpr float kExtentTolerance = 8.0f;
// A text item joins the current row when its y is within 2.5 of the row's first y.
constexpr float kRowTolerance = 2.5f;

// The larger of two values, ignoring a NaN unless both are.
float greater_of(float a, float b) { return std::fmax(a, b); }
float lesser_of(float a, float b) { return std::fmin(a, b); }

}  // namespace

ClassifiedRules classify_rule_segments(std::span<const PdfLine* const> lines, RuleLimits limits) {
  ClassifiedRules out;
  for (const PdfLine* line : lines) {
    float dx = line->x2 - line->x1;
    float dy = line->y2 - line->y1;
    float length = std::sqrt(dx * dx + dy * dy);
    if (length < limits.min_length) continue;
    float adx = std::fabs(dx);
    float ady = std::fabs(dy);
    // Horizontal is tested first, so a line passing both slope tests, possible only when max_slope
    // is at least 1, is horizontal; a line passing neither is dropped. Example: (10, 100) to (200,
    // 101) gives position 100.5 from 10 to 200.
    if (adx > 0.01f && ady / adx <= limits.max_slope) {
      out.horizontal.push_back(
          {(line->y1 + line->y2) * 0.5f, lesser_of(line->x1, line->x2), greater_of(line->x1, line->x2)});
    } else if (ady > 0.01f && adx / ady <= limits.max_slope) {
      out.vertical.push_back(
          {(line->x1 + line->x2) * 0.5f, lesser_of(line->y1, line->y2), greater_of(line->y1, line->y2)});
    }
  }
  return out;
}

// For each group of two or more logical rules, clusters the vertical pieces inside the group's box
// widened by 3 whose x lies within 0.5 of a cluster's first piece. A cluster is a column when
// every row between consecutive rules holds a piece running from the lower rule to the upper one,
// each end within 3. The columns stand only if two or more exist and the outer ones lie within 3
// of the box's ends; each spans the box's full height.
std::vector<RuleSegment> boxed_grid_columns(std::span<const RuleSegment> pieces, std::span<const RuleSegment> logical) {
  constexpr float kReach = 3.0f;
  constexpr float kSameX = 0.5f;
  // By x, then from the bottom up; a piece holding NaN is on no line.
  std::vector<RuleSegment> sorted;
  for (const RuleSegment& p : pieces) {
    if (std::isfinite(p.position) && std::isfinite(p.start) && std::isfinite(p.end)) sorted.push_back(p);
  }
  std::sort(sorted.begin(), sorted.end(), [](const RuleSegment& a, const RuleSegment& b) {
    return a.position != b.position ? a.position < b.position : a.start < b.start;
  });
  auto from_x = [&](float x) {
    return std::lower_bound(sorted.begin(), sorted.end(), x,
                            [](const RuleSegment& p, float v) { return p.position < v; });
  };
  std::vector<RuleSegment> out;
  for (const auto& group : group_rules_by_extent(logical)) {
    if (group.size() < 2) continue;
    const RuleBox box = rule_box(group);
    // The rules from the bottom up; the group is sorted largest position first.
    std::vector<float> ys;
    for (auto it = group.rbegin(); it != group.rend(); ++it) ys.push_back(it->position);
    // A piece fills a row when it runs from the row's lower rule to its upper one.
    auto fills = [&](const RuleSegment& p, size_t row) {
      return std::fabs(p.start - ys[row]) <= kReach && std::fabs(p.end - ys[row + 1]) <= kReach;
    };
    std::vector<float> columns;
    auto at = from_x(box.x_min - kReach);
    // nextafter turns lower_bound into the first piece past x_max + 3, so a piece exactly at that
    // limit is still taken; the cluster end below works the same way.
    const auto last = from_x(std::nextafter(box.x_max + kReach, INFINITY));
    while (at != last) {
      // The pieces on one line, x within kSameX of its first piece.
      auto line_end = from_x(std::nextafter(at->position + kSameX, INFINITY));
      if (line_end > last) line_end = last;
      bool every_row = true;
      for (size_t row = 0; every_row && row + 1 < ys.size(); ++row) {
        // The gap inside a double rule is no row.
        if (ys[row + 1] - ys[row] <= kReach) continue;
        every_row = std::any_of(at, line_end, [&](const RuleSegment& p) { return fills(p, row); });
      }
      if (every_row) columns.push_back(at->position);
      at = line_end;
    }
    // Written as negated <= so a NaN difference also rejects the group.
    if (columns.size() < 2 || !(std::fabs(columns.front() - box.x_min) <= kReach) ||
        !(std::fabs(columns.back() - box.x_max) <= kReach))
      continue;
    for (float x : columns) out.push_back({x, box.y_min, box.y_max});
  }
  return out;
}

// Keeps a sorted value only when it lies more than the tolerance from the last kept value, not the
// last seen, so chains do not creep: 0, 1.5, 3 with tolerance 2 keep 0 and 3.
std::vector<float> snap_positions(std::span<const float> values, float tolerance) {
  std::vector<float> sorted(values.begin(), values.end());
  std::stable_sort(sorted.begin(), sorted.end(), total_less);
  std::vector<float> kept;
  for (float v : sorted) {
    if (kept.empty() || !(std::fabs(v - kept.back()) <= tolerance)) kept.push_back(v);
  }
  return kept;
}

// Bands are runs of the position-descending order within 2 of their first rule; each band's
// pieces, sorted by start, form runs joined across gaps up to 6, all at the band's mean position.
// Example: pieces 0..50, 54..80 and 90..120 give 0..80 (54 <= 56) and 90..120 (90 > 86).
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
    // Starting from -0.0 keeps a band of -0.0 positions at -0.0, which a 0.0 start would turn into
    // 0.0.
    float sum = -0.0f;
    for (const auto& r : band) sum += r.position;
    float mean = sum / static_cast<float>(band.size());
    float run_start = band[0].start;
    float run_end = band[0].end;
    for (size_t i = 1; i < band.size(); ++i) {
      if (band[i].start <= run_end + kJoinGap) {
        // greater_of keeps the run from shrinking when a piece lies inside it.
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

namespace {

// Opening rules filed by (start, end) in cells twice the tolerance wide: a rule within the
// tolerance of an opener (even after rounding of the difference) lies in one of the nine
// cells around its own, so each rule looks at a handful of groups instead of all of them.
constexpr float kExtentCell = 2 * kExtentTolerance;
int64_t extent_cell(float v) { return grid_cell(v, kExtentCell); }

struct CellKey {
  int64_t start;
  int64_t end;
  bool operator==(const CellKey&) const = default;
};

struct CellKeyHash {
  size_t operator()(const CellKey& k) const {
    // Multiplying the end's hash before the xor keeps (a, b) and (b, a) from always colliding, as
    // a plain xor would.
    return std::hash<int64_t>()(k.start) ^ (std::hash<int64_t>()(k.end) * 0x9E3779B97F4A7C15ull);
  }
};

}  // namespace

// Each rule joins the closest group whose opening rule has start and end within 8 of its own, or
// opens a new one. Only openers are compared, so members lie within 8 of the opener but up to 16
// from each other. Example: with opener 0..100, 5..103 joins at distance 8, while 9..100 opens a
// group.
std::vector<std::vector<RuleSegment>> group_rules_by_extent(std::span<const RuleSegment> rules) {
  std::vector<std::vector<RuleSegment>> groups;
  std::unordered_map<CellKey, std::vector<size_t>, CellKeyHash> openers;
  auto fits = [](const RuleSegment& first, const RuleSegment& r) {
    return std::fabs(first.start - r.start) <= kExtentTolerance && std::fabs(first.end - r.end) <= kExtentTolerance;
  };
  auto distance = [](const RuleSegment& first, const RuleSegment& r) {
    return std::fabs(first.start - r.start) + std::fabs(first.end - r.end);
  };
  for (const RuleSegment& rule : rules) {
    // A rule with an end that is no finite number fits no group, and none fits its group.
    if (!std::isfinite(rule.start) || !std::isfinite(rule.end)) {
      groups.push_back({rule});
      continue;
    }
    CellKey cell{extent_cell(rule.start), extent_cell(rule.end)};
    // groups[g][0] is the opening rule until the final sort. The closest fitting group
    // wins; of equally close ones the earliest.
    size_t chosen = groups.size();
    float best = 0;
    for (int64_t ds = -1; ds <= 1; ++ds) {
      for (int64_t de = -1; de <= 1; ++de) {
        auto found = openers.find(CellKey{cell.start + ds, cell.end + de});
        if (found == openers.end()) continue;
        for (size_t g : found->second) {
          if (!fits(groups[g][0], rule)) continue;
          float d = distance(groups[g][0], rule);
          // Cells are visited in offset order, not group order, so the index test makes the
          // earliest group win a tie.
          if (chosen == groups.size() || d < best || (d == best && g < chosen)) {
            chosen = g;
            best = d;
          }
        }
      }
    }
    if (chosen == groups.size()) {
      openers[cell].push_back(groups.size());
      groups.push_back({rule});
    } else {
      groups[chosen].push_back(rule);
    }
  }
  // Sorting only now keeps groups[g][0] the opener throughout the grouping above.
  for (auto& group : groups) {
    if (group.size() < 2) continue;
    std::stable_sort(group.begin(), group.end(),
                     [](const RuleSegment& a, const RuleSegment& b) { return total_greater(a.position, b.position); });
  }
  return groups;
}

// Needs at least 5 rules, 4 gaps between neighbours in the given order, a mean gap above 0.1 and a
// population standard deviation under 2% of the mean. Example: 100, 80, 60, 40, 20 have all gaps
// 20, deviation 0, and pass.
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

// Example: reference 500 and fraction 0.5 set the limit 250; a rule exactly 250 long counts only
// with LengthBound::Inclusive.
size_t count_long_segments(std::span<const RuleSegment> rules, float reference, float fraction, LengthBound bound) {
  float limit = fraction * reference;
  return static_cast<size_t>(std::count_if(rules.begin(), rules.end(), [&](const RuleSegment& r) {
    float length = r.end - r.start;
    return bound == LengthBound::Inclusive ? length >= limit : length > limit;
  }));
}

// Takes x from start and end and y from position; with no rules it returns the inverted box of
// infinities, and NaN values are skipped unless all are.
RuleBox rule_box(std::span<const RuleSegment> rules) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  RuleBox box{kInf, -kInf, kInf, -kInf};
  for (const auto& r : rules) {
    box.x_min = lesser_of(box.x_min, r.start);
    box.x_max = greater_of(box.x_max, r.end);
    box.y_min = lesser_of(box.y_min, r.position);
    box.y_max = greater_of(box.y_max, r.position);
  }
  return box;
}

// Keeps non-blank, non-image items of the page whose baseline lies within 2 of the rules' y range
// and whose span, a negative width counting as 0, overlaps their x range widened by 6; ordered
// top-down then left to right, each member keeps its index in items.
std::vector<BandRow> text_rows_in_band(std::span<const TextItem> items, std::span<const RuleSegment> rules,
                                       uint32_t page) {
  const auto [x_min, x_max, y_min, y_max] = rule_box(rules);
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
    // Compared with the row's first y, not the last added: y 500, 499 and 497 give rows (500, 499)
    // and (497), since 497 is 3 from 500.
    if (rows.empty() || !(std::fabs(rows.back().y - entry.second->y) <= kRowTolerance)) {
      rows.push_back({entry.second->y, {}});
    }
    rows.back().members.push_back(entry);
  }
  for (auto& row : rows) {
    // Re-sorted by x because items a little lower in a row came after all higher ones.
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

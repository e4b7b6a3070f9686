// Tables between horizontal rules whose columns only the text shows: the anchors are where
// the text clusters of the widest row start.
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "tables/detect_lines_steps.h"
#include "tables/grid_counts.h"
#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::tables {

namespace {

// A span starting within this distance of the running cluster end joins that cluster; the anchor
// is where the cluster starts.
constexpr float kClusterGap = 6.0f;

// Three consecutive gaps at one pitch: ruled paper seen through a window of the stack.
bool has_even_window(std::span<const float> gaps) {
  // Each window of three gaps is tested by relative standard deviation: gaps 12, 12.1 and 11.9
  // give about 0.007, which is under 0.02, so the window counts as even.
  for (size_t i = 0; i + 3 <= gaps.size(); ++i) {
    float mean = (gaps[i] + gaps[i + 1] + gaps[i + 2]) / 3.0f;
    // The negated test also skips a NaN mean.
    if (!(mean > 0.1f)) continue;
    float squares = 0;
    for (size_t j = i; j < i + 3; ++j) squares += (gaps[j] - mean) * (gaps[j] - mean);
    if (std::sqrt(squares / 3.0f) / mean < 0.02f) return true;
  }
  return false;
}

}  // namespace

std::vector<float> row_anchors(const BandRow& row) {
  std::vector<std::pair<float, float>> spans;
  spans.reserve(row.members.size());
  for (const auto& [index, item] : row.members) spans.emplace_back(item->x, item->x + std::fmax(item->width, 0.0f));
  std::stable_sort(spans.begin(), spans.end(),
                   [](const auto& a, const auto& b) { return total_less(a.first, b.first); });
  std::vector<float> anchors;
  float end = -std::numeric_limits<float>::infinity();
  for (size_t i = 0; i < spans.size(); ++i) {
    // Spans [10,30], [33,50] and [70,90] give anchors 10 and 70, since 33 lies within 6 of 30 and
    // 70 does not lie within 6 of 50.
    if (i == 0 || spans[i].first > end + kClusterGap) {
      anchors.push_back(spans[i].first);
      end = spans[i].second;
    } else {
      end = std::fmax(end, spans[i].second);
    }
  }
  return anchors;
}

std::vector<float> widest_row_anchors(std::span<const BandRow> rows) {
  std::vector<float> best;
  bool any = false;
  for (const BandRow& row : rows) {
    std::vector<float> anchors = row_anchors(row);
    // Of equally wide rows the later one wins.
    if (!any || anchors.size() >= best.size()) {
      best = std::move(anchors);
      any = true;
    }
  }
  return best;
}

// An empty anchor list yields 0, and of equally near anchors the first one wins.
size_t nearest_anchor(float x, std::span<const float> anchors) {
  size_t best = 0;
  for (size_t i = 1; i < anchors.size(); ++i) {
    if (std::fabs(anchors[i] - x) < std::fabs(anchors[best] - x)) best = i;
  }
  return best;
}

size_t rows_hitting_anchors(std::span<const BandRow> rows, std::span<const float> anchors, size_t k) {
  size_t count = 0;
  for (const BandRow& row : rows) {
    std::set<size_t> hit;
    for (const auto& member : row.members) hit.insert(nearest_anchor(member.second->x, anchors));
    // A row counts when its members reach at least k distinct anchors.
    if (hit.size() >= k) ++count;
  }
  return count;
}

std::vector<float> vertical_positions_in_band(std::span<const RuleSegment> vertical, float x_min, float x_max,
                                              float bottom, float top) {
  std::vector<float> out;
  for (const auto& v : vertical) {
    // Vertical rules within 6 of the box horizontally and within 2 of the band vertically.
    if (x_min - 6 <= v.position && v.position <= x_max + 6 && v.end >= bottom - 2 && v.start <= top + 2) {
      out.push_back(v.position);
    }
  }
  return out;
}

std::optional<DetectedTable> anchor_column_table(std::span<const TextItem> items,
                                                 std::span<const RuleSegment> horizontal,
                                                 std::span<const RuleSegment> vertical, uint32_t page) {
  std::vector<RuleSegment> merged = merge_collinear_rules(horizontal);
  if (merged.size() < 4 || is_evenly_spaced(merged)) return std::nullopt;

  std::vector<float> ys;
  for (const auto& r : merged) ys.push_back(r.position);
  std::stable_sort(ys.begin(), ys.end(), total_greater);
  std::vector<float> distinct;
  for (float y : ys) {
    // Rule ys within 2 of the last kept y merge, leaving a descending list.
    if (distinct.empty() || !(std::fabs(y - distinct.back()) <= 2)) distinct.push_back(y);
  }
  ys = std::move(distinct);
  // The pieces of one dashed rule leave a single y and no gap to measure.
  if (ys.size() < 2) return std::nullopt;

  std::vector<float> gaps;
  for (size_t i = 0; i + 1 < ys.size(); ++i) gaps.push_back(ys[i] - ys[i + 1]);
  std::vector<float> sorted_gaps = gaps;
  std::stable_sort(sorted_gaps.begin(), sorted_gaps.end(), total_less);
  float median = sorted_gaps[sorted_gaps.size() / 2];
  float largest = *std::max_element(gaps.begin(), gaps.end(), [](float a, float b) { return total_less(a, b); });
  // Gaps 20, 20 and 60 give a median of 20; since 60 exceeds 50 the stack is rejected.
  if (median > 0 && largest > 2.5f * median) return std::nullopt;
  if (ys.size() >= 4 && has_even_window(gaps)) return std::nullopt;

  const RuleBox box = rule_box(merged);
  const float x_min = box.x_min;
  const float x_max = box.x_max;
  const float width = x_max - x_min;
  if (width < 100) return std::nullopt;
  const float top = ys.front();
  const float bottom = ys.back();
  // The band must hold at most one snapped vertical rule position.
  if (snap_positions(vertical_positions_in_band(vertical, x_min, x_max, bottom, top), 3).size() > 1) {
    return std::nullopt;
  }
  if (count_long_segments(merged, width, 0.8f, LengthBound::Inclusive) < 2) return std::nullopt;

  std::vector<BandRow> rows = text_rows_in_band(items, merged, page);
  // With 4 rule ys, at most 10 text rows are allowed.
  if (rows.size() < 3 || rows.size() > 30 || rows.size() > 2 * ys.size() + 2) return std::nullopt;
  std::vector<float> anchors = widest_row_anchors(rows);
  if (anchors.size() < 4 || anchors.size() > 25) return std::nullopt;
  if (anchors.back() - anchors.front() < 0.6f * width) return std::nullopt;
  // k is 3/4 of the anchor count, rounded up: 5 anchors give 4, 4 give 3.
  const size_t k = (3 * anchors.size() + 3) / 4;
  if (rows_hitting_anchors(rows, anchors, k) < 2) return std::nullopt;

  std::vector<float> edges;
  edges.push_back(std::fmin(x_min, anchors.front()));
  // Anchors 100, 200, 300 in a box from 90 to 350 give edges 90, 150, 250, 350.
  for (size_t i = 0; i + 1 < anchors.size(); ++i) edges.push_back((anchors[i] + anchors[i + 1]) * 0.5f);
  edges.push_back(std::fmax(x_max, anchors.back()));

  CellRows cells(rows.size(), std::vector<std::string>(anchors.size()));
  std::vector<size_t> indices;
  for (size_t r = 0; r < rows.size(); ++r) {
    for (const auto& [index, item] : rows[r].members) {
      // Items go to the nearest anchor, whatever the edges say.
      std::string& cell = cells[r][nearest_anchor(item->x, anchors)];
      if (!cell.empty()) cell += ' ';
      cell += unicode::trim(item->text);
      indices.push_back(index);
    }
  }
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());

  // The first row is the header; the body must be mostly figures.
  const size_t digits = count_digit_cells(cells, 1);
  const size_t filled = count_text_cells(cells, 1);
  // Of 12 filled body cells, at least 3 must hold figures, and at least min(anchors, 3).
  if (digits < std::min<size_t>(anchors.size(), 3) || 4 * digits < std::max<size_t>(filled, 1)) return std::nullopt;
  return make_table(std::move(edges), band_row_ys(rows), std::move(cells), std::move(indices));
}

}  // namespace pagewright::tables

// One band of horizontal rules with its text rows as a table anchored on its header row.
#include <algorithm>
#include <cmath>
#include <limits>

#include "tables/cell_text.h"
#include "tables/detect_lines_steps.h"
#include "tables/grid_counts.h"
#include "tables/table_log.h"
#include "tables/text_anchor.h"
#include "unicode/chars.h"

namespace pagewright::tables {

namespace {

// Header items less than 6 apart in x share one anchor. Body items and single-column rows are
// matched to anchors with the same tolerance.
constexpr float kAnchorGap = 6.0f;
constexpr size_t kMaxAnchors = 25;

// Each x is compared only with the latest anchor, in the members' stored order. For example, x
// 100, 104 and 160 give the anchors 100 and 160.
std::vector<float> header_anchors(const BandRow& header) {
  std::vector<float> anchors;
  for (const auto& member : header.members) {
    float x = member.second->x;
    if (anchors.empty() || std::fabs(x - anchors.back()) > kAnchorGap) anchors.push_back(x);
  }
  return anchors;
}

// For example, "12.5%" counts as numeric and "Q3" does not.
bool is_numeric_text(std::string_view text) {
  std::string_view t = unicode::trim(text);
  return std::any_of(t.begin(), t.end(), is_ascii_digit_byte) && !has_letter(t);
}

size_t word_count(std::string_view text) {
  size_t count = 0;
  for_each_word(text, [&](std::string_view) { ++count; });
  return count;
}

// One word holding «_» or «:», such as a field name.
bool is_identifier(std::string_view text) {
  std::string_view t = unicode::trim(text);
  return word_count(t) == 1 && t.find_first_of("_:") != std::string_view::npos;
}

std::vector<size_t> sorted_unique(std::vector<size_t> indices) {
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  return indices;
}

// A heading over a list of identifiers, all starting at one x, in a box of three rules:
// one row of two cells, the heading and the identifiers.
std::optional<DetectedTable> single_anchor_table(std::span<const RuleSegment> rules, std::span<const BandRow> rows) {
  const size_t n = rows.size();
  // Takes a heading plus at least four rows. An empty heading row falls back to x 0 here, but the
  // loop below rejects it anyway, since it does not hold exactly one member.
  if (rules.size() != 3 || n < 5) return std::nullopt;
  const float header_x = rows[0].members.empty() ? 0 : rows[0].members[0].second->x;
  for (const BandRow& row : rows) {
    if (row.members.size() != 1 || !(std::fabs(row.members[0].second->x - header_x) <= kAnchorGap)) {
      return std::nullopt;
    }
  }
  size_t identifiers = 0;
  for (size_t r = 1; r < n; ++r) identifiers += is_identifier(rows[r].members[0].second->text) ? 1 : 0;
  // At least three quarters of the rows under the heading must be identifiers. With four rows, 4 ×
  // identifiers ≥ 12 needs three.
  if (4 * identifiers < 3 * (n - 1)) return std::nullopt;

  const RuleBox e = rule_box(rules);
  std::string heading(unicode::trim(rows[0].members[0].second->text));
  std::string list;
  std::vector<size_t> indices;
  for (size_t r = 0; r < n; ++r) {
    indices.push_back(rows[r].members[0].first);
    if (r == 0) continue;
    if (!list.empty()) list += ' ';
    list += unicode::trim(rows[r].members[0].second->text);
  }
  CellRows cells;
  cells.push_back({std::move(heading), std::move(list)});
  // For a rule box from 100 to 300, the columns are 100 to 170 and 170 to 300. The table has a
  // single row, at the heading's y.
  return make_table({e.x_min, e.x_min + (e.x_max - e.x_min) * 0.35f, e.x_max}, {rows[0].y}, std::move(cells),
                    sorted_unique(std::move(indices)));
}

// The band's shape by its rule count and the rows it holds.
bool fits_rule_count(size_t v, size_t k, std::span<const BandRow> rows, float first_anchor) {
  const size_t n = rows.size();
  if (v == 2) {
    // A single left-aligned column of short entries under a header of several columns.
    if (n < 5 || k >= 5) return false;
    for (size_t r = 1; r < n; ++r) {
      const auto& members = rows[r].members;
      if (members.empty() || members.size() >= k) return false;
      for (const auto& m : members) {
        if (word_count(m.second->text) > 4 || !(std::fabs(m.second->x - first_anchor) <= kAnchorGap)) return false;
      }
    }
    return true;
  }
  // Two anchors need at least five rules, with at most two more rows than rules. Any other header
  // takes exactly three rules.
  if (k == 2) return v >= 5 && n <= v + 2;
  return v == 3;
}

// Non-empty cells from `first_row` down, row by row.
std::vector<std::string> filled_cells(const CellRows& cells, size_t first_row) {
  std::vector<std::string> out;
  for (size_t r = first_row; r < cells.size(); ++r) {
    for (const auto& c : cells[r]) {
      if (!c.empty()) out.push_back(c);
    }
  }
  return out;
}

}  // namespace

size_t count_prose_cells(std::span<const std::string> cells) {
  return static_cast<size_t>(std::count_if(cells.begin(), cells.end(), [](const std::string& cell) {
    size_t words = 0;
    // Only words with a letter count. "see the notes below" (4 words, 19 characters) is prose, and
    // "n = 12" is not.
    for_each_word(cell, [&](std::string_view w) { words += has_letter(w) ? 1 : 0; });
    return words >= 3 && unicode::char_count(cell) >= 12;
  }));
}

size_t count_long_cells(std::span<const std::string> cells) {
  return static_cast<size_t>(
      std::count_if(cells.begin(), cells.end(), [](const std::string& c) { return unicode::char_count(c) > 100; }));
}

bool has_overlong_cell(std::span<const std::string> cells) {
  return std::any_of(cells.begin(), cells.end(), [](const std::string& c) { return unicode::char_count(c) > 240; });
}

std::optional<DetectedTable> table_from_anchor_band(std::span<const RuleSegment> rules, std::span<const BandRow> rows,
                                                    uint32_t page) {
  if (rows.empty()) return std::nullopt;
  const std::vector<float> anchors = header_anchors(rows[0]);
  // With one anchor or none, only the heading-over-identifiers shape can match.
  if (anchors.size() <= 1) return single_anchor_table(rules, rows);

  const size_t k = anchors.size();
  const size_t n = rows.size();
  const size_t v = rules.size();
  // Anchors spread over less than 30 give no table.
  if (k > kMaxAnchors || !(anchors.back() - anchors.front() >= 30)) return std::nullopt;
  const auto& header = rows[0].members;
  const bool has_words =
      std::any_of(header.begin(), header.end(), [](const auto& m) { return has_letter(m.second->text); });
  const auto numeric = static_cast<size_t>(
      std::count_if(header.begin(), header.end(), [](const auto& m) { return is_numeric_text(m.second->text); }));
  // The header needs a letter and at most half numeric items. Two numeric items of four pass;
  // three do not.
  if (!has_words || 2 * numeric > header.size()) return std::nullopt;
  for (size_t r = 1; r < n; ++r) {
    for (const auto& m : rows[r].members) {
      // A body item more than 6 left of the first anchor rejects the band.
      if (!(m.second->x >= anchors.front() - kAnchorGap)) return std::nullopt;
    }
  }
  if (!fits_rule_count(v, k, rows, anchors.front())) return std::nullopt;

  const RuleBox e = rule_box(rules);
  // The outer bounds widen to cover the anchors when text reaches past the rules. The result must
  // span at least 50.
  const float left = std::fmin(e.x_min, anchors.front());
  const float right = std::fmax(e.x_max, anchors.back());
  if (!(right - left >= 50)) return std::nullopt;
  std::vector<float> bounds;
  bounds.push_back(left);
  // Inner bounds sit midway between anchors. Anchors 100, 160 and 250 give bounds at 130 and 205.
  for (size_t i = 0; i + 1 < k; ++i) bounds.push_back((anchors[i] + anchors[i + 1]) * 0.5f);
  bounds.push_back(right);

  // Figures set flush right under centred headings start far from the heading's left edge:
  // an item goes under the heading it overlaps most, or else the one whose middle is nearest.
  std::vector<std::pair<float, float>> headings(k, {INFINITY, -INFINITY});
  for (const auto& [index, item] : header) {
    // Each header item widens the extent of the heading at its nearest anchor.
    auto& h = headings[nearest_anchor(item->x, anchors)];
    h = {std::fmin(h.first, item->x), std::fmax(h.second, item->x + std::fmax(item->width, 0.0f))};
  }
  auto column_of = [&](const TextItem& item) {
    const float left = item.x, right = item.x + std::fmax(item.width, 0.0f), middle = (left + right) * 0.5f;
    size_t best = nearest_anchor(item.x, anchors);
    float best_overlap = 0, best_distance = INFINITY;
    for (size_t c = 0; c < k; ++c) {
      const float overlap = std::fmin(right, headings[c].second) - std::fmax(left, headings[c].first);
      if (overlap > best_overlap) best = c, best_overlap = overlap;
    }
    // For example, a figure spanning 180 to 200 under a heading spanning 150 to 210 overlaps it by
    // 20 and goes there. The middle-distance search runs only when no heading overlaps.
    if (best_overlap > 0) return best;
    for (size_t c = 0; c < k; ++c) {
      const float distance = std::fabs(middle - (headings[c].first + headings[c].second) * 0.5f);
      if (distance < best_distance) best = c, best_distance = distance;
    }
    return best;
  };
  CellRows cells(n, std::vector<std::string>(k));
  std::vector<size_t> indices;
  size_t placed = 0, wide = 0;
  for (size_t r = 0; r < n; ++r) {
    for (const auto& [index, item] : rows[r].members) {
      const size_t c = column_of(*item);
      const float w = bounds[c + 1] - bounds[c];
      if (w > 0) {
        ++placed;
        // An item counts as wide when it fills more than 72% of its column. Items in a zero-width
        // column are not counted at all.
        if (std::fmax(item->width, 0.0f) > 0.72f * w) ++wide;
      }
      std::string& cell = cells[r][c];
      if (!cell.empty()) cell += ' ';
      cell += unicode::trim(item->text);
      indices.push_back(index);
    }
  }
  indices = sorted_unique(std::move(indices));
  // Needs two rows with text and two columns with content, or the band is no table.
  if (count_text_rows(cells) < 2 || count_content_columns(cells, 0, k) < 2) return std::nullopt;

  const std::vector<std::string> body = filled_cells(cells, 1);
  const size_t prose = count_prose_cells(body);
  // Few rules over many rows, with prose in about half the body cells or more, reads as text. For
  // v = 3, this takes n ≥ 9; 10 body cells with 5 prose give 9 < 10. The empty check keeps size()
  // - 1 from wrapping.
  const bool wordy = v <= 4 && n > 2 * v + 2 && !body.empty() && body.size() - 1 < 2 * prose;
  // The band is rejected when at least a third of placed items overfill their columns.
  const bool overwide = k >= 3 && n >= 4 && placed > 0 && 3 * wide >= placed;
  if (wordy || overwide) {
    table_trace(kLinesTarget,
                "detect_lines p{}: rejected unbounded text-anchor candidate ({} rows, {} wide of {} items)", page, n,
                wide, placed);
    return std::nullopt;
  }
  const std::vector<std::string> all = filled_cells(cells, 0);
  const size_t long_cells = count_long_cells(all);
  // Any cell over 240 characters rejects the band. So do two or more cells over 100 that make up
  // at least a fifth of the cells, for example 2 of 10.
  if (has_overlong_cell(all) || (long_cells >= 2 && 5 * long_cells >= all.size())) {
    table_trace(kLinesTarget, "detect_lines p{}: rejected prose-like text-anchor candidate ({} long of {} cells)", page,
                long_cells, all.size());
    return std::nullopt;
  }
  return make_table(std::move(bounds), band_row_ys(rows), std::move(cells), std::move(indices));
}

}  // namespace pagewright::tables

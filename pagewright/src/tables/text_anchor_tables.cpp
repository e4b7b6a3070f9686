// The bands of horizontal rules on a page that hold text-anchored tables.
#include <algorithm>
#include <cmath>
#include <limits>

#include "tables/detect_lines_steps.h"
#include "tables/table_log.h"
#include "tables/text_anchor.h"
#include "types/numeric.h"

namespace pagewright::tables {

namespace {

// A band inside this much drawing is a figure, not a table.
constexpr size_t kMaxLinesNearBand = 200;

bool crowded_by_drawing(std::span<const PdfLine* const> page_lines, const RuleBox& b) {
  size_t near = 0;
  for (const PdfLine* line : page_lines) {
    if (line_meets_box(*line, b) && ++near >= kMaxLinesNearBand) return true;
  }
  return false;
}

// Three or more vertical rules spanning the band, or six positions of any vertical rule
// within it: a drawn grid, which the grid hypotheses handle.
bool crossed_by_columns(std::span<const RuleSegment> vertical, const RuleBox& b) {
  std::vector<float> all, spanning;
  for (const auto& v : vertical) {
    if (!(b.x_min - 6 <= v.position && v.position <= b.x_max + 6 && v.end >= b.y_min - 2 && v.start <= b.y_max + 2)) {
      continue;
    }
    all.push_back(v.position);
    if (v.start <= b.y_min + 2 && v.end >= b.y_max - 2) spanning.push_back(v.position);
  }
  return snap_positions(spanning, 3).size() >= 3 || snap_positions(all, 3).size() >= 6;
}

std::string rules_for_log(std::span<const RuleSegment> rules) {
  std::string out = "[";
  for (size_t i = 0; i < rules.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("({}, {}, {})", rules[i].position, rules[i].start, rules[i].end);
  }
  return out + "]";
}

}  // namespace

bool line_meets_box(const PdfLine& line, const RuleBox& box) {
  return std::fmax(line.x1, line.x2) >= box.x_min - 6 && std::fmin(line.x1, line.x2) <= box.x_max + 6 &&
         std::fmax(line.y1, line.y2) >= box.y_min - 2 && std::fmin(line.y1, line.y2) <= box.y_max + 2;
}

std::vector<TextAnchorTable> text_anchor_rule_tables(std::span<const TextItem> items,
                                                     std::span<const RuleSegment> horizontal,
                                                     std::span<const RuleSegment> vertical,
                                                     std::span<const PdfLine* const> page_lines, uint32_t page) {
  std::vector<RuleSegment> logical = merge_collinear_rules(horizontal);
  if (log::enabled(log::Level::Trace)) {
    table_trace(kLinesTarget, "detect_lines p{}: logical horizontal rules: {}", page, rules_for_log(logical));
  }
  std::vector<TextAnchorTable> out;
  const GapText gap_text(items, page);
  for (const auto& stack : group_rules_by_extent(logical)) {
    // A single rule holds no band.
    if (stack.size() < 2) continue;
    for (const auto& band : split_rules_at_captions(stack, gap_text, vertical)) {
      // Every skip is silent, so the cheap tests go first.
      const size_t v = band.size();
      if (v < 2 || is_evenly_spaced(band)) continue;
      const RuleBox b = rule_box(band);
      if (crowded_by_drawing(page_lines, b) || crossed_by_columns(vertical, b)) continue;
      std::vector<BandRow> rows = text_rows_in_band(items, band, page);
      if (rows.size() < 2) continue;
      auto table = table_from_anchor_band(band, rows, page);
      if (!table) continue;
      table_debug(kLinesTarget, "detect_lines p{}: accepted text-anchor rule table {}x{} from {} rules", page,
                  table->cells.size(), table->cells.empty() ? 0 : table->cells.front().size(), v);
      out.push_back({std::move(*table), b});
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const TextAnchorTable& a, const TextAnchorTable& b) {
    auto top = [](const TextAnchorTable& t) {
      return t.table.row_positions.empty() ? 0.0f : t.table.row_positions.front();
    };
    return total_greater(top(a), top(b));
  });
  return out;
}

}  // namespace pagewright::tables

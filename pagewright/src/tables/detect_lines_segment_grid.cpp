// Grids of one stack of horizontal rules: rows from the rules, columns from the vertical
// rules crossing the stack, a header row from the text just above its top rule.
#include <algorithm>
#include <cmath>
#include <limits>

#include "tables/cell_assignment.h"
#include "tables/detect_lines_steps.h"
#include "tables/grid_counts.h"
#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::tables {

namespace {

constexpr size_t kMaxInteriorColumns = 24;
// The header is looked for up to this far above the top rule.
constexpr float kHeaderReach = 30.0f;
constexpr float kEdgeReach = 3.0f;

bool rule_less(const RuleSegment& a, const RuleSegment& b) {
  if (a.position != b.position) return a.position < b.position;
  if (a.start != b.start) return a.start < b.start;
  return a.end < b.end;
}

// The group's rules ordered for lookup. A rule holding NaN equals nothing, so it is no
// member of anything and stays out.
std::vector<RuleSegment> sorted_members(std::span<const RuleSegment> group) {
  std::vector<RuleSegment> out;
  for (const auto& r : group) {
    if (!std::isnan(r.position) && !std::isnan(r.start) && !std::isnan(r.end)) out.push_back(r);
  }
  std::sort(out.begin(), out.end(), rule_less);
  return out;
}

bool is_member(const std::vector<RuleSegment>& members, const RuleSegment& rule) {
  auto it = std::lower_bound(members.begin(), members.end(), rule, rule_less);
  return it != members.end() && *it == rule;
}

}  // namespace

std::optional<DetectedTable> grid_from_segments(const SegmentGridContext& context, std::span<const RuleSegment> group) {
  const RuleBox box = rule_box(group);
  const float left = box.x_min, right = box.x_max, top = box.y_max, bottom = box.y_min;
  const float height = top - bottom;
  if (!(right - left >= 100) || !(height >= 20)) return std::nullopt;

  std::vector<float> crossing;
  for (const auto& v : context.vertical) {
    if (left + 6 < v.position && v.position < right - 6 && v.start <= bottom + 2 && v.end >= top - 2 &&
        v.end - v.start >= 0.8f * height) {
      crossing.push_back(v.position);
    }
  }
  std::vector<float> xs = snap_positions(crossing, 3);
  if (xs.empty() || xs.size() > kMaxInteriorColumns) return std::nullopt;
  std::vector<float> x_edges;
  x_edges.push_back(left);
  x_edges.insert(x_edges.end(), xs.begin(), xs.end());
  x_edges.push_back(right);
  const size_t columns = x_edges.size() - 1;

  std::vector<float> positions;
  for (const auto& r : group) positions.push_back(r.position);
  std::vector<float> y_edges = snap_positions(positions, 3);
  std::stable_sort(y_edges.begin(), y_edges.end(), total_greater);
  if (y_edges.size() < 3) return std::nullopt;

  CellAssignment body = assign_items_to_cells(context.items, x_edges, y_edges, context.page);
  if (count_text_rows(body.cells) < 2 || count_content_columns(body.cells, 0, columns) < columns) {
    return std::nullopt;
  }
  const std::vector<float> body_tops = split_rows_at_baselines(body, context.items, y_edges);

  const RuleSegment header_band[] = {{top + kHeaderReach, left, right}, {top + 2, left, right}};
  std::vector<BandRow> header_rows = text_rows_in_band(context.items, header_band, context.page);
  if (header_rows.empty()) return std::nullopt;
  std::vector<std::string> header(columns);
  std::vector<size_t> indices = std::move(body.item_indices);
  for (const BandRow& row : header_rows) {
    for (const auto& [index, item] : row.members) {
      const float centre = item->x + item->width * 0.5f;
      size_t c = 0;
      while (c < columns && !(x_edges[c] <= centre && centre <= x_edges[c + 1])) ++c;
      // Text above the rules that no column holds, or that runs across a column edge (a
      // caption, a paragraph), is not this table's header.
      if (c == columns) return std::nullopt;
      const float right_end = item->x + std::fmax(item->width, 0.0f);
      for (size_t k = 1; k < columns; ++k) {
        if (item->x < x_edges[k] - kEdgeReach && right_end > x_edges[k] + kEdgeReach) return std::nullopt;
      }
      if (!header[c].empty()) header[c] += ' ';
      header[c] += unicode::trim(item->text);
      indices.push_back(index);
    }
  }
  for (size_t c = 1; c < columns; ++c) {
    if (header[c].empty()) return std::nullopt;
  }
  // A labelled first column must not run into a rule of another stack drawn inside the box.
  if (!header[0].empty()) {
    std::vector<RuleSegment> members = sorted_members(group);
    for (const auto& rule : context.logical) {
      if (top + 2 >= rule.position && rule.position >= bottom - 2 && rule.end >= left - 6 && rule.start <= right + 6 &&
          !is_member(members, rule)) {
        return std::nullopt;
      }
    }
  }

  std::vector<float> row_positions;
  row_positions.push_back(header_rows.front().y);
  row_positions.insert(row_positions.end(), body_tops.begin(), body_tops.end());
  CellRows cells;
  cells.reserve(body.cells.size() + 1);
  cells.push_back(std::move(header));
  for (auto& row : body.cells) cells.push_back(std::move(row));
  std::sort(indices.begin(), indices.end());
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  return make_table(std::move(x_edges), std::move(row_positions), std::move(cells), std::move(indices));
}

std::vector<DetectedTable> grids_from_stacks(const SegmentGridContext& context, const GapText& text) {
  std::vector<DetectedTable> out;
  for (const auto& stack : group_rules_by_extent(context.logical)) {
    for (const auto& piece : split_rules_at_captions(stack, text, context.vertical)) {
      if (piece.size() <= 2) continue;
      if (auto table = grid_from_segments(context, piece)) out.push_back(std::move(*table));
    }
  }
  return out;
}

}  // namespace pagewright::tables

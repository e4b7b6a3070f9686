// The legacy hypothesis: one grid over every rule of the page.
#include <algorithm>
#include <cmath>
#include <optional>

#include "tables/cell_assignment.h"
#include "tables/detect_lines_steps.h"
#include "tables/grid_counts.h"
#include "tables/table_log.h"
#include "types/numeric.h"

namespace pagewright::tables {

namespace {

constexpr float kEdgeSnap = 3.0f;
constexpr float kEndSnap = 5.0f;
constexpr size_t kMaxColumnEdges = 21;
constexpr size_t kMaxRowEdges = 80;

std::vector<float> positions_of(std::span<const RuleSegment> rules) {
  std::vector<float> out;
  out.reserve(rules.size());
  for (const auto& r : rules) out.push_back(r.position);
  return out;
}

// The rule row of a horizontal rule: its y to a tenth of a unit.
int32_t rule_row(const RuleSegment& rule) {
  return saturating_cast<int32_t>(std::round(static_cast<double>(rule.position * 10.0f)));
}

// Rules sorted by one end, for the rules whose end lies strictly within 5 of an x.
class EndIndex {
 public:
  EndIndex(std::span<const RuleSegment> rules, float RuleSegment::*end) {
    for (const auto& r : rules) {
      if (!std::isnan(r.*end)) by_end_.push_back({r.*end, rule_row(r)});
    }
    std::sort(by_end_.begin(), by_end_.end(), [](const Entry& a, const Entry& b) { return a.at < b.at; });
  }
  void rows_near(float x, std::vector<int32_t>& out) const {
    auto first = std::lower_bound(by_end_.begin(), by_end_.end(), x - kEndSnap,
                                  [](const Entry& e, float v) { return e.at < v; });
    for (auto it = first; it != by_end_.end() && it->at <= x + kEndSnap; ++it) {
      if (std::fabs(it->at - x) < kEndSnap) out.push_back(it->row);
    }
  }

 private:
  struct Entry {
    float at;
    int32_t row;
  };
  std::vector<Entry> by_end_;
};

}  // namespace

std::vector<float> columns_from_rule_ends(std::span<const RuleSegment> horizontal) {
  std::vector<float> ends;
  ends.reserve(horizontal.size() * 2);
  for (const auto& r : horizontal) {
    ends.push_back(r.start);
    ends.push_back(r.end);
  }
  std::vector<float> candidates = snap_positions(ends, kEndSnap);
  if (candidates.size() < 3) return {};
  std::vector<int32_t> rows;
  for (const auto& r : horizontal) rows.push_back(rule_row(r));
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  if (rows.size() < 2) return {};
  const size_t needed = (rows.size() + 1) / 2;

  EndIndex starts(horizontal, &RuleSegment::start);
  EndIndex finishes(horizontal, &RuleSegment::end);
  std::vector<float> kept;
  std::vector<int32_t> near;
  for (float x : candidates) {
    near.clear();
    starts.rows_near(x, near);
    finishes.rows_near(x, near);
    std::sort(near.begin(), near.end());
    size_t distinct = static_cast<size_t>(std::unique(near.begin(), near.end()) - near.begin());
    if (distinct >= needed) kept.push_back(x);
  }
  return kept;
}

namespace {

// The rules of one block of the page: a grid whose rows all lie between the same vertical rules.
struct RuleBlock {
  std::vector<RuleSegment> horizontal;
  std::vector<RuleSegment> vertical;
};

// Whether some text between y `top` and `bottom` runs across one of the x edges: a line of
// the page's text, not the content of a cell.
bool text_crosses_edges(std::span<const TextItem> items, uint32_t page, float top, float bottom,
                        std::span<const float> edges) {
  for (const TextItem& item : items) {
    if (item.page != page || !(item.y < top && item.y > bottom)) continue;
    const float right = item.x + std::fmax(item.width, 0.0f);
    for (size_t k = 1; k + 1 < edges.size(); ++k) {
      if (item.x < edges[k] - kEdgeSnap && right > edges[k] + kEdgeSnap) return true;
    }
  }
  return false;
}

// The page's rules cut into blocks where no vertical rule crosses the band between two
// consecutive row edges and the grids above and below differ: their column edges are not the
// same, or text in the band runs across them. Two ruled tables with a paragraph between them
// are two grids, not one grid that swallows the paragraph.
std::vector<RuleBlock> rule_blocks(std::span<const TextItem> items, std::span<const RuleSegment> horizontal,
                                   std::span<const RuleSegment> vertical, uint32_t page) {
  std::vector<float> edges = snap_positions(positions_of(horizontal), kEdgeSnap);
  std::stable_sort(edges.begin(), edges.end(), total_greater);
  // The column rules drawn between two edges, whole or cell by cell.
  auto columns_between = [&](float top, float bottom) {
    std::vector<float> xs;
    for (const auto& v : vertical) {
      if (v.end > bottom + kEdgeSnap && v.start < top - kEdgeSnap) xs.push_back(v.position);
    }
    return snap_positions(xs, kEdgeSnap);
  };
  std::vector<std::pair<float, float>> spans;  // (top, bottom) edge of each block
  size_t first = 0;
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    const float top = edges[i], bottom = edges[i + 1];
    bool covered = std::any_of(vertical.begin(), vertical.end(), [&](const RuleSegment& v) {
      return v.start <= bottom + kEdgeSnap && v.end >= top - kEdgeSnap;
    });
    if (covered) continue;
    // A band no column rule crosses that opens a block belongs to the grid below only when no
    // line of text in it runs across that grid's columns: a paragraph under a rule at the head
    // of the page, over a framed table, is none of its rows.
    if (i == first) {
      if (i + 2 < edges.size() && text_crosses_edges(items, page, top, bottom, columns_between(bottom, edges.back())))
        first = i + 1;
      continue;
    }
    const std::vector<float> above = columns_between(edges[first], top);
    const std::vector<float> below = i + 2 < edges.size() ? columns_between(bottom, edges.back()) : above;
    // Rows ruled without column rules (pieces too short to count) under a header ruled with
    // them are one grid; two grids have column rules of their own.
    bool differ = !above.empty() && !below.empty() && above.size() != below.size();
    for (size_t k = 0; !differ && !below.empty() && k < above.size(); ++k)
      differ = std::fabs(above[k] - below[k]) > kEdgeSnap;
    if (!differ && !text_crosses_edges(items, page, top, bottom, above)) continue;
    spans.emplace_back(edges[first], top);
    first = i + 1;
  }
  spans.emplace_back(edges.empty() ? 0.0f : edges[first], edges.empty() ? 0.0f : edges.back());
  std::vector<RuleBlock> blocks;
  for (const auto& [top, bottom] : spans) {
    RuleBlock block;
    for (const auto& h : horizontal) {
      if (h.position <= top + kEdgeSnap && h.position >= bottom - kEdgeSnap) block.horizontal.push_back(h);
    }
    for (const auto& v : vertical) {
      if (v.end > bottom + kEdgeSnap && v.start < top - kEdgeSnap) block.vertical.push_back(v);
    }
    blocks.push_back(std::move(block));
  }
  return blocks;
}

// The grid of one block, or none when a plausibility test fails. `whole_page` measures the
// capture against every item of the page; a block of several measures it against the items
// within its own box.
std::optional<DetectedTable> block_grid(std::span<const TextItem> items, std::span<const RuleSegment> horizontal,
                                        std::span<const RuleSegment> vertical, size_t total_lines_on_page,
                                        uint32_t page, bool whole_page) {
  if (horizontal.size() < 3) return std::nullopt;
  const bool inferred = vertical.size() < 2;
  std::vector<float> col_edges;
  if (inferred) {
    col_edges = columns_from_rule_ends(horizontal);
    if (col_edges.size() < 3) return std::nullopt;
  }
  table_debug(kLinesTarget, "detect_lines p{}: {} horiz, {} vert lines (of {} total on page){}", page,
              horizontal.size(), vertical.size(), total_lines_on_page,
              inferred ? " \u2014 columns from horizontal segments" : "");
  std::vector<float> row_edges = snap_positions(positions_of(horizontal), kEdgeSnap);
  if (!inferred) col_edges = snap_positions(positions_of(vertical), kEdgeSnap);
  table_debug(kLinesTarget, "detect_lines p{}: {} row edges, {} col edges after snap", page, row_edges.size(),
              col_edges.size());
  if (row_edges.size() < 3 || col_edges.size() < 3) return std::nullopt;
  if (col_edges.size() > kMaxColumnEdges || row_edges.size() > kMaxRowEdges) {
    table_debug(kLinesTarget, "detect_lines p{}: rejected \u2014 too many edges ({}x{})", page, row_edges.size(),
                col_edges.size());
    return std::nullopt;
  }
  const float width = col_edges.back() - col_edges.front();
  if (width < 50) return std::nullopt;
  const float height = std::fabs(row_edges.back() - row_edges.front());
  if (height < 20) return std::nullopt;
  if (width > 500 && height > 700 && horizontal.size() <= 4 && vertical.size() <= 4) {
    table_debug(kLinesTarget, "detect_lines p{}: rejected \u2014 page-spanning frame ({:.0f}\u00d7{:.0f}, {} h + {} v)",
                page, width, height, horizontal.size(), vertical.size());
    return std::nullopt;
  }
  // A grid drawn cell by cell has no long rule; its collinear pieces count as the rules they
  // draw.
  const std::vector<RuleSegment> joined_h = merge_collinear_rules(horizontal);
  const size_t spanning_h = count_long_segments(joined_h, width, 0.5f, LengthBound::Exclusive);
  const size_t partial_h = count_long_segments(joined_h, width, 0.15f, LengthBound::Exclusive);
  if (spanning_h < 3 && partial_h < 6) {
    table_debug(kLinesTarget, "detect_lines p{}: rejected \u2014 {} spanning + {} partial H lines", page, spanning_h,
                partial_h);
    return std::nullopt;
  }
  size_t spanning_v = 0;
  if (!inferred) {
    const std::vector<RuleSegment> joined_v = merge_collinear_rules(vertical);
    spanning_v = count_long_segments(joined_v, height, 0.3f, LengthBound::Exclusive);
    const size_t partial_v = count_long_segments(joined_v, height, 0.1f, LengthBound::Exclusive);
    if (spanning_v < 2 && partial_v < 4) {
      table_debug(kLinesTarget, "detect_lines p{}: rejected \u2014 {} spanning + {} partial V lines", page, spanning_v,
                  partial_v);
      return std::nullopt;
    }
  }
  std::stable_sort(row_edges.begin(), row_edges.end(), total_greater);
  table_debug(kLinesTarget,
              "detect_lines p{}: {} row_edges, {} col_edges, table=({:.0f},{:.0f})-({:.0f},{:.0f}), spanning_h={}, "
              "spanning_v={}",
              page, row_edges.size(), col_edges.size(), col_edges.front(), row_edges.back(), col_edges.back(),
              row_edges.front(), spanning_h, spanning_v);

  CellAssignment assigned = assign_items_to_cells(items, col_edges, row_edges, page);
  // Rules that end at the column gaps but hold several lines of figures between two of them
  // frame a header and a body: their ends are the column groups of the header, not the
  // columns of the body, and the body's rows are its lines. The text reads such a table.
  if (inferred) {
    if (const size_t lines = most_lines_across_columns(assigned, items); lines >= 3) {
      table_debug(kLinesTarget, "detect_lines p{}: rejected \u2014 {} lines of figures between two rules", page, lines);
      return std::nullopt;
    }
  }
  // Columns read off the ends of rule pieces that no text stands in: the gap of a double rule,
  // the sides of cells drawn one box each. They go into the column beside them.
  if (inferred) {
    std::vector<float> kept{col_edges.front()};
    for (size_t k = 0; k + 1 < col_edges.size(); ++k) {
      const bool empty = std::all_of(assigned.cells.begin(), assigned.cells.end(),
                                     [&](const std::vector<std::string>& row) { return k >= row.size() || row[k].empty(); });
      if (!empty) {
        kept.push_back(col_edges[k + 1]);
      } else if (k + 2 == col_edges.size() && kept.size() > 1) {
        kept.back() = col_edges[k + 1];
      }
    }
    if (kept.size() >= 3 && kept.size() < col_edges.size()) {
      col_edges = std::move(kept);
      assigned = assign_items_to_cells(items, col_edges, row_edges, page);
    }
  }
  std::vector<float> row_tops = split_rows_at_baselines(assigned, items, row_edges);
  const CellRows& cells = assigned.cells;
  const size_t text_rows = count_text_rows(cells);
  if (text_rows < 2) return std::nullopt;
  const size_t total = cells.size() * (cells.empty() ? 0 : cells.front().size());
  if (total > 0 && static_cast<float>(count_text_cells(cells)) / static_cast<float>(total) < 0.15f) {
    return std::nullopt;
  }
  const size_t filled_columns = count_content_columns(cells, 0, cells.empty() ? 0 : cells.front().size());
  if (filled_columns < 2) return std::nullopt;
  const float top = row_edges.front(), bottom = row_edges.back();
  const auto on_page = static_cast<size_t>(std::count_if(items.begin(), items.end(), [&](const TextItem& i) {
    return i.page == page && (whole_page || (i.y <= top && i.y >= bottom && i.x >= col_edges.front() - kEdgeSnap &&
                                             i.x <= col_edges.back() + kEdgeSnap));
  }));
  const size_t placed = assigned.item_indices.size();
  if (on_page > 0 && static_cast<float>(placed) / static_cast<float>(on_page) < 0.2f) return std::nullopt;
  // Writing lines of a form or ruled paper: rows at one pitch, mostly empty. A grid whose
  // rows are all of one height but whose cells are mostly filled is an ordinary table.
  std::vector<RuleSegment> row_rules;
  for (float y : row_edges) row_rules.push_back({y, 0, 0});
  if (is_evenly_spaced(row_rules) && 2 * count_text_cells(cells) < total) return std::nullopt;

  table_debug(kLinesTarget,
              "detect_lines p{}: ACCEPTED {}x{} grid, {} items captured of {} on page, non_empty_rows={}, "
              "cols_with_content={}",
              page, row_edges.size() - 1, col_edges.size() - 1, placed, on_page, text_rows, filled_columns);
  return make_table(std::move(col_edges), std::move(row_tops), std::move(assigned.cells),
                    std::move(assigned.item_indices));
}

}  // namespace

std::vector<DetectedTable> legacy_grid_step(std::span<const TextItem> items, std::span<const RuleSegment> horizontal,
                                            std::span<const RuleSegment> vertical, size_t total_lines_on_page,
                                            uint32_t page, std::vector<DetectedTable> alternatives) {
  std::vector<DetectedTable> legacy;
  if (horizontal.size() >= 3) {
    std::vector<RuleBlock> blocks =
        vertical.size() < 2 ? std::vector<RuleBlock>{} : rule_blocks(items, horizontal, vertical, page);
    if (blocks.size() <= 1) {
      if (auto table = block_grid(items, horizontal, vertical, total_lines_on_page, page, true))
        legacy.push_back(std::move(*table));
    } else {
      for (const RuleBlock& block : blocks) {
        if (auto table = block_grid(items, block.horizontal, block.vertical, total_lines_on_page, page, false))
          legacy.push_back(std::move(*table));
      }
    }
  }
  return combine_hypotheses(std::move(legacy), std::move(alternatives), page);
}

}  // namespace pagewright::tables

// A large table of separately shaded cells often falls apart into several narrow
// clusters; taken together, rows from all their box edges and columns from the text
// inside, they may make one well-filled table that replaces the narrow ones.
#include <algorithm>

#include "tables/cell_assignment.h"
#include "tables/detect_rects_steps.h"
#include "tables/grid_counts.h"
#include "tables/rect_grid.h"
#include "tables/rect_items.h"
#include "tables/rule_segments.h"
#include "tables/table_log.h"

namespace pagewright::tables {

namespace {

constexpr size_t kMinClusters = 3;
constexpr size_t kMinBoxes = 50;

}  // namespace

void merged_cluster_table(std::span<const TextItem> text, std::span<const BoundingBox> boxes,
                          std::span<const Cluster> clusters, std::span<const size_t> chart_clusters, uint32_t page,
                          std::vector<DetectedTable>& tables) {
  std::vector<Cluster> eligible;
  size_t total = 0;
  for (const Cluster* cluster : remaining_elements(clusters, chart_clusters)) {
    eligible.push_back(*cluster);
    total += cluster->size();
  }
  if (eligible.size() < kMinClusters || total < kMinBoxes) return;
  table_debug(kRectsTarget, "page {}: trying merged-cluster fallback ({} clusters, {} rects{})", page, eligible.size(),
              total, tables.empty() ? "" : ", replacing narrow tables");

  std::vector<BoundingBox> merged = cluster_rects_concat(eligible, boxes);
  std::vector<float> ys;
  for (const BoundingBox& b : merged) {
    ys.push_back(b.y);
    ys.push_back(b.y + b.height);
  }
  std::vector<float> row_edges = snap_positions(ys, 6.0f);
  if (row_edges.size() < 4) {
    table_debug(kRectsTarget, "  merged-cluster rejected: only {} y-edges", row_edges.size());
    return;
  }
  std::reverse(row_edges.begin(), row_edges.end());
  BoxExtent extent = extent_of(merged);
  std::vector<ItemPair> region =
      item_pairs_in_box(text, page, extent.x_min, extent.x_max, row_edges.back(), row_edges.front());
  if (region.empty()) return;
  std::vector<float> positions = column_starts_from_items(region);
  if (positions.size() < 2) {
    table_debug(kRectsTarget, "  merged-cluster rejected: only {} columns from text clustering", positions.size());
    return;
  }
  std::vector<float> column_edges = text_column_edges(region, positions);
  size_t rows = row_edges.size() - 1;
  size_t columns = column_edges.size() - 1;
  table_debug(kRectsTarget, "  merged-cluster grid: {}x{} ({} col edges, {} row edges)", rows, columns,
              column_edges.size(), row_edges.size());

  CellAssignment assigned = assign_items_to_cells(text, column_edges, row_edges, page);
  const CellRows& cells = assigned.cells;
  if (assigned.item_indices.empty()) {
    table_debug(kRectsTarget, "  merged-cluster rejected: no items assigned");
    return;
  }
  size_t filled_rows = count_non_empty_rows(cells);
  if (filled_rows < 2) {
    table_debug(kRectsTarget, "  merged-cluster rejected: only {} non-empty rows", filled_rows);
    return;
  }
  float density = static_cast<float>(count_non_blank_cells(cells)) / static_cast<float>(rows * columns);
  if (density < 0.4f) {
    table_debug(kRectsTarget, "  merged-cluster rejected: content ratio {:.2f} < 0.40", density);
    return;
  }
  size_t longest = longest_cell_len(cells).value_or(0);
  if (longest > 500 && filled_rows < 4) {
    table_debug(kRectsTarget, "  merged-cluster rejected: max cell length {} > 500 ({} rows, layout background)",
                longest, filled_rows);
    return;
  }
  if (has_dominant_prose_cell(cells)) {
    table_debug(kRectsTarget, "  merged-cluster rejected: dominant prose cell (chart/figure region over body text)");
    return;
  }
  for (size_t c = 0; c < columns; ++c) {
    if (!first_content_column(c, c + 1, cells)) {
      table_debug(kRectsTarget, "  merged-cluster rejected: column {} is empty", c);
      return;
    }
  }
  table_debug(kRectsTarget, "  merged-cluster table accepted: {}x{}, {:.0f}% density", rows, columns, 100.0f * density);
  DetectedTable table = make_table(cell_centres(column_edges, 0, columns), cell_centres(row_edges, 0, rows),
                                   std::move(assigned.cells), std::move(assigned.item_indices));
  tables.clear();
  tables.push_back(std::move(table));
}

}  // namespace pagewright::tables

// A large table of separately shaded cells often falls apart into several narrow
// clusters; taken together, rows from all their box edges and columns from the text
// inside, they may make one well-filled table that replaces the narrow ones.
#include "tables/detect_rects_steps.h"
#include "tables/rect_grid.h"
#include "tables/table_log.h"

namespace pagewright::tables {

namespace {

// The fallback runs only with at least three clusters left after the chart clusters are set aside.
constexpr size_t kMinClusters = 3;
// The eligible clusters also need 50 boxes between them. In the tests, three clusters of 16 boxes
// (48) stay silent, while 17 + 16 + 17 = 50 runs the fallback.
constexpr size_t kMinBoxes = 50;

}  // namespace

void merged_cluster_table(std::span<const TextItem> text, std::span<const BoundingBox> boxes,
                          std::span<const Cluster> clusters, std::span<const size_t> chart_clusters, uint32_t page,
                          std::vector<DetectedTable>& tables) {
  // Copies of the clusters that are not listed in `chart_clusters`, with a running count of their
  // boxes.
  std::vector<Cluster> eligible;
  size_t total = 0;
  for (const Cluster* cluster : remaining_elements(clusters, chart_clusters)) {
    eligible.push_back(*cluster);
    total += cluster->size();
  }
  // Both thresholds must hold. A rejection here leaves `tables` untouched and writes no debug
  // record.
  if (eligible.size() < kMinClusters || total < kMinBoxes) return;
  table_debug(kRectsTarget, "page {}: trying merged-cluster fallback ({} clusters, {} rects{})", page, eligible.size(),
              total, tables.empty() ? "" : ", replacing narrow tables");

  // All eligible clusters' boxes go into one list, so the rows come from the top and bottom edges
  // of every box at once.
  std::vector<BoundingBox> merged = cluster_rects_concat(eligible, boxes);
  std::optional<TextColumnGrid> grid = text_column_grid(text, merged, page, "merged-cluster");
  if (!grid) return;
  const CellRows& cells = grid->assigned.cells;
  const size_t filled_rows = grid->filled_rows;
  // Edge counts minus one give the row and column counts.
  const size_t rows = grid->row_edges.size() - 1;
  const size_t columns = grid->column_edges.size() - 1;
  size_t longest = longest_cell_len(cells).value_or(0);
  // A very long cell with fewer than four filled rows points to a page background rather than a
  // table. For example, a 600-character cell in a two-row grid is refused.
  if (longest > 500 && filled_rows < 4) {
    table_debug(kRectsTarget, "  merged-cluster rejected: max cell length {} > 500 ({} rows, layout background)",
                longest, filled_rows);
    return;
  }
  if (has_dominant_prose_cell(cells)) {
    table_debug(kRectsTarget, "  merged-cluster rejected: dominant prose cell (chart/figure region over body text)");
    return;
  }
  // Every text column must hold content somewhere. An empty outer column is not trimmed here, as
  // the row-stripe builder does; it refuses the whole merge.
  for (size_t c = 0; c < columns; ++c) {
    if (!first_content_column(c, c + 1, cells)) {
      table_debug(kRectsTarget, "  merged-cluster rejected: column {} is empty", c);
      return;
    }
  }
  table_debug(kRectsTarget, "  merged-cluster table accepted: {}x{}, {:.0f}% density", rows, columns,
              100.0f * grid->density);
  // Column and row positions are the centres between consecutive edges.
  DetectedTable table = make_table(cell_centres(grid->column_edges, 0, columns), cell_centres(grid->row_edges, 0, rows),
                                   std::move(grid->assigned.cells), std::move(grid->assigned.item_indices));
  // The merged table replaces every earlier table on the page. `tables` is only cleared once all
  // checks have passed.
  tables.clear();
  tables.push_back(std::move(table));
}

}  // namespace pagewright::tables

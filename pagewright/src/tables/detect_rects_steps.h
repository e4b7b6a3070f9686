#pragma once
// The table builders and tests that detect_rect_tables runs over clusters of boxes. Each
// builder takes the page's text list (no image placeholders), boxes and the page, and
// returns a table whose item_indices are positions in that text list, or nothing. A
// rejection is a debug record under pagewright::tables::detect_rects.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tables/cell_assignment.h"
#include "tables/detect_rects.h"
#include "tables/detected_table.h"
#include "tables/rect_boxes.h"
#include "types/records.h"

namespace pagewright::tables {

// The middle value under the total order (of an even count the upper one); `values` is
// not empty.
float median_of(std::vector<float> values);

// --- Stacked boxes: a column of equal boxes, one entry each ----------------------------

std::optional<DetectedTable> stacked_box_table(std::span<const TextItem> text, std::span<const BoundingBox> cluster,
                                               uint32_t page);
// Rows whose first cell holds an English function word.
size_t count_prose_word_rows(const CellRows& rows);
// Consecutive rows where the first continues the sentence of the other.
size_t count_continued_pairs(const CellRows& rows);
// Rows whose first cell starts like «1.», «a)» or «(iv)».
size_t count_numbered_rows(const CellRows& rows);

// --- Page backgrounds --------------------------------------------------------------------

// The grid from the boxes' edges; when too few rows hold text and a box covers the
// cluster from its lower-left corner, once more in strict mode without that box's
// columns.
std::optional<DetectedTable> grid_table_with_background_retry(std::span<const TextItem> text,
                                                              std::span<const BoundingBox> boxes, uint32_t page);

// --- Row stripes: one long rectangle per row, columns from the text ---------------------

std::optional<DetectedTable> detect_row_stripe_table(std::span<const TextItem> items,
                                                     std::span<const BoundingBox> rects, uint32_t page);
// Rows at the boxes' horizontal edges (snapped within 6, top first), columns from the text
// inside them, filled with the text; refused (with a debug record naming `builder`) with
// fewer than two non-empty rows or under 40 % of the cells filled. The row-stripe and the
// merged-cluster builders share it.
struct TextColumnGrid {
  std::vector<float> row_edges;
  std::vector<float> column_edges;
  CellAssignment assigned;
  size_t filled_rows = 0;
  float density = 0;
};
std::optional<TextColumnGrid> text_column_grid(std::span<const TextItem> text, std::span<const BoundingBox> boxes,
                                               uint32_t page, std::string_view builder);
// One cell holding at least 60 words and a third of all words of the grid.
bool has_dominant_prose_cell(const CellRows& cells);
// Two columns where one labels a few rows and the other carries sentences that run on
// over the unlabelled rows: an outline or prose, not a table.
bool is_outline_continuation_shape(const CellRows& cells);

// --- Cell rectangles: boxed or shaded cells -----------------------------------------------

std::optional<DetectedTable> detect_cell_rect_table(std::span<const TextItem> items, std::span<const BoundingBox> rects,
                                                    uint32_t page);

struct CollapsedRows {
  CellRows cells;
  std::vector<float> row_edges;
  size_t collapsed = 0;  // description lines folded into the row above
};
// Folds rows holding only a wrapped line of the widest (description) column, and short
// label continuations, into the row above.
CollapsedRows collapse_wrapped_rows(CellRows cells, std::vector<float> row_edges, std::span<const float> column_edges);

// --- Whole-page steps -----------------------------------------------------------------------

// A cluster of two blocks side by side split at the widest gap (at least 15) between the
// boxes' horizontal extents; each half with 6 boxes or more tried as a grid, then as row
// stripes. True when a half gave a table (appended to `tables`).
bool split_at_x_gap(std::span<const TextItem> text, std::span<const BoundingBox> cluster, uint32_t page,
                    std::vector<DetectedTable>& tables);

// When the clusters that are not chart-like (their numbers are not in `chart_clusters`) make
// one well-filled grid together, replaces `tables` by that one table.
void merged_cluster_table(std::span<const TextItem> text, std::span<const BoundingBox> boxes,
                          std::span<const Cluster> clusters, std::span<const size_t> chart_clusters, uint32_t page,
                          std::vector<DetectedTable>& tables);

// Regions of the page's boxes that look like a table no builder made: dense clusters,
// failed clusters with text, and small groups of boxes.
std::vector<RectCluster> rect_hint_clusters(std::span<const BoundingBox> boxes,
                                            std::span<const std::vector<BoundingBox>> failed,
                                            std::span<const TextItem> text, uint32_t page);

// The best table of the clusters that are no chart: of at least 8 rows, the most cells,
// a later cluster winning a tie. `best` is the running choice.
struct BestTable {
  size_t score = 0;
  std::optional<DetectedTable> table;
};
BestTable best_cluster_table(std::span<const Cluster> clusters, std::span<const TextItem> items,
                             std::span<const BoundingBox> rects, uint32_t page, BestTable best);

}  // namespace pagewright::tables

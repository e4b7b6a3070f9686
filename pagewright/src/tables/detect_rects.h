#pragma once
// Tables drawn with filled or stroked rectangles (cell grids, shaded cells, row stripes,
// stacks of boxes), and the rectangle regions of a page that look like a table or a chart
// without becoming one.

#include <cstdint>
#include <span>
#include <vector>

#include "tables/detected_table.h"
#include "tables/line_hints.h"
#include "tables/rect_boxes.h"
#include "types/records.h"

namespace pagewright::tables {

// A rectangle region that gave no table: its boxes (none for a small-region hint) and its
// extent.
struct RectCluster {
  std::vector<BoundingBox> boxes;
  float y_max = 0;
  float y_min = 0;
  float x_min = 0;
  float x_max = 0;
};

struct RectTables {
  // In the order they were accepted. Their item_indices count only the items that are no
  // image placeholders (see rect_tables_on_items).
  std::vector<DetectedTable> tables;
  // Only when `tables` is empty.
  std::vector<RectCluster> hints;
};

// The rectangle tables of `page` from its items and the rectangles (of any page).
RectTables detect_rect_tables(std::span<const TextItem> items, std::span<const PdfRect> rects, uint32_t page);

// The tables of detect_rect_tables with item_indices that are positions in `items` itself.
std::vector<DetectedTable> rect_tables_on_items(std::span<const TextItem> items, std::span<const PdfRect> rects,
                                                uint32_t page);

// One hint box (x0, y0, x1, y1) per cluster of the page's rectangles shaped like a bar
// chart, in cluster order. `rects` may hold every page's rectangles.
std::vector<HintBox> rect_table_hints(std::span<const TextItem> items, std::span<const PdfRect> rects, uint32_t page);

}  // namespace pagewright::tables

/*
 * Adapts the tables library's detectors, hint finders and rectangle clustering to the Markdown
 * side, and these are the functions TableDetectors holds by default. Most calls pass their
 * arguments straight through. The rest convert between the two sides' shapes: the library's x, y,
 * width, height boxes and hint boxes become four-corner arrays (x0, y0, x1, y1). Markdown Box
 * values go the other way, in input order, so returned positions still name the caller's boxes.
 * Item indices in each detected table are positions in the `items` span the caller handed in.
 */
#include "markdown/table_detectors.h"

#include "tables/column_tables.h"
#include "tables/detect_heuristic.h"
#include "tables/detect_lines.h"
#include "tables/detect_rects.h"
#include "tables/detect_struct.h"
#include "tables/format.h"
#include "tables/item_group.h"
#include "tables/line_hints.h"
#include "tables/rect_cluster.h"

namespace pagewright::markdown {

std::vector<DetectedTable> detect_struct_tables(std::span<const TextItem> items,
                                                std::span<const structure::TaggedTable> tagged_tables, uint32_t page) {
  return tables::detect_struct_tables(items, tagged_tables, page);
}

RectTables detect_rect_tables(std::span<const TextItem> items, std::span<const PdfRect> rects, uint32_t page) {
  tables::RectTables found = tables::detect_rect_tables(items, rects, page);
  RectTables out;
  out.tables = std::move(found.tables);
  for (const tables::RectCluster& hint : found.hints) {
    // The values follow RectCluster's declared order: boxes (filled below), then y_max, y_min,
    // x_min, x_max. Swapping two of them would mix up the extent without a compile error.
    RectCluster cluster{{}, hint.y_max, hint.y_min, hint.x_min, hint.x_max};
    // Width and height become far corners. A box at x 10, y 20, 30 wide and 5 high gives {10, 20,
    // 40, 25}.
    for (const tables::BoundingBox& b : hint.boxes) cluster.boxes.push_back({b.x, b.y, b.x + b.width, b.y + b.height});
    out.clusters.push_back(std::move(cluster));
  }
  return out;
}

std::vector<DetectedTable> detect_lines(std::span<const TextItem> items, std::span<const PdfLine> lines, uint32_t page,
                                        bool first_switch, bool second_switch) {
  // The two switches fill LineStages by position, first then second, so callers must keep that
  // order.
  return tables::detect_lines(items, lines, page, tables::LineStages{first_switch, second_switch});
}

std::optional<DetectedTable> table_from_item_group(std::span<const TextItem> items,
                                                   std::span<const std::array<float, 4>> boxes) {
  std::vector<float> lefts;
  lefts.reserve(boxes.size());
  // Only each box's left edge (box[0]) reaches the item-group builder; the other three corners are
  // dropped.
  for (const auto& box : boxes) lefts.push_back(box[0]);
  return tables::table_from_item_group(items, std::span<const float>(lefts));
}

std::vector<DetectedTable> find_table_regions_strict(std::span<const TextItem> items, float body_size,
                                                     bool skip_body_pass, float page_width) {
  return tables::find_table_regions_strict(items, body_size, skip_body_pass, page_width);
}

std::optional<DetectedTable> detect_column_tables(std::span<const TextItem> items, uint32_t page) {
  return tables::detect_column_tables(items, page);
}

std::string table_to_markdown(const DetectedTable& table) { return tables::table_to_markdown(table); }

namespace {

std::vector<std::array<float, 4>> corners(const std::vector<tables::HintBox>& hints) {
  std::vector<std::array<float, 4>> boxes;
  boxes.reserve(hints.size());
  // The hints keep their order; none are merged, filtered or reordered.
  for (const tables::HintBox& b : hints) boxes.push_back({b.x0, b.y0, b.x1, b.y1});
  return boxes;
}

}  // namespace

std::vector<std::array<float, 4>> rect_table_hints(std::span<const TextItem> items, std::span<const PdfRect> rects,
                                                   uint32_t page) {
  return corners(tables::rect_table_hints(items, rects, page));
}

std::vector<std::array<float, 4>> line_table_hints(std::span<const PdfLine> lines, std::span<const PdfRect> rects,
                                                   uint32_t page) {
  return corners(tables::line_table_hints(lines, rects, page));
}

std::vector<std::vector<size_t>> cluster_rects(std::span<const Box> boxes, float tolerance, size_t min_size) {
  std::vector<tables::BoundingBox> converted;
  converted.reserve(boxes.size());
  // The boxes are converted in input order, so the index lists from tables::cluster_rects name
  // positions in `boxes` unchanged.
  for (const Box& b : boxes) converted.push_back({b.x, b.y, b.width, b.height});
  return tables::cluster_rects(converted, tolerance, min_size);
}

}  // namespace pagewright::markdown

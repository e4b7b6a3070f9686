#pragma once
// The table detectors, hint regions and rectangle clustering of the table detection as the
// Markdown generation calls them: tables from tags, drawn rectangles, ruling lines, item
// groups, aligned text and layout columns. Each names the items of its tables by position in
// the list it was handed.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "structure/structure_tree.h"
#include "tables/detected_table.h"
#include "types/geometry.h"
#include "types/records.h"

namespace pagewright::markdown {

using tables::DetectedTable;

// A cluster of drawn rectangles that gave no table: its boxes (x0, y0, x1, y1) and extent.
struct RectCluster {
  std::vector<std::array<float, 4>> boxes;
  float y_max = 0, y_min = 0, x_min = 0, x_max = 0;
};

struct RectTables {
  std::vector<DetectedTable> tables;
  std::vector<RectCluster> clusters;
};

std::vector<DetectedTable> detect_struct_tables(std::span<const TextItem> items,
                                                std::span<const structure::TaggedTable> tagged_tables, uint32_t page);
RectTables detect_rect_tables(std::span<const TextItem> items, std::span<const PdfRect> rects, uint32_t page);
std::vector<DetectedTable> detect_lines(std::span<const TextItem> items, std::span<const PdfLine> lines, uint32_t page,
                                        bool first_switch, bool second_switch);
std::optional<DetectedTable> table_from_item_group(std::span<const TextItem> items,
                                                   std::span<const std::array<float, 4>> boxes);
std::vector<DetectedTable> find_table_regions_strict(std::span<const TextItem> items, float body_size,
                                                     bool skip_body_pass, float page_width);
std::optional<DetectedTable> detect_column_tables(std::span<const TextItem> items, uint32_t page);
// GitHub-Flavored Markdown table text, one row per line.
std::string table_to_markdown(const DetectedTable& table);
// Regions of the page (corners) where drawn rectangles form a chart or dense table, and where
// ruling lines frame a dense grid.
std::vector<std::array<float, 4>> rect_table_hints(std::span<const TextItem> items, std::span<const PdfRect> rects,
                                                   uint32_t page);
std::vector<std::array<float, 4>> line_table_hints(std::span<const PdfLine> lines, std::span<const PdfRect> rects,
                                                   uint32_t page);
// Clusters of boxes (x, y, width, height) that touch within the tolerance, as positions.
std::vector<std::vector<size_t>> cluster_rects(std::span<const Box> boxes, float tolerance, size_t min_size);

// The detectors as the page loop calls them, so tests can stand in for them.
struct TableDetectors {
  std::function<decltype(detect_struct_tables)> struct_tables = detect_struct_tables;
  std::function<decltype(detect_rect_tables)> rect_tables = detect_rect_tables;
  std::function<decltype(detect_lines)> lines = detect_lines;
  std::function<decltype(table_from_item_group)> item_group = table_from_item_group;
  std::function<decltype(find_table_regions_strict)> strict = find_table_regions_strict;
  std::function<decltype(detect_column_tables)> column_tables = detect_column_tables;
  std::function<decltype(table_to_markdown)> to_markdown = table_to_markdown;
};

}  // namespace pagewright::markdown

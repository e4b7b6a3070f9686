#include "markdown/table_detectors.h"

#include "tables/column_tables.h"
#include "tables/detect_heuristic.h"
#include "tables/detect_struct.h"
#include "tables/format.h"
#include "tables/item_group.h"

namespace pagewright::markdown {

std::vector<DetectedTable> detect_struct_tables(std::span<const TextItem> items,
                                                std::span<const structure::TaggedTable> tagged_tables, uint32_t page) {
  return tables::detect_struct_tables(items, tagged_tables, page);
}

RectTables detect_rect_tables(std::span<const TextItem>, std::span<const PdfRect>, uint32_t) { return {}; }

std::vector<DetectedTable> detect_lines(std::span<const TextItem>, std::span<const PdfLine>, uint32_t, bool, bool) {
  return {};
}

std::optional<DetectedTable> table_from_item_group(std::span<const TextItem> items,
                                                   std::span<const std::array<float, 4>> boxes) {
  std::vector<float> lefts;
  lefts.reserve(boxes.size());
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

std::vector<std::vector<size_t>> cluster_rects(std::span<const Box>, float, size_t) { return {}; }

}  // namespace pagewright::markdown

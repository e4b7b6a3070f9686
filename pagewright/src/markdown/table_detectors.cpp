#include "markdown/table_detectors.h"

namespace pagewright::markdown {

std::vector<DetectedTable> detect_struct_tables(std::span<const TextItem>, std::span<const structure::TaggedTable>,
                                                uint32_t) {
  return {};
}

RectTables detect_rect_tables(std::span<const TextItem>, std::span<const PdfRect>, uint32_t) { return {}; }

std::vector<DetectedTable> detect_lines(std::span<const TextItem>, std::span<const PdfLine>, uint32_t, bool, bool) {
  return {};
}

std::optional<DetectedTable> table_from_item_group(std::span<const TextItem>, std::span<const std::array<float, 4>>) {
  return std::nullopt;
}

std::vector<DetectedTable> find_table_regions_strict(std::span<const TextItem>, float, bool, float) { return {}; }

std::optional<DetectedTable> detect_column_tables(std::span<const TextItem>, uint32_t) { return std::nullopt; }

std::string table_to_markdown(const DetectedTable&) { return {}; }

std::vector<std::vector<size_t>> cluster_rects(std::span<const Box>, float, size_t) { return {}; }

}  // namespace pagewright::markdown

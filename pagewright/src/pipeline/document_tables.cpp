#include "pipeline/document_tables.h"

#include "markdown/font_stats.h"
#include "markdown/page_splits.h"
#include "markdown/table_detectors.h"
#include "tables/document_tables.h"

namespace pagewright {

LayoutSummary detect_document_tables(std::span<const TextItem> items, std::span<const TextItem> clean_items,
                                     std::span<const PdfRect> rects, std::span<const PdfLine> lines,
                                     const markdown::TableHints& table_hints) {
  tables::DocumentTableServices services;
  services.body_size = markdown::compute_font_stats(items).body_size;
  services.column_split_hint = markdown::column_split_hint;
  if (!table_hints.empty()) {
    services.near_hint_box = [&table_hints](const TextItem& item) {
      auto it = table_hints.find(item.page);
      return it != table_hints.end() && markdown::is_near_box(item, it->second);
    };
  }
  services.rect_tables = [](std::span<const TextItem> page_items, std::span<const PdfRect> page_rects, uint32_t page) {
    return markdown::detect_rect_tables(page_items, page_rects, page).tables;
  };
  services.line_tables = [](std::span<const TextItem> page_items, std::span<const PdfLine> page_lines, uint32_t page) {
    return markdown::detect_lines(page_items, page_lines, page, true, true);
  };
  tables::TableAndColumnPages pages = tables::detect_document_tables(items, clean_items, rects, lines, services);
  return {std::move(pages.table_pages), std::move(pages.multi_column_pages), pages.has_tables_or_columns};
}

}  // namespace pagewright

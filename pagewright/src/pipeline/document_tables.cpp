#include "pipeline/document_tables.h"

#include "markdown/font_stats.h"
#include "markdown/near_box.h"
#include "markdown/page_splits.h"
#include "tables/detect_lines.h"
#include "tables/detect_rects.h"
#include "tables/document_tables.h"
#include "tables/strict_table_memo.h"

namespace pagewright {

LayoutSummary detect_document_tables(std::span<const TextItem> items, std::span<const TextItem> clean_items,
                                     std::span<const PdfRect> rects, std::span<const PdfLine> lines,
                                     const markdown::TableHints& table_hints, tables::StrictTableMemo* strict_tables) {
  const markdown::PageNearBoxes near_boxes(table_hints);
  tables::DocumentTableServices services;
  services.body_size = markdown::compute_font_stats(items).body_size;
  // Pages of prose columns are searched column by column, as the Markdown generation does:
  // over the whole page, words of neighbouring prose lines that align across the gutter read
  // as a table.
  services.column_split_hint = [](std::span<const TextItem> page_items) {
    std::vector<layout::ColumnRange> ranges = markdown::column_split_hint(page_items);
    if (ranges.empty() && !page_items.empty()) ranges = markdown::prose_column_ranges(page_items, page_items[0].page);
    return ranges;
  };
  services.near_hint_box = [&near_boxes](const TextItem& item) { return near_boxes.near(item); };
  // Only whether a table is index-shaped is read, so the positions its items are named by
  // do not matter.
  services.rect_tables = [](std::span<const TextItem> page_items, std::span<const PdfRect> page_rects, uint32_t page) {
    return tables::detect_rect_tables(page_items, page_rects, page).tables;
  };
  services.line_tables = [](std::span<const TextItem> page_items, std::span<const PdfLine> page_lines, uint32_t page) {
    return tables::detect_lines(page_items, page_lines, page);
  };
  if (strict_tables) {
    services.strict_tables = [strict_tables](std::span<const TextItem> page_items, float body_size, bool skip,
                                             float width) {
      return strict_tables->remember(page_items, body_size, skip, width);
    };
  }
  tables::TableAndColumnPages found = tables::detect_document_tables(items, clean_items, rects, lines, services);
  return {std::move(found.table_pages), std::move(found.multi_column_pages), found.has_tables_or_columns};
}

}  // namespace pagewright

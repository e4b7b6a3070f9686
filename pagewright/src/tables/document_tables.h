#pragma once
// The document-level survey: which pages hold a real table (not a table of contents or an
// index), and which set their text in two or more columns.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "layout/columns.h"
#include "tables/detected_table.h"
#include "types/records.h"

namespace pagewright::tables {

// What the survey asks of the rest of the library, per page. An absent detector finds
// nothing; an absent split hint leaves every page whole; an absent hint test keeps every item.
struct DocumentTableServices {
  // The document's body font size (the font statistics of all its items).
  float body_size = 12.0f;
  // Two side-by-side halves of one page's items, or nothing.
  std::function<std::vector<layout::ColumnRange>(std::span<const TextItem> page_items)> column_split_hint;
  // True for an item near one of its page's table hint boxes (chart regions).
  std::function<bool(const TextItem& item)> near_hint_box;
  // The tables of one page's items found from its rectangles, and from its ruled segments.
  std::function<std::vector<DetectedTable>(std::span<const TextItem>, std::span<const PdfRect>, uint32_t page)>
      rect_tables;
  std::function<std::vector<DetectedTable>(std::span<const TextItem>, std::span<const PdfLine>, uint32_t page)>
      line_tables;
  // The whitespace-aligned finder; find_table_regions_strict when absent.
  std::function<std::vector<DetectedTable>(std::span<const TextItem>, float body_size, bool skip_body_font_pass,
                                           float text_width)>
      strict_tables;
};

struct TableAndColumnPages {
  std::vector<uint32_t> table_pages;         // ascending
  std::vector<uint32_t> multi_column_pages;  // ascending
  bool has_tables_or_columns = false;
};

// The width of a page's text: the rightmost right edge minus the leftmost left edge of its
// items, at least 1 (also when the items give no finite width).
float page_text_width(std::span<const TextItem> page_items);

// `items` are the document's items (page furniture included), `clean_items` those kept after
// the furniture removal. Rectangles first, then ruled segments, then text alignment, per
// column range of the page; a page stops at its first table that is not index-shaped.
TableAndColumnPages detect_document_tables(std::span<const TextItem> items, std::span<const TextItem> clean_items,
                                           std::span<const PdfRect> rects, std::span<const PdfLine> lines,
                                           const DocumentTableServices& services);

}  // namespace pagewright::tables

#pragma once
// The document-level survey of pages with tables and pages with several text columns.

#include <span>

#include "markdown/markdown.h"
#include "pipeline/pagewright.h"

namespace pagewright {

// `items` with page furniture, `clean_items` without. Text near the table hints' chart
// regions takes part in no detector and in no column count. With a memo, the aligned tables
// searched are kept there for the Markdown generation.
LayoutSummary detect_document_tables(std::span<const TextItem> items, std::span<const TextItem> clean_items,
                                     std::span<const PdfRect> rects, std::span<const PdfLine> lines,
                                     const markdown::TableHints& table_hints,
                                     tables::StrictTableMemo* strict_tables = nullptr);

}  // namespace pagewright

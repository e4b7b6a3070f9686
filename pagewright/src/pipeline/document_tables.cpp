#include "pipeline/document_tables.h"

namespace pagewright {

LayoutSummary detect_document_tables(std::span<const TextItem>, std::span<const TextItem>, std::span<const PdfRect>,
                                     std::span<const PdfLine>, const markdown::TableHints&) {
  return {};
}

}  // namespace pagewright

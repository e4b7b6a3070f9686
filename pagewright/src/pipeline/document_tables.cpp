#include "pipeline/document_tables.h"

namespace pagewright {

LayoutSummary detect_document_tables(std::span<const TextItem>, std::span<const TextItem>, std::span<const PdfRect>,
                                     std::span<const PdfLine>, const markdown::TableHints&) {
  // The survey (tables::detect_document_tables) is not run yet: nothing reads its page lists
  // during a conversion, and it would search every page for tables a second time.
  return {};
}

}  // namespace pagewright

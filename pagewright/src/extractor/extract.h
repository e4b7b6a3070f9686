#pragma once
// A plain driver over every page: each page's items, rectangles and segments appended
// in page order. The full page driver (clipping, spacing factors, context pages) builds
// on the same interpreter.

#include <expected>

#include "loader/document.h"
#include "types/records.h"

namespace pagewright::extractor {

std::expected<ExtractedContent, PdfError> extract_all_pages(PdfDocument& doc, bool include_invisible = false);

}  // namespace pagewright::extractor

#pragma once
#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>

#include "loader/error.h"

namespace pagewright::loader {

// Succeeds when the first bytes look like a PDF; otherwise NotPdf naming what the
// input looks like instead. Never parses.
std::expected<void, PdfError> sniff_pdf_bytes(std::string_view bytes);

// Where "%PDF-" starts when it lies whole within the first 1,024 bytes.
std::optional<size_t> pdf_header_offset(std::string_view bytes);

}  // namespace pagewright::loader

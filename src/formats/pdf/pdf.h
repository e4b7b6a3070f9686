#pragma once
// The hand-over of PDF input to pagewright: the options the layout library runs with, a
// second look at the pages it flags for OCR, and its outcome as Markdown or a ConvertError.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shared/core/bytes.h"
#include "shared/core/convert_error.h"

namespace pagewright {
struct PdfError;
struct PdfOptions;
struct PdfResult;
struct PagesResult;
}  // namespace pagewright

namespace ondrel::formats::pdf {

// Markdown ending with "\n", or NeedsOcr, Unsupported, Malformed, Encrypted, Io.
Result<std::string> pdf_to_markdown(ByteView bytes);

ConvertError map_pdf_error(const pagewright::PdfError& error);

// The two passes of the layout library, replaceable in tests.
struct PdfPasses {
  std::function<std::expected<pagewright::PdfResult, pagewright::PdfError>(ByteView, pagewright::PdfOptions)> document;
  std::function<std::expected<pagewright::PagesResult, pagewright::PdfError>(ByteView,
                                                                             const std::vector<std::uint32_t>&)>
      pages;
};
Result<std::string> pdf_to_markdown(ByteView bytes, const PdfPasses& passes);

// The options pdf_to_markdown hands to the first pass.
pagewright::PdfOptions conversion_options();

}  // namespace ondrel::formats::pdf

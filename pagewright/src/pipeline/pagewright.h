#pragma once
// pagewright's entry points: a whole PDF to Markdown with the pages that need OCR, and a
// second look at selected pages. The one header the conversion core includes.

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "classify/classify.h"
#include "loader/error.h"
#include "markdown/options.h"

namespace pagewright {

using classify::DetectionConfig;
using classify::PdfType;

// "TextBased", "Scanned", "ImageBased", "Mixed".
std::string_view pdf_type_name(PdfType type);

struct PdfOptions {
  std::optional<std::string> password;
  DetectionConfig detection_config;
  MarkdownOptions markdown_options;
  // Pages (from 1) that extraction and output are restricted to; absent: every page.
  std::optional<std::set<uint32_t>> page_set;
  // 0: classification only; 1: extraction without Markdown; anything else: everything.
  uint8_t mode = 2;
  // The selected pages passed a second look (process_pdf_pages) as pages with text: they are
  // extracted whatever the classification, and their Markdown is kept as it comes.
  bool judged_pages = false;
};

// Pages with tables and pages set in several columns.
struct LayoutSummary {
  std::vector<uint32_t> table_pages;
  std::vector<uint32_t> multi_column_pages;
  bool has_tables_or_columns = false;
};

// (page, reasons) in ascending page order.
using PageReasonList = std::vector<std::pair<uint32_t, std::vector<std::string>>>;

struct PdfResult {
  // Pages (from 1) whose text should come from OCR.
  std::vector<uint32_t> pages_needing_ocr;
  PageReasonList page_reasons;
  LayoutSummary layout;
  // Absent when not generated (classification only, scanned) or suppressed as unusable.
  std::optional<std::string> markdown;
  std::optional<std::string> title;
  uint64_t processing_time_ms = 0;
  uint32_t page_count = 0;
  float confidence = 0;
  // The extracted text is judged unreliable (broken font encodings).
  bool garbled_text = false;
  PdfType pdf_type = PdfType::TextBased;
};

// Sniffs, loads (with repair), classifies, extracts and writes the Markdown.
std::expected<PdfResult, PdfError> process_pdf_bytes(std::string_view bytes, PdfOptions options);

struct PageOutput {
  // Empty when the page needs OCR.
  std::string markdown;
  std::optional<std::string> ocr_reason;
  uint32_t page_index = 0;  // from 0, as requested
  bool needs_ocr = false;
};

struct PagesResult {
  std::vector<PageOutput> pages;
  std::vector<uint32_t> table_pages;
  std::vector<uint32_t> multi_column_pages;
  // Pages (from 1) in the order they were processed; an index beyond the document counts.
  std::vector<uint32_t> pages_needing_ocr;
  PageReasonList page_reasons;
  bool has_tables_or_columns = false;
};

// Judges each requested page (0-based indices; absent: every page) on its own. The index
// 4294967295 is ignored.
std::expected<PagesResult, PdfError> process_pdf_pages(std::string_view bytes,
                                                       const std::optional<std::vector<uint32_t>>& page_indices);

}  // namespace pagewright

#include "formats/pdf/pdf.h"

#include <cerrno>

#include "formats/backends.h"
#include "pipeline/pagewright.h"
#include "shared/core/log.h"

namespace ondrel::formats::pdf {

namespace {

constexpr std::string_view kTarget = "ondrel::formats::pdf";

PdfPasses library_passes() {
  return {[](ByteView bytes, pagewright::PdfOptions options) {
            return pagewright::process_pdf_bytes(as_chars(bytes), std::move(options));
          },
          [](ByteView bytes, const std::vector<std::uint32_t>& indices) {
            return pagewright::process_pdf_pages(as_chars(bytes), indices);
          }};
}

}  // namespace

pagewright::PdfOptions conversion_options() {
  pagewright::PdfOptions options;
  options.password = std::nullopt;
  options.detection_config.page_selection = pagewright::classify::Sample{8};
  options.detection_config.min_text_ops = 3;
  options.detection_config.text_page_ratio = 0.6f;
  pagewright::MarkdownOptions& md = options.markdown_options;
  md.body_font_size = std::nullopt;
  md.collapse_dot_leaders = false;
  md.detect_headings = true;
  md.detect_lists = true;
  md.detect_code = true;
  md.remove_page_numbers = true;
  md.linkify_urls = true;
  md.fix_hyphenation = true;
  md.mark_bold = true;
  md.mark_italic = true;
  md.mark_decorations = true;
  md.image_placeholders = false;
  md.keep_links = true;
  md.page_markers = false;
  md.strip_running_headers = true;
  options.page_set = std::nullopt;
  options.mode = 2;
  return options;
}

ConvertError map_pdf_error(const pagewright::PdfError& error) {
  using Kind = pagewright::PdfError::Kind;
  switch (error.kind) {
    case Kind::Io:
      return io_error(std::error_code(EIO, std::generic_category()), error.detail);
    case Kind::Parse:
      return malformed(error.detail);
    case Kind::Encrypted:
      return Encrypted{};
    case Kind::InvalidStructure:
      return malformed("invalid PDF structure");
    case Kind::NotPdf:
      return malformed("not a PDF: " + error.detail);
  }
  return malformed(error.detail);
}

Result<std::string> pdf_to_markdown(ByteView bytes, const PdfPasses& passes) {
  auto first = passes.document(bytes, conversion_options());
  if (!first) return std::unexpected(map_pdf_error(first.error()));
  if (!first->pages_needing_ocr.empty()) {
    std::vector<std::uint32_t> indices;
    indices.reserve(first->pages_needing_ocr.size());
    for (std::uint32_t page : first->pages_needing_ocr) indices.push_back(page - 1);
    auto second = passes.pages(bytes, indices);
    if (!second) return std::unexpected(map_pdf_error(second.error()));
    if (!second->pages_needing_ocr.empty())
      return std::unexpected(NeedsOcr{std::move(second->pages_needing_ocr), first->page_count});
  }
  if (first->garbled_text) log::warn(kTarget, "broken font encodings detected; extracted text may be garbled");
  std::string markdown = std::move(first->markdown).value_or(std::string());
  bool blank = markdown.find_first_not_of(" \t\n\r\f\v") == std::string::npos;
  if (!first->markdown || blank)
    return std::unexpected(unsupported(fmt::format("PDF has no extractable text ({}, {} pages)",
                                                   pagewright::pdf_type_name(first->pdf_type), first->page_count)));
  if (!markdown.ends_with('\n')) markdown.push_back('\n');
  return markdown;
}

Result<std::string> pdf_to_markdown(ByteView bytes) { return pdf_to_markdown(bytes, library_passes()); }

}  // namespace ondrel::formats::pdf

namespace ondrel {

Result<std::string> pdf_to_markdown(ByteView bytes) { return formats::pdf::pdf_to_markdown(bytes); }

}  // namespace ondrel

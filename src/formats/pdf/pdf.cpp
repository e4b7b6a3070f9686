/*
 * Turns PDF bytes into Markdown by running pagewright through PdfPasses, which the public overload
 * fills with the library and tests may replace. The first document pass runs with
 * conversion_options, and pages it flags for OCR go to the pages pass as 0-based indices for a
 * second look. Pages still flagged there make the result NeedsOcr, carrying the Markdown of every
 * other page from a further document pass. If no page stays flagged but the first pass wrote no
 * Markdown, that further pass supplies it. Library errors become ConvertErrors through
 * map_pdf_error, and blank output becomes Unsupported.
 */
#include "formats/pdf/pdf.h"

#include <cerrno>
#include <set>

#include "formats/backends.h"
#include "pipeline/pagewright.h"
#include "shared/core/log.h"

namespace ondrel::formats::pdf {

namespace {

constexpr std::string_view kTarget = "ondrel::formats::pdf";

// Adapts the two pagewright entry points to PdfPasses, passing the bytes as chars and moving the
// options into the document pass.
PdfPasses library_passes() {
  return {[](ByteView bytes, pagewright::PdfOptions options) {
            return pagewright::process_pdf_bytes(as_chars(bytes), std::move(options));
          },
          [](ByteView bytes, const std::vector<std::uint32_t>& indices) {
            return pagewright::process_pdf_pages(as_chars(bytes), indices);
          }};
}

// The pages of the document that are not in `excluded`.
std::set<std::uint32_t> pages_except(std::uint32_t page_count, const std::vector<std::uint32_t>& excluded) {
  std::set<std::uint32_t> pages;
  // Pages are 1-based: page_count 5 with excluded {2, 4} gives {1, 3, 5}. Excluded numbers outside
  // 1..page_count change nothing, and page_count 0 gives an empty set.
  for (std::uint32_t page = 1; page <= page_count; ++page) pages.insert(page);
  for (std::uint32_t page : excluded) pages.erase(page);
  return pages;
}

// Empty text counts as blank, as does text made only of ASCII whitespace.
bool is_blank(std::string_view text) { return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos; }

// The Markdown of pages that the second look found to carry text (or to be blank), empty
// when there is none or their run fails: that run only adds to an outcome already decided.
std::string markdown_of_pages(ByteView bytes, const PdfPasses& passes, std::set<std::uint32_t> pages) {
  if (pages.empty()) return {};
  pagewright::PdfOptions options = conversion_options();
  // The chosen pages replace the default sample in page selection and also go into page_set.
  options.detection_config.page_selection = pagewright::classify::Pages{{pages.begin(), pages.end()}};
  options.page_set = std::move(pages);
  options.judged_pages = true;
  auto pass = passes.document(bytes, std::move(options));
  // A failed run, missing Markdown or blank Markdown gives "" instead of an error.
  if (!pass || !pass->markdown || is_blank(*pass->markdown)) return {};
  std::string markdown = std::move(*pass->markdown);
  if (!markdown.ends_with('\n')) markdown.push_back('\n');
  return markdown;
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
  // Reached only for a kind value outside the listed cases; its detail becomes a malformed error.
  return malformed(error.detail);
}

Result<std::string> pdf_to_markdown(ByteView bytes, const PdfPasses& passes) {
  auto first = passes.document(bytes, conversion_options());
  if (!first) return std::unexpected(map_pdf_error(first.error()));
  if (!first->pages_needing_ocr.empty()) {
    std::vector<std::uint32_t> indices;
    indices.reserve(first->pages_needing_ocr.size());
    // The first pass reports 1-based page numbers and the pages pass takes 0-based indices, so
    // page 3 becomes index 2.
    for (std::uint32_t page : first->pages_needing_ocr) indices.push_back(page - 1);
    auto second = passes.pages(bytes, indices);
    if (!second) return std::unexpected(map_pdf_error(second.error()));
    // The pages still flagged after the second look; pages_except treats them as 1-based page
    // numbers.
    std::vector<std::uint32_t>& confirmed = second->pages_needing_ocr;
    // The other pages' text comes with a refusal, and pages the first pass wrote nothing for
    // (it stops at a scanned verdict) are written once the second look found text on them.
    if (!confirmed.empty() || !first->markdown) {
      std::string others = markdown_of_pages(bytes, passes, pages_except(first->page_count, confirmed));
      // NeedsOcr carries the confirmed pages, the page count and the other pages' Markdown, which
      // may be empty.
      if (!confirmed.empty()) return std::unexpected(NeedsOcr{std::move(confirmed), first->page_count, std::move(others)});
      // With no page confirmed, the rerun's Markdown fills the first pass's missing output; if
      // that is empty, the blank check below reports Unsupported.
      first->markdown = std::move(others);
    }
  }
  if (first->garbled_text) log::warn(kTarget, "broken font encodings detected; extracted text may be garbled");
  std::string markdown = std::move(first->markdown).value_or(std::string());
  const bool blank = is_blank(markdown);
  // An absent or whitespace-only result is Unsupported, and the message carries the PDF type name
  // and page count.
  if (!first->markdown || blank)
    return std::unexpected(unsupported(fmt::format("PDF has no extractable text ({}, {} pages)",
                                                   pagewright::pdf_type_name(first->pdf_type), first->page_count)));
  // Ensures the returned Markdown ends with a newline, as the header states.
  if (!markdown.ends_with('\n')) markdown.push_back('\n');
  return markdown;
}

Result<std::string> pdf_to_markdown(ByteView bytes) { return pdf_to_markdown(bytes, library_passes()); }

}  // namespace ondrel::formats::pdf

namespace ondrel {

Result<std::string> pdf_to_markdown(ByteView bytes) { return formats::pdf::pdf_to_markdown(bytes); }

}  // namespace ondrel

// The whole-document run: classification, extraction (with the invisible text layer when the
// visible one is empty), structure, furniture, Markdown and the OCR decisions.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <chrono>

#include "extractor/fonts/loading.h"
#include "extractor/page_extract.h"
#include "extractor/selections.h"
#include "layout/furniture.h"
#include "loader/read_bound.h"
#include "loader/sniff.h"
#include "log/log.h"
#include "markdown/font_stats.h"
#include "markdown/markdown.h"
#include "pipeline/document_tables.h"
#include "pipeline/ocr_decisions.h"
#include "pipeline/pagewright.h"
#include "structure/structure_tree.h"
#include "tables/detect_rects.h"
#include "tables/ruled_cleanup.h"
#include "tables/strict_table_memo.h"
#include "text_quality/text_quality.h"
#include "unicode/chars.h"

namespace pagewright {

namespace {

using Clock = std::chrono::steady_clock;
using Extraction = std::expected<ExtractedContent, PdfError>;

constexpr std::string_view kTarget = "pagewright";
// The visible text a Mixed document is judged by: the first items' texts, joined.
constexpr size_t kSampleItems = 200;

struct Selection {
  const std::optional<std::set<uint32_t>>& pages;
  bool contains(uint32_t page) const { return !pages || pages->contains(page); }
};

bool is_text_item(const TextItem& item) { return item.kind.is_text() || item.kind.is_form_field(); }

bool has_visible_text(const ExtractedContent& content, const Selection& selected) {
  for (const TextItem& item : content.items) {
    if (is_text_item(item) && selected.contains(item.page) && !unicode::is_blank(item.text)) return true;
  }
  return false;
}

// Scanned pages with an OCR layer draw their words invisibly: when the visible text is empty
// (or, for a Mixed document, only symbols) the document is extracted again with that layer.
Extraction extract_content(PdfDocument& doc, PdfType type, const Selection& selected) {
  auto cmaps = fonts::collect_font_cmaps(doc);
  // Underlines and strike-throughs that are really a ruled table's rules are cleared.
  const extractor::RuledTableFinder ruled = tables::ruled_table_finder(tables::rect_tables_on_items);
  Extraction content = extractor::extract_document(doc, cmaps, selected.pages, false, ruled);
  bool again = false;
  if (type == PdfType::Mixed) {
    if (!content) {
      again = true;
    } else {
      // Text items only: image and link items carry texts of their own ("[Image: Im0]") and say
      // nothing about whether the page shows words.
      std::string sample = extractor::text_sample(content->items, selected.pages, kSampleItems, is_text_item);
      again = unicode::is_blank(sample) || text_quality::is_mostly_symbols(sample);
    }
  } else if (content && !has_visible_text(*content, selected)) {
    again = true;
  }
  if (again) {
    content = Extraction(std::unexpect, PdfError{});  // the first extraction goes before the second
    content = extractor::extract_document(doc, cmaps, selected.pages, true, ruled);
  }
  return content;
}

// OCR-flagged pages whose extracted text is mojibake.
std::set<uint32_t> garbage_on_ocr_pages(const ExtractedContent& content, const std::vector<uint32_t>& ocr_pages,
                                        const Selection& selected) {
  std::map<uint32_t, std::string> texts;
  for (uint32_t page : ocr_pages) {
    if (selected.contains(page)) texts[page];
  }
  if (texts.empty()) return {};
  for (const TextItem& item : content.items) {
    if (auto it = texts.find(item.page); it != texts.end()) it->second += item.text;
  }
  std::set<uint32_t> garbled;
  for (const auto& [page, text] : texts) {
    if (text_quality::looks_like_mojibake(text)) garbled.insert(page);
  }
  return garbled;
}

// Odd text on a page whose content is damaged is the damage: a rendering for OCR shows the
// same, so such a page keeps what it gave instead of going to OCR.
void spare_damaged_pages(text_quality::GarbledPages& garbled, const std::set<uint32_t>& damaged) {
  if (damaged.empty()) return;
  std::erase_if(garbled.pages, [&](uint32_t page) {
    if (!damaged.contains(page)) return false;
    log::write(log::Level::Debug, kTarget, fmt::format("page {}: garbled text on a damaged page is kept", page));
    return true;
  });
  for (uint32_t page : damaged) garbled.reasons.erase(page);
}

struct Generated {
  LayoutSummary layout;
  std::optional<std::string> markdown;
  std::set<uint32_t> gid_pages;
  std::set<uint32_t> unread_pages;
  std::vector<uint32_t> garbled_pages;
  bool garbled_text = false;
};

// Steps after extraction: garbage on flagged pages, selection, furniture, garbled pages,
// hints, the table survey and the Markdown.
Generated generate(ExtractedContent content, const classify::Classification& c, const structure::StructureInfo& info,
                   const PdfOptions& options, uint32_t page_count, PageReasons& reasons) {
  Selection selected{options.page_set};
  if (c.pdf_type == PdfType::TextBased && !c.ocr_pages.empty()) {
    std::set<uint32_t> garbled = garbage_on_ocr_pages(content, c.ocr_pages, selected);
    if (!garbled.empty()) {
      if (log::enabled(log::Level::Debug))
        log::write(log::Level::Debug, kTarget,
                   fmt::format("suppressing garbage text from OCR-flagged pages: {{{}}}", fmt::join(garbled, ", ")));
      for (uint32_t page : garbled) add_page_reason(reasons, page, "suspected_garbled_text");
      content.items = extractor::drop_pages(std::move(content.items), garbled);
      content.rects = extractor::drop_pages(std::move(content.rects), garbled);
      content.lines = extractor::drop_pages(std::move(content.lines), garbled);
      content.shapes = extractor::drop_pages(std::move(content.shapes), garbled);
    }
  }
  std::vector<PdfRect> rects = extractor::keep_pages(std::move(content.rects), options.page_set);
  std::vector<PdfLine> lines = extractor::keep_pages(std::move(content.lines), options.page_set);
  const std::vector<PdfRect> shapes = extractor::keep_pages(std::move(content.shapes), options.page_set);

  Generated out;
  for (uint32_t page : content.gid_encoded_pages) {
    if (selected.contains(page)) out.gid_pages.insert(page);
  }
  for (uint32_t page : content.unread_pages) {
    if (selected.contains(page)) out.unread_pages.insert(page);
  }
  layout::FurnitureRemoval furniture = layout::remove_page_furniture(content.items, page_count);
  // One removal flag per extracted item.
  auto [items, removed] =
      extractor::items_of_pages_with_flags(std::move(content.items), std::move(furniture.removed), options.page_set);
  std::vector<TextItem> clean = extractor::keep_pages(std::move(furniture.items), options.page_set);
  std::set<uint32_t> furniture_pages;
  for (uint32_t page : furniture.pages_with_furniture) {
    if (selected.contains(page)) furniture_pages.insert(page);
  }

  text_quality::GarbledPages garbled = text_quality::flag_garbled_pages(items);
  spare_damaged_pages(garbled, content.damaged_pages);
  merge_page_reasons(reasons, std::move(garbled.reasons));
  out.garbled_pages = std::move(garbled.pages);
  markdown::TableHints hints = markdown::collect_table_hints(items, rects, lines);
  // The survey's aligned-table searches mostly see the same page items the Markdown
  // generation searches later; it keeps them for that pass.
  tables::StrictTableMemo strict_tables;
  out.layout = detect_document_tables(items, clean, rects, lines, hints, options.mode != 1 ? &strict_tables : nullptr);
  clean.clear();
  clean.shrink_to_fit();

  if (options.mode != 1) {
    markdown::MarkdownContext context;
    context.line_grouping_values = &content.space_factors;
    context.tagged_tables = &info.tagged_tables;
    context.structure = info.mcid_roles ? &*info.mcid_roles : nullptr;
    context.outline = &info.outline;
    context.text_pages = &furniture_pages;
    context.furniture_flags = &removed;
    context.table_hints = &hints;
    context.page_count = page_count;
    context.strict_tables = &strict_tables;
    context.shapes = &shapes;
    out.markdown = markdown::generate_markdown(std::move(items), options.markdown_options, rects, lines, context);
  }
  out.garbled_text = !reasons.empty() || garbled.any || (out.markdown && text_quality::is_garbled(*out.markdown));
  return out;
}

// Every page empty or lost to damaged content, none of them a picture: in a damaged file that
// is the damage, not a document of blank pages.
bool nothing_on_any_page(const classify::Classification& c, uint32_t page_count) {
  if (c.ocr_pages.size() + c.lost_pages.size() != page_count) return false;
  for (uint32_t page : c.ocr_pages) {
    auto reasons = c.page_reasons.find(page);
    if (reasons == c.page_reasons.end() || reasons->second != std::vector<std::string>{"no_text"}) return false;
  }
  return true;
}

uint64_t elapsed_ms(Clock::time_point start) {
  auto now = Clock::now();
  if (now < start) return 0;
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
}

std::expected<PdfResult, PdfError> process_document(std::unique_ptr<PdfDocument> doc, uint32_t page_count,
                                                    PdfOptions options, Clock::time_point start) {
  classify::Classification c = classify::classify_document(*doc, page_count, options.detection_config);
  // A read the bound refused left objects out: empty pages then are no scan, and text
  // missing from a page is no result.
  if (doc->read_refused()) return std::unexpected(loader::read_bound_error());
  if ((doc->repaired() || !c.lost_pages.empty()) && nothing_on_any_page(c, page_count))
    return std::unexpected(PdfError::parse("damaged file: none of its pages holds anything that can be read"));
  PdfResult result;
  result.title = c.title;
  result.page_count = page_count;
  const bool no_text_pages = c.pdf_type == PdfType::Scanned || c.pdf_type == PdfType::ImageBased;
  if (options.mode == 0 || (no_text_pages && !options.judged_pages)) {
    result.pages_needing_ocr = c.ocr_pages;
    result.page_reasons = extractor::page_map_entries(c.page_reasons);
    result.confidence = c.confidence;
    result.pdf_type = c.pdf_type;
    result.processing_time_ms = elapsed_ms(start);
    return result;
  }

  Selection selected{options.page_set};
  Extraction content = extract_content(*doc, c.pdf_type, selected);
  if (!content && c.pdf_type == PdfType::TextBased) return std::unexpected(content.error());
  structure::StructureInfo info = structure::read_structure_info(*doc);

  PageReasons reasons;
  OcrVerdict verdict{c.pdf_type, c.confidence, c.ocr_pages, std::nullopt, false};
  Generated generated;
  if (content) {
    generated = generate(std::move(*content), c, info, options, page_count, reasons);
    verdict.markdown = std::move(generated.markdown);
    verdict.garbled_text = generated.garbled_text;
  }
  content = Extraction(std::unexpect, PdfError{});
  if (!options.judged_pages) {
    decide_ocr(verdict, generated.gid_pages, generated.garbled_pages, page_count);
    add_unread_pages(verdict, generated.unread_pages);
  }

  if (doc->read_refused()) return std::unexpected(loader::read_bound_error());
  merge_page_reasons(c.page_reasons, std::move(reasons));
  result.pages_needing_ocr = std::move(verdict.pages_needing_ocr);
  result.page_reasons = extractor::page_map_entries(c.page_reasons);
  result.layout = std::move(generated.layout);
  result.markdown = std::move(verdict.markdown);
  result.confidence = verdict.confidence;
  result.garbled_text = verdict.garbled_text;
  result.pdf_type = verdict.pdf_type;
  result.processing_time_ms = elapsed_ms(start);
  return result;
}

}  // namespace

std::string_view pdf_type_name(PdfType type) {
  switch (type) {
    case PdfType::TextBased:
      return "TextBased";
    case PdfType::Scanned:
      return "Scanned";
    case PdfType::ImageBased:
      return "ImageBased";
    case PdfType::Mixed:
      return "Mixed";
  }
  return "TextBased";
}

std::expected<PdfResult, PdfError> process_pdf_bytes(std::string_view bytes, PdfOptions options) {
  const Clock::time_point start = Clock::now();
  if (auto sniffed = loader::sniff_pdf_bytes(bytes); !sniffed) return std::unexpected(sniffed.error());
  auto loaded = loader::load_pdf_in_place(bytes, options.password);
  if (!loaded) return std::unexpected(loaded.error());
  return process_document(std::move(loaded->document), loaded->page_count, std::move(options), start);
}

}  // namespace pagewright

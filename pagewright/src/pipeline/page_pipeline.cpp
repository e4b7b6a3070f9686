// The selected-page run: every page extracted (furniture, hints and the table survey look at
// the whole document), then each requested page's Markdown and OCR verdict on its own.
#include <span>
#include <unordered_map>

#include "classify/classify.h"
#include "extractor/fonts/loading.h"
#include "extractor/page_extract.h"
#include "extractor/selections.h"
#include "layout/furniture.h"
#include "loader/objects.h"
#include "loader/read_bound.h"
#include "loader/sniff.h"
#include "markdown/font_stats.h"
#include "markdown/markdown.h"
#include "pipeline/document_tables.h"
#include "pipeline/ocr_decisions.h"
#include "pipeline/pagewright.h"
#include "tables/detect_rects.h"
#include "tables/ruled_cleanup.h"
#include "text_quality/text_quality.h"
#include "unicode/chars.h"

namespace pagewright {

namespace {

constexpr uint32_t kIgnoredIndex = 0xFFFFFFFFu;

MarkdownOptions page_markdown_options(float body_size) {
  MarkdownOptions options;
  options.body_font_size = body_size;
  options.image_placeholders = false;
  options.page_markers = false;
  options.strip_running_headers = false;
  return options;
}

// Positions of each page's items and rectangles, found once for all requested pages.
struct PageIndex {
  std::unordered_map<uint32_t, std::vector<size_t>> items;
  std::unordered_map<uint32_t, std::vector<size_t>> rects;

  explicit PageIndex(const ExtractedContent& content) {
    for (size_t i = 0; i < content.items.size(); ++i) items[content.items[i].page].push_back(i);
    for (size_t i = 0; i < content.rects.size(); ++i) rects[content.rects[i].page].push_back(i);
  }
  template <typename Map>
  static const std::vector<size_t>& of(const Map& map, uint32_t page) {
    static const std::vector<size_t> kNone;
    auto it = map.find(page);
    return it == map.end() ? kNone : it->second;
  }
};

// The page tree's page object of page p, when there is one.
std::optional<objects::ObjId> page_object(PdfDocument& doc, uint32_t page) {
  try {
    const auto& pages = objects::pages(doc);
    if (page == 0 || page > pages.size()) return std::nullopt;
    return objects::reference_id(pages[page - 1]);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

struct PageVerdictInputs {
  bool scanned = false;
  bool vector = false;
  // The page paints an image or shows glyphs: with no text read from it, there is something
  // only OCR can read. A page that paints neither is blank.
  bool paints = false;
};

PageVerdictInputs inspect_page(PdfDocument& doc, uint32_t page) {
  auto id = page_object(doc, page);
  if (!id) return {};
  classify::PageStats s = classify::scan_page_resources(doc, *id);
  bool scanned = s.template_ && (s.text_ops < 3 || (s.image_count < 2 && s.text_ops < 50 && s.alphanum < 10 &&
                                                    (!s.decodable_fonts || s.text_ops < 10)));
  bool paints = s.images || s.inline_images || s.vector_text || (s.text_ops > 0 && s.unique_chars > 0);
  return {scanned, s.vector_text, paints};
}

// Letters and digits a page's text must hold to be more than a stamp or a title over a scan.
// An archive's download stamp over every scanned page holds 100 to 150; a page of text holds far
// more than this even when it is only a short table.
constexpr size_t kTextOverAnImage = 300;

bool shows_text(std::string_view markdown) {
  size_t count = 0;
  for (size_t pos = 0; pos < markdown.size() && count < kTextOverAnImage;) {
    char32_t c = unicode::next_char(markdown, pos);
    count += unicode::is_alphabetic(c) || unicode::is_numeric(c);
  }
  return count >= kTextOverAnImage;
}

// The page's Markdown judged as the garbled-page check judges a page's items, so that the
// second look keeps to the first one's exemptions: words that read, formulas' signs.
bool markdown_garbled(const std::string& markdown, uint32_t page) {
  TextItem item;
  item.text = markdown;
  item.kind = ItemKind::text();
  item.page = page;
  return text_quality::flag_garbled_pages(std::span<const TextItem>(&item, 1)).any;
}

}  // namespace

std::expected<PagesResult, PdfError> process_pdf_pages(std::string_view bytes,
                                                       const std::optional<std::vector<uint32_t>>& page_indices) {
  if (auto sniffed = loader::sniff_pdf_bytes(bytes); !sniffed) return std::unexpected(sniffed.error());
  auto loaded = loader::load_pdf_in_place(bytes, std::nullopt);
  if (!loaded) return std::unexpected(loaded.error());
  PdfDocument& doc = *loaded->document;
  const uint32_t n = loaded->page_count;

  std::optional<extractor::PageSet> strict;
  if (page_indices) {
    strict.emplace();
    for (uint32_t i : *page_indices) {
      if (i != kIgnoredIndex) strict->insert(i + 1);
    }
  }
  ExtractedContent content;
  {
    auto cmaps = fonts::collect_font_cmaps(doc);
    auto extracted = extractor::extract_pages(doc, cmaps, std::nullopt, false, strict,
                                              tables::ruled_table_finder(tables::rect_tables_on_items));
    if (!extracted) return std::unexpected(extracted.error());
    content = std::move(*extracted);
  }

  std::vector<uint32_t> garbled_list = text_quality::flag_garbled_pages(content.items).pages;
  std::set<uint32_t> garbled(garbled_list.begin(), garbled_list.end());
  layout::FurnitureRemoval furniture = layout::remove_page_furniture(content.items, n);
  markdown::TableHints hints = markdown::collect_table_hints(content.items, content.rects, content.lines);
  LayoutSummary layout = detect_document_tables(content.items, furniture.items, content.rects, content.lines, hints);
  const MarkdownOptions options = page_markdown_options(markdown::compute_font_stats(furniture.items).body_size);
  furniture.items.clear();
  furniture.items.shrink_to_fit();

  std::vector<uint32_t> indices;
  if (page_indices) {
    indices = *page_indices;
  } else {
    for (uint32_t i = 0; i < n; ++i) indices.push_back(i);
  }
  const PageIndex index(content);
  PagesResult result;
  PageReasons reasons;
  for (uint32_t i : indices) {
    if (i == kIgnoredIndex) continue;
    if (i >= n) {
      result.pages_needing_ocr.push_back(i + 1);
      result.pages.push_back({"", std::nullopt, i, true});
      continue;
    }
    const uint32_t p = i + 1;
    std::vector<TextItem> items;
    std::vector<bool> flags;
    for (size_t k : PageIndex::of(index.items, p)) {
      items.push_back(content.items[k]);
      flags.push_back(k < furniture.removed.size() && furniture.removed[k]);
    }
    std::vector<PdfRect> rects;
    for (size_t k : PageIndex::of(index.rects, p)) rects.push_back(content.rects[k]);
    PageVerdictInputs page = inspect_page(doc, p);

    std::string md;
    if (garbled.contains(p)) {
      add_page_reason(reasons, p, "suspected_garbled_text");
    } else {
      markdown::MarkdownContext context;
      context.line_grouping_values = &content.space_factors;
      context.text_pages = &furniture.pages_with_furniture;
      context.furniture_flags = &flags;
      context.table_hints = &hints;
      context.page_count = n;
      md = markdown::generate_markdown(std::move(items), options, rects, {}, context);
      if (!md.empty() && markdown_garbled(md, p)) add_page_reason(reasons, p, "suspected_garbled_text");
    }
    // Only an image with no text over it is a scan: a table or a letter printed over a
    // background picture is read from its text.
    if (page.scanned && !shows_text(md)) add_page_reason(reasons, p, "scanned");
    if (page.vector) add_page_reason(reasons, p, "vector_text");

    auto page_reasons = reasons.find(p);
    bool has_reason = page_reasons != reasons.end() && !page_reasons->second.empty();
    bool needs_ocr =
        has_reason || content.gid_encoded_pages.contains(p) || content.unread_pages.contains(p) ||
        (unicode::is_blank(md) && page.paints);
    if (needs_ocr) {
      result.pages_needing_ocr.push_back(p);
      std::optional<std::string> reason;
      if (has_reason) reason = page_reasons->second.front();
      result.pages.push_back({"", std::move(reason), i, true});
    } else {
      result.pages.push_back({std::move(md), std::nullopt, i, false});
    }
  }
  if (doc.read_refused()) return std::unexpected(loader::read_bound_error());
  result.table_pages = std::move(layout.table_pages);
  result.multi_column_pages = std::move(layout.multi_column_pages);
  result.has_tables_or_columns = layout.has_tables_or_columns;
  result.page_reasons = extractor::page_map_entries(std::move(reasons));
  return result;
}

}  // namespace pagewright

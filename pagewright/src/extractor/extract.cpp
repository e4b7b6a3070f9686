/*
 * Runs the content interpreter over every page in order and joins the results into one
 * ExtractedContent. The document's font CMaps are collected once, and a single FontCache is shared
 * by all pages, so a font listed on many pages is read once. Each page gets its own FormBudget.
 * The first page that fails ends the whole call, and any exception becomes a parse error.
 */
#include "extractor/extract.h"

#include "extractor/interpreter.h"

namespace pagewright::extractor {

std::expected<ExtractedContent, PdfError> extract_all_pages(PdfDocument& doc, bool include_invisible) {
  try {
    FontCache font_cache;
    // The map builders' sources are read into the cache's styles, so what they parse here is
    // reused when each page's font tables are built.
    tounicode::FontCMaps cmaps = fonts::collect_font_cmaps(doc, font_cache.styles.sources);
    ExtractedContent out;
    const size_t count = objects::pages(doc).size();
    for (size_t i = 0; i < count; ++i) {
      // A fresh budget for each page, so what one page's forms use does not carry over to the
      // next.
      FormBudget budget;
      // The sets record 1-based page numbers, while run_content_stream takes the 0-based index as
      // well.
      uint32_t page = static_cast<uint32_t>(i + 1);
      auto content = run_content_stream(doc, i, page, cmaps, include_invisible, font_cache, budget);
      // Items gathered from earlier pages are dropped along with the rest of the result.
      if (!content) return std::unexpected(content.error());
      if (content->gid_encoded) out.gid_encoded_pages.insert(page);
      if (content->unread) out.unread_pages.insert(page);
      if (content->damaged) out.damaged_pages.insert(page);
      // Items are moved out of the page result; rectangles, lines and shapes are copied.
      std::move(content->items.begin(), content->items.end(), std::back_inserter(out.items));
      out.rects.insert(out.rects.end(), content->rects.begin(), content->rects.end());
      out.lines.insert(out.lines.end(), content->lines.begin(), content->lines.end());
      out.shapes.insert(out.shapes.end(), content->shapes.begin(), content->shapes.end());
    }
    return out;
  } catch (const std::exception& e) {
    return std::unexpected(PdfError::parse(e.what()));
  }
}

}  // namespace pagewright::extractor

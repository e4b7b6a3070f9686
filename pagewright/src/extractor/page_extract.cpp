/*
 * Extracts the document's pages one at a time: each selected page's content is interpreted,
 * clipped to its crop or media box unless the page is turned, and checked for letter spacing and
 * for decorated cells in ruled tables. Its items, rectangles, segments, shapes and link
 * annotations are then appended to one ExtractedContent, and form-field values are added after the
 * last page. One font cache serves the whole call, while a fresh form budget is made for each
 * page. extract_document calls extract_pages at most twice: first for the target pages, then, only
 * when those pages show furniture candidates, for the remaining pages as context, whose errors are
 * skipped. Exceptions thrown inside become PdfError values.
 */
#include "extractor/page_extract.h"

#include <fmt/format.h>

#include "extractor/annotations.h"
#include "extractor/interpreter.h"
#include "extractor/page_boxes.h"
#include "layout/furniture.h"
#include "layout/text_measure.h"
#include "log/log.h"

namespace pagewright::extractor {

namespace {

constexpr const char* kTarget = "pagewright::extractor";

// The crop box is looked up first, with inheritance, and the media box is the fallback; a CropBox
// that inherited_page_box rejects, such as a three-number array, also falls through to the
// MediaBox.
std::optional<PageBox> clip_box(PdfDocument& doc, objects::ObjId page) {
  auto numbers = inherited_page_box(doc, page, "CropBox");
  if (!numbers) numbers = inherited_page_box(doc, page, "MediaBox");
  if (!numbers) return std::nullopt;
  return page_box_from(*numbers);
}

// A text in double quotes with quotes, backslashes and control characters escaped.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) out += fmt::format("\\u{{{:x}}}", c);
        else out.push_back(static_cast<char>(c));
    }
  }
  out += '"';
  return out;
}

void log_page(uint32_t page, const PageContent& content) {
  if (log::enabled(log::Level::Debug))
    log::write(log::Level::Debug, kTarget,
               fmt::format("page {}: {} text items, {} rects, {} lines{}", page, content.items.size(),
                           content.rects.size(), content.lines.size(), content.gid_encoded ? " [gid-encoded fonts]" : ""));
  // Per-item lines are built only at trace level, with texts cut to 80 characters and quoted so a
  // newline inside a text cannot split the log line.
  if (!log::enabled(log::Level::Trace)) return;
  for (const TextItem& item : content.items)
    log::write(log::Level::Trace, kTarget,
               fmt::format("  p={} x={:7.1f} y={:7.1f} w={:7.1f} fs={:5.1f} font={:<6} {}", page, item.x, item.y,
                           item.width, item.font_size, item.font, quoted(layout::truncate_chars(item.text, 80))));
}

template <typename T>
void append(std::vector<T>& to, std::vector<T>&& from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

std::expected<ExtractedContent, PdfError> extract_pages(PdfDocument& doc, const tounicode::FontCMaps& font_cmaps,
                                                        const std::optional<PageSet>& page_filter,
                                                        bool include_invisible,
                                                        const std::optional<PageSet>& required_pages,
                                                        const RuledTableFinder& ruled_tables) {
  try {
    const auto& pages = objects::pages(doc);
    PageObjectMap page_objects;
    // Maps each page object's id to its 1-based number, so that form fields read after the loop
    // can be placed on the page that refers to them; a page with no reference id is left out of
    // the map.
    for (size_t i = 0; i < pages.size(); ++i) {
      if (auto id = objects::reference_id(pages[i])) page_objects.emplace(*id, static_cast<uint32_t>(i + 1));
    }
    ExtractedContent out;
    FontCache font_cache;
    for (size_t index = 0; index < pages.size(); ++index) {
      const uint32_t page = static_cast<uint32_t>(index + 1);
      if (page_filter && !page_filter->contains(page)) continue;
      FormBudget budget;
      auto content = run_content_stream(doc, index, page, font_cmaps, include_invisible, font_cache, budget);
      if (!content) {
        // An error ends the whole call unless the caller gave required pages that leave this page
        // out; extract_document's context pass relies on this to drop only context pages.
        if (!required_pages || required_pages->contains(page)) return std::unexpected(content.error());
        log::write(log::Level::Debug, kTarget,
                   fmt::format("page {}: skipping context-only extraction error: {}", page, content.error().display()));
        continue;
      }
      auto page_id = objects::reference_id(pages[index]);
      std::optional<PageBox> clipped_to;
      // clipped_to is set only when clip_to_page_box actually removed marks, so links are filtered
      // only on clipped pages.
      if (!content->rotated && page_id) {
        if (auto box = clip_box(doc, *page_id)) {
          if (clip_to_page_box(content->items, content->rects, content->lines, *box, page)) clipped_to = box;
        }
      }
      if (content->gid_encoded) out.gid_encoded_pages.insert(page);
      if (content->unread) out.unread_pages.insert(page);
      if (content->damaged) out.damaged_pages.insert(page);
      float factor = page_space_gap_factor(content->items);
      // 0.1 is the ordinary factor, so only pages with wider word spacing get an entry.
      if (factor > 0.1f) out.space_factors[page] = factor;
      if (ruled_tables) {
        // The table finder runs only when some item is underlined or struck through, since
        // otherwise there is nothing to clear.
        bool decorated = false;
        for (const TextItem& item : content->items) decorated |= item.underline || item.strikethrough;
        if (decorated)
          clear_decorations_in_tables(content->items, ruled_tables(content->items, content->rects, content->lines, page));
      }
      // Logged before the vectors are moved out, while their counts and texts are still there.
      log_page(page, *content);
      append(out.items, std::move(content->items));
      append(out.rects, std::move(content->rects));
      append(out.lines, std::move(content->lines));
      append(out.shapes, std::move(content->shapes));
      if (page_id) {
        // Links follow the page's own items; on a clipped page each link is kept only if
        // link_inside_box accepts its centre.
        for (TextItem& link : read_link_annotations(doc, *page_id, page)) {
          if (clipped_to && !link_inside_box(link, *clipped_to)) continue;
          out.items.push_back(std::move(link));
        }
      }
    }
    // Fields are read once for the whole document, after every page, and kept when their page
    // passes the filter; with no filter every field is kept.
    for (TextItem& field : read_acroform_fields(doc, page_objects)) {
      if (!page_filter || page_filter->contains(field.page)) out.items.push_back(std::move(field));
    }
    return out;
  } catch (const std::bad_alloc&) {
    return std::unexpected(PdfError::io("out of memory"));
  } catch (const std::exception& e) {
    return std::unexpected(PdfError::parse(e.what()));
  }
}

std::expected<ExtractedContent, PdfError> extract_document(PdfDocument& doc, const tounicode::FontCMaps& font_cmaps,
                                                           const std::optional<PageSet>& target_pages,
                                                           bool include_invisible,
                                                           const RuledTableFinder& ruled_tables) {
  if (!target_pages) return extract_pages(doc, font_cmaps, std::nullopt, include_invisible, std::nullopt, ruled_tables);
  // First pass: the target pages only, with no required set, so an error on any target page is
  // returned.
  auto first = extract_pages(doc, font_cmaps, target_pages, include_invisible, std::nullopt, ruled_tables);
  if (!first) return first;
  uint32_t page_count = 0;
  try {
    // This call sits outside extract_pages' try block, so a thrown exception is turned into a
    // parse error here.
    page_count = static_cast<uint32_t>(objects::pages(doc).size());
  } catch (const std::exception& e) {
    return std::unexpected(PdfError::parse(e.what()));
  }
  // Running headers and page numbers only show against other pages: when the subset
  // has candidates, the rest of the document comes along as context.
  if (!layout::has_furniture_candidates(first->items, page_count)) return first;
  PageSet context;
  // Context is every page not asked for; for example, 6 pages with target {3} give {1, 2, 4, 5,
  // 6}.
  for (uint32_t page = 1; page <= page_count; ++page) {
    if (!target_pages->contains(page)) context.insert(page);
  }
  // With the targets passed as required pages, no context page is required, so a context page that
  // fails is logged and skipped.
  auto second = extract_pages(doc, font_cmaps, context, include_invisible, target_pages, ruled_tables);
  if (!second) return std::unexpected(second.error());
  // Context items come after all target items, so target pages lead whatever their numbers. The
  // two passes cover disjoint pages, so the map and set merges never meet the same key.
  append(first->items, std::move(second->items));
  append(first->rects, std::move(second->rects));
  append(first->lines, std::move(second->lines));
  first->space_factors.merge(second->space_factors);
  first->gid_encoded_pages.merge(second->gid_encoded_pages);
  first->unread_pages.merge(second->unread_pages);
  return first;
}

}  // namespace pagewright::extractor

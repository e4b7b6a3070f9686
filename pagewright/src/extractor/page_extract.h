#pragma once
// The page driver: every selected page interpreted, clipped to its page box, cleaned of
// letter spacing, with its link annotations and, at the end, the document's form-field
// values; and the two-pass document extraction that adds context pages for furniture
// removal when a page subset is asked for.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "loader/document.h"
#include "tounicode/cmap.h"
#include "types/records.h"

namespace pagewright::extractor {

using PageSet = std::set<uint32_t>;

// A table found from a page's drawn rectangles or segments: its rows of cell texts and the
// positions (in the page's item list) of the items it consumed.
struct RuledTable {
  std::vector<std::vector<std::string>> cells;
  std::vector<size_t> item_indices;
};
// The ruled-table detectors as the page driver calls them: the page's items, rectangles,
// segments and number -> every table of both detectors. Empty: no decoration clean-up.
using RuledTableFinder = std::function<std::vector<RuledTable>(std::span<const TextItem>, std::span<const PdfRect>,
                                                               std::span<const PdfLine>, uint32_t page)>;

// `page_filter` absent: every page; present (even empty): only its pages. A page's
// interpreter error ends the call when `required_pages` is absent or holds the page;
// otherwise the page is logged and left out.
std::expected<ExtractedContent, PdfError> extract_pages(PdfDocument& doc, const tounicode::FontCMaps& font_cmaps,
                                                        const std::optional<PageSet>& page_filter,
                                                        bool include_invisible,
                                                        const std::optional<PageSet>& required_pages,
                                                        const RuledTableFinder& ruled_tables = {});

// `target_pages` absent: one pass over the whole document. Present: the pages asked for,
// then, when they show page-number furniture candidates, every other page as context
// (its errors logged and skipped), appended after the targets.
std::expected<ExtractedContent, PdfError> extract_document(PdfDocument& doc, const tounicode::FontCMaps& font_cmaps,
                                                           const std::optional<PageSet>& target_pages,
                                                           bool include_invisible,
                                                           const RuledTableFinder& ruled_tables = {});

// Page box x0 <= x1, y0 <= y1.
struct PageBox {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
// Corners from the first four numbers of a box array.
PageBox page_box_from(std::span<const float> numbers);

// Removes the marks drawn outside the box when enough of them are words and none
// continues a line from inside; true when the page was clipped.
bool clip_to_page_box(std::vector<TextItem>& items, std::vector<PdfRect>& rects, std::vector<PdfLine>& lines,
                      const PageBox& box, uint32_t page);
// A link item survives a clipped page when its centre lies within the box widened by 6.
bool link_inside_box(const TextItem& link, const PageBox& box);

// The page's word-spacing factor (0.1 for ordinary pages); letter-spaced texts
// ("T i t l e") lose their spaces when most of the page is set that way.
float page_space_gap_factor(std::vector<TextItem>& items);
float median_gap_factor(std::span<const TextItem> items);

// Clears underline and strikethrough of the items that ruled tables with short cells consumed.
void clear_decorations_in_tables(std::vector<TextItem>& items, std::span<const RuledTable> tables);

}  // namespace pagewright::extractor

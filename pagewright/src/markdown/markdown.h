#pragma once
// Markdown of a PDF's extracted content: tables and image placeholders placed, the remaining
// text grouped into lines in reading order and written as headings, paragraphs, lists, code
// blocks and captions.

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "layout/line_grouping.h"
#include "markdown/options.h"
#include "structure/structure_tree.h"
#include "types/records.h"

namespace pagewright::tables {
class StrictTableMemo;
}

namespace pagewright::markdown {

// Corners (x0, y0, x1, y1) of a chart region.
using BoundingBox = layout::CornerBox;
// Chart regions by page; a page has an entry only when it has regions.
using TableHints = layout::PageBoxes;

// What the caller knows about the document; every pointer may be null.
struct MarkdownContext {
  // Word-spacing factor per page for the line grouping (0.1 for a page without entry).
  const std::map<uint32_t, float>* line_grouping_values = nullptr;
  const std::vector<structure::TaggedTable>* tagged_tables = nullptr;
  // Role of each marked-content sequence by page, for tagged documents.
  const structure::McidRoles* structure = nullptr;
  // The document's bookmarks.
  const std::vector<structure::OutlineEntry>* outline = nullptr;
  // Pages that count as holding text when tables continued over pages are joined.
  const std::set<uint32_t>* text_pages = nullptr;
  // One flag per input item: page furniture the caller already found.
  const std::vector<bool>* furniture_flags = nullptr;
  // Computed from the items, rectangles and segments when absent.
  const TableHints* table_hints = nullptr;
  uint32_t page_count = 0;
  // Whitespace-aligned tables an earlier pass already searched for; absent: every search runs.
  tables::StrictTableMemo* strict_tables = nullptr;
  // The curved and slanted outlines the pages paint: a figure's drawing around its labels.
  const std::vector<PdfRect>* shapes = nullptr;
};

// Never fails; no items give the empty string.
std::string generate_markdown(std::vector<TextItem> items, const MarkdownOptions& options,
                              std::span<const PdfRect> rects, std::span<const PdfLine> lines,
                              const MarkdownContext& context);

}  // namespace pagewright::markdown

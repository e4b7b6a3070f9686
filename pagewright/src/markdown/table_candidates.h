#pragma once
// Tables of a page: every detector of the library tried on the page's regions in a fixed order
// of trust (tagged structure, rectangles, ruled segments, rectangle clusters, whitespace
// alignment, columns), then thin rectangles used as rules and a retry over a divided page as a
// whole; the accepted tables placed as blocks and their items taken out of the prose. And
// tables continued over consecutive table-only pages joined into one.

#include <cstdint>
#include <set>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "markdown/page_splits.h"
#include "markdown/strict_tables.h"

namespace pagewright::markdown {

struct PageTableSearch {
  uint32_t page = 0;
  const PageSplit* split = nullptr;
  std::span<const TextItem> items;     // the page's prose items
  std::span<const PageEntry> entries;  // the same, with their prose indices
  std::span<const BoundingBox> hint_boxes;
  float body_size = 12.0f;
  float page_width = 1.0f;
  const std::vector<structure::TaggedTable>* tagged_tables = nullptr;
  std::span<const PdfRect> rects;  // the page's
  std::span<const PdfLine> lines;  // the page's
  const TableDetectors* detectors = nullptr;
  std::span<const layout::CornerBox> images;  // the page's pictures
  std::span<const PdfRect> shapes;             // the page's curved and slanted outlines
};

// Adds the prose indices of the items the page's tables took to `consumed` and the tables to
// the page's blocks.
void find_page_tables(const PageTableSearch& search, std::unordered_set<size_t>& consumed, BlockMap& table_blocks);

// Segments standing for the page's thin rectangles: a rectangle under 2 units high and at
// least 10 wide is a horizontal rule, one under 2 wide and at least 10 high a vertical one.
std::vector<PdfLine> thin_rect_rules(std::span<const PdfRect> rects, uint32_t page);

// Columns of a Markdown table: the "|" of its separator row minus one; 0 when the second line
// is no separator row.
size_t table_column_count(std::string_view markdown);
// Runs of consecutive pages that hold one table each and no text, all with the same column
// count, become one table on the run's first page (the later pages' header rows dropped).
void join_continued_tables(BlockMap& table_blocks, const std::set<uint32_t>& text_pages);

}  // namespace pagewright::markdown

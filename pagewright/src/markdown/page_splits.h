#pragma once
// How a page is divided before tables are searched: side-by-side halves, a chart crossed by a
// prose gutter, or one region for the whole page; and the line grouping of divided pages.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "layout/columns.h"
#include "markdown/blocks.h"

namespace pagewright::markdown {

// One band of a page in which tables are searched; items are named by their position in the
// page's item list.
struct TableRegion {
  std::vector<size_t> indices;
  std::vector<PdfRect> rects;
  std::vector<PdfLine> lines;
};

struct PageSplit {
  std::vector<TableRegion> regions;
  bool was_split = false;
  // The whole page as one region, kept for a retry when a divided page yields no table.
  TableRegion merged;
  // One chart region that a two-column prose gutter crosses.
  std::optional<ChartSplit> chart_split;
  // Halves found from clusters of drawn rectangles; their lines are grouped half by half.
  std::vector<layout::ColumnRange> side_by_side;
  // The regions are the page's prose columns: across their gutters only the retry over the whole
  // page searches, without its body-size pass.
  bool prose_columns = false;
  // Text columns of the page's items that lie near no hint box.
  size_t column_count = 0;
};

struct PageSplitInput {
  uint32_t page = 0;
  std::span<const TextItem> items;
  std::span<const BoundingBox> hint_boxes;
  std::span<const PdfRect> rects;  // the page's
  std::span<const PdfLine> lines;  // the page's
};

PageSplit split_page(const PageSplitInput& in);

// Two x-ranges, left first and sharing the split x, of the one clean vertical gap that divides
// the page's items into balanced halves few items cross; none for a page of label and value
// columns on shared baselines.
std::vector<layout::ColumnRange> column_split_hint(std::span<const TextItem> items);
// The layout columns of a page set in two or more columns of running prose, whose gutters the
// split hint misses where runs start inside a line; empty for any other page. Tables are
// searched column by column there, or aligned words of neighbouring lines across a gutter
// read as a table.
std::vector<layout::ColumnRange> prose_column_ranges(std::span<const TextItem> items, uint32_t page);
// Items whose trimmed text is at least 60 % digits and ",.-+%€$£¥()".
size_t count_numeric_items(std::span<const TextItem> items);
// Items of the first list with a baseline closer than the tolerance to one of the second's.
size_t count_row_aligned(std::span<const TextItem> items, std::span<const TextItem> others, float tolerance);
// The x midway between the left edges of two prose columns side by side, or nothing.
std::optional<float> prose_column_split(std::span<const TextItem> items);
// Four words or more, at least 80 wide, at least half letters.
bool is_prose_item(const TextItem& item);

struct PageSplits {
  std::map<uint32_t, std::vector<layout::ColumnRange>> side_by_side;
  std::map<uint32_t, ChartSplit> chart;
  bool empty() const { return side_by_side.empty() && chart.empty(); }
};

// What the line grouping of every page reads besides the items.
struct LineGrouping {
  const std::map<uint32_t, float>& space_factors;
  const std::set<uint32_t>& table_pages;
  const TableHints& hint_boxes;
  const layout::PageBoxes& image_boxes;
};

// The left half's lines (items with x below the split), then the right half's.
std::vector<TextLine> group_side_by_side(float split, const LineGrouping& grouping, std::vector<TextItem> items);
// Lines of a document some of whose pages are divided, pages in ascending order.
std::vector<TextLine> group_split_pages(std::vector<TextItem> items, const PageSplits& splits,
                                        const LineGrouping& grouping);

}  // namespace pagewright::markdown

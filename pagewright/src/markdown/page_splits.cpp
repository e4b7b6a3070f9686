#include "markdown/page_splits.h"

#include <algorithm>
#include <numeric>

namespace pagewright::markdown {

PageSplit split_page(const PageSplitInput& in) {
  PageSplit split;
  TableRegion whole;
  whole.indices.resize(in.items.size());
  std::iota(whole.indices.begin(), whole.indices.end(), size_t{0});
  whole.rects.assign(in.rects.begin(), in.rects.end());
  whole.lines.assign(in.lines.begin(), in.lines.end());
  split.regions.push_back(std::move(whole));
  return split;
}

std::vector<layout::ColumnRange> column_split_hint(std::span<const TextItem>) { return {}; }

std::optional<float> prose_column_split(std::span<const TextItem>) { return std::nullopt; }

std::vector<TextLine> group_split_pages(std::vector<TextItem> items, const PageSplits&, const LineGrouping& grouping) {
  // No page is divided until the split finders are part of the library; every page is
  // grouped as a whole.
  std::vector<TextLine> lines = layout::group_into_lines(std::move(items), grouping.space_factors, grouping.table_pages,
                                                         grouping.hint_boxes, grouping.image_boxes, false);
  std::stable_sort(lines.begin(), lines.end(), [](const TextLine& a, const TextLine& b) { return a.page < b.page; });
  return lines;
}

}  // namespace pagewright::markdown

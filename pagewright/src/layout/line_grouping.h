#pragma once
// A document's text items as lines in reading order, page after page: image-anchored
// regions, a single column, newspaper columns read one after the other, or tabular columns
// merged row by row, with lines that cross the gutters kept out of the columns.

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "layout/reading_order.h"
#include "types/records.h"

namespace pagewright::layout {

using PageBoxes = std::map<uint32_t, std::vector<CornerBox>>;

// `space_factors`: a page without an entry uses 0.1. `valley_only_pages`: pages whose column
// detection tries whitespace valleys only. `chart_regions`: text inside these boxes does not
// count for the columns. `image_boxes`: the boxes of each page's images.
std::vector<TextLine> group_into_lines(std::vector<TextItem> items, const std::map<uint32_t, float>& space_factors,
                                       const std::set<uint32_t>& valley_only_pages, const PageBoxes& chart_regions,
                                       const PageBoxes& image_boxes, bool strip_furniture);

std::vector<TextLine> group_lines(std::vector<TextItem> items, const std::map<uint32_t, float>& space_factors,
                                  const std::set<uint32_t>& valley_only_pages, const PageBoxes& chart_regions);

// Page numbers are removed first.
std::vector<TextLine> group_lines_without_furniture(std::vector<TextItem> items,
                                                    const std::map<uint32_t, float>& space_factors,
                                                    const std::set<uint32_t>& valley_only_pages);

}  // namespace pagewright::layout

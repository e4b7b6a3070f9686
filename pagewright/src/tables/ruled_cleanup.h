#pragma once
// The ruled-table detectors as the page extractor's decoration clean-up calls them. Kept
// in a header so that the detectors do not depend on the extractor: whoever wires the two
// together links both.

#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "extractor/page_extract.h"
#include "tables/detect_lines.h"

namespace pagewright::tables {

using RectTableDetector =
    std::function<std::vector<DetectedTable>(std::span<const TextItem>, std::span<const PdfRect>, uint32_t page)>;

// Rectangle tables where the page has rectangles (when a rectangle detector is given), and
// line tables where it has segments, with both stages on.
inline extractor::RuledTableFinder ruled_table_finder(RectTableDetector rect_tables = {}) {
  return [rect_tables = std::move(rect_tables)](std::span<const TextItem> items, std::span<const PdfRect> rects,
                                                std::span<const PdfLine> lines, uint32_t page) {
    std::vector<extractor::RuledTable> out;
    auto keep = [&out](std::vector<DetectedTable> tables) {
      for (DetectedTable& t : tables) out.push_back({std::move(t.cells), std::move(t.item_indices)});
    };
    if (rect_tables && !rects.empty()) keep(rect_tables(items, rects, page));
    if (!lines.empty()) keep(detect_lines(items, lines, page));
    return out;
  };
}

}  // namespace pagewright::tables

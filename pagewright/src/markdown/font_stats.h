#pragma once
// Document-wide measures taken before the Markdown is written: the body font size and the
// chart regions whose text stays out of table detection.

#include <array>
#include <cstdint>
#include <span>
#include <unordered_map>

#include "markdown/markdown.h"
#include "markdown/near_box.h"

namespace pagewright::markdown {

struct FontStats {
  // Items per size key: font size x 10, truncated and saturated.
  std::unordered_map<int32_t, uint64_t> size_counts;
  uint64_t counted_items = 0;
  // The most frequent counted size (the smaller on ties); 12.0 when nothing was counted.
  float body_size = 12.0f;
};

int32_t size_key(float font_size);
// Items below 9 points or without a size are not counted.
FontStats compute_font_stats(std::span<const TextItem> items);
// Body size of counted size keys: the most frequent, the smaller on ties, 12.0 for none.
float most_frequent_size(const std::unordered_map<int32_t, uint64_t>& size_counts);

// Chart and dense-grid regions of each page with text: the rectangle regions, and the ruled
// regions that a two-column prose gutter crosses, merged where they lie within 3 units.
TableHints collect_table_hints(std::span<const TextItem> items, std::span<const PdfRect> rects,
                               std::span<const PdfLine> lines);
// One page's regions from its items and the rectangles and segments (other pages' are left out).
std::vector<BoundingBox> page_table_hints(std::span<const TextItem> page_items, std::span<const PdfRect> rects,
                                          std::span<const PdfLine> lines, uint32_t page);
// One page's regions: rectangle boxes always, line boxes through the prose-gutter gate; each
// normalised and merged with the regions within 3 units of it.
std::vector<BoundingBox> merge_hint_boxes(std::span<const std::array<float, 4>> rect_boxes,
                                          std::span<const std::array<float, 4>> line_boxes,
                                          std::span<const TextItem> page_items);

}  // namespace pagewright::markdown

#pragma once
// Document-wide measures taken before the Markdown is written: the body font size and the
// chart regions whose text stays out of table detection.

#include <cstdint>
#include <span>
#include <unordered_map>

#include "markdown/markdown.h"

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

TableHints collect_table_hints(std::span<const TextItem> items, std::span<const PdfRect> rects,
                               std::span<const PdfLine> lines);

// The item lies in one of the boxes, or in a 20-unit margin around one when it looks like
// part of it (a caption or a short label, not a bullet).
bool is_near_box(const TextItem& item, std::span<const BoundingBox> boxes);

}  // namespace pagewright::markdown

#pragma once
// Underline and strikethrough detection: thin horizontal strokes and rectangles that
// underline or cross text runs set the runs' flags.

#include <cstdint>
#include <string_view>
#include <vector>

#include "types/records.h"

namespace pagewright::extractor {

void detect_underlines(std::vector<TextItem>& items, const std::vector<PdfRect>& rects,
                       const std::vector<StrokeSegment>& segments, uint32_t page);
bool is_bullet_marker(std::string_view text);

}  // namespace pagewright::extractor

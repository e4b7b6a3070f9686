#pragma once
// Rules painted as images: PostScript converters draw a table's rules as a 1×1 image mask
// stretched into a bar, where other producers fill a thin rectangle. Such a bar is handed on
// as that rectangle, so the table's rules reach the table detectors either way.

#include <cstdint>
#include <optional>

#include "types/geometry.h"

namespace pagewright::extractor {

// The bar an image is painted into (the unit square under `ctm`) when that bar is a rule:
// upright, at most 2 units thick and at least four times as long.
std::optional<PdfRect> image_bar_rule(const Matrix& ctm, uint32_t page);

}  // namespace pagewright::extractor

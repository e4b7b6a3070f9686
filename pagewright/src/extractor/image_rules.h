#pragma once
// Rules painted as images or as filled outlines: PostScript converters draw a table's rules as
// a 1×1 image mask stretched into a bar, some producers fill a bar's outline drawn point by
// point ("m l l l h f"), where others fill a thin rectangle. Such a bar is handed on as that
// rectangle, so the table's rules reach the table detectors either way.

#include <cstdint>
#include <optional>
#include <span>

#include "types/geometry.h"

namespace pagewright::extractor {

// The bar an image is painted into (the unit square under `ctm`) when that bar is a rule:
// upright, at most 2 units thick and at least four times as long.
std::optional<PdfRect> image_bar_rule(const Matrix& ctm, uint32_t page);

struct PathPoint {
  float x = 0, y = 0;
};

// The bar a filled subpath paints (its points in user space, in drawing order, the first one
// repeated at the end or not) when it is the outline of one upright rectangle and that
// rectangle under `ctm` is a rule as above.
std::optional<PdfRect> outline_bar_rule(std::span<const PathPoint> points, const Matrix& ctm, uint32_t page);

}  // namespace pagewright::extractor

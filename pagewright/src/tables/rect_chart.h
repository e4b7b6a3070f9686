#pragma once
// Telling bar charts from tables among clusters of drawn boxes: bars of one thickness
// standing apart with different lengths and numeric labels make a chart; rows of equal
// cells make a table.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "tables/rect_boxes.h"
#include "types/records.h"

namespace pagewright::tables {

// Vertical bars: thickness = width, length = height, position = x, base = y. Horizontal
// bars read the other axis.
enum class BarOrientation { Vertical, Horizontal };

// The boxes whose thickness lies within max(0.1 A, 2) of the anchor thickness A and whose
// length lies strictly between 0 and 20 A, in list order.
std::vector<const BoundingBox*> bars_like_anchor(std::span<const BoundingBox> boxes, BarOrientation orientation,
                                                 float anchor);

// True when some box, as anchor, has at least four bars like it, standing at distinct
// positions at least half a bar apart, whose lengths spread by 1.3, which are mostly not
// repeated side by side, and at least two thirds of which hold only numeric text.
bool looks_like_bar_chart(std::span<const BoundingBox> boxes, BarOrientation orientation,
                          std::span<const TextItem> items, uint32_t page);

// One row of side-by-side boxes: the bottom and top of the box that opened it, and the
// horizontal extent of each member.
struct RectRowBand {
  float y = 0;
  float top = 0;
  std::vector<std::pair<float, float>> spans;
};

// Boxes of at least 5 x 5 gathered into the first band, in creation order, whose bottom
// and top both lie within 3 of their own; otherwise each opens a band.
std::vector<RectRowBand> rect_row_bands(std::span<const BoundingBox> boxes);
// Keeps the bands of at least three spans, each starting within 3 of the previous end
// (spans sorted by start).
void keep_abutting_bands(std::vector<RectRowBand>& bands);
std::vector<std::pair<float, float>> band_extents(std::span<const RectRowBand> bands);
// The end of every span but the last: the inner column boundaries of a band.
std::vector<float> inner_span_ends(const RectRowBand& band);
// start, end, start, end, ... of the spans.
std::vector<float> span_positions(std::span<const std::pair<float, float>> spans);
// The greatest span end of all bands, from `initial`; a NaN never replaces it.
float max_span_end(std::span<const RectRowBand> bands, float initial);

// A cluster shaped like a bar chart, or like labelled stacked-bar rows, rather than a table.
bool looks_like_chart_cluster(std::span<const TextItem> items, std::span<const BoundingBox> rects, uint32_t page);

}  // namespace pagewright::tables

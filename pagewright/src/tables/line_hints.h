#pragma once
// Where a dense ruled grid (a timetable) is drawn on a page, found from its segments and
// rectangles alone, as boxes the Markdown generation treats as table regions.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "types/records.h"

namespace pagewright::tables {

// Lower-left (x0, y0) and upper-right (x1, y1) corners.
struct HintBox {
  float x0 = 0;
  float y0 = 0;
  float x1 = 0;
  float y1 = 0;
  bool operator==(const HintBox&) const = default;
};

// One box per band of at least 27 vertical rules of one height crossed by at least three
// horizontal rules, grown to a drawn frame around it where there is one, and by 20 on
// every side; sorted by left, then bottom edge. Lines and rectangles of other pages are
// ignored.
std::vector<HintBox> line_table_hints(std::span<const PdfLine> lines, std::span<const PdfRect> rects, uint32_t page);

// position[i + 1] - position[i] for each consecutive pair.
std::vector<float> consecutive_gaps(std::span<const float> positions);

struct FrameRect {
  HintBox box;
  float area = 0;
};
// The rectangle as a frame for `hint`: it must enclose the hint within 6, hold at most four
// of the `kept` boxes (all beside or above one another), not be much larger than them, and
// not start at the page corner.
std::optional<FrameRect> frame_rect_for_hint(const PdfRect& rect, const HintBox& hint, std::span<const HintBox> kept);
// The kept boxes lying within the given corners, widened by 6.
std::vector<HintBox> hint_boxes_inside(std::span<const HintBox> kept, float rx0, float rx1, float ry0, float ry1);
// Drops each box whose four coordinates all lie within 6 of the last box kept before it.
void dedup_near_boxes(std::vector<HintBox>& boxes);

}  // namespace pagewright::tables

#pragma once
// Telling the labels of a chart or diagram from a table found in the text alone: under tick
// labels and legends lie the chart's own marks, short ticks along its axes or bars standing on
// one base; the names of an organisation chart sit in boxes drawn apart from each other.

#include <span>

#include "types/records.h"

namespace pagewright::tables {

// True when the box of `table_items` (widened by the body size) holds four or more tick marks
// (axis-parallel segments no longer than 0.6 of the body size), three or more bars (boxes
// holding none of the items, on one base within a unit, whose lengths differ by a third), or
// three or more boxes apart from each other that each hold the items of two rows or more.
// Also true when three segments or more drawn aslant lie in that box (the edges of a tree, the
// arrows of a diagram, a plotted curve).
bool lies_on_a_chart(std::span<const TextItem> table_items, std::span<const PdfRect> rects,
                     std::span<const PdfLine> lines, float body_size);
// Only the test of segments drawn aslant (and, with `ticks_too`, of tick marks): a drawn grid
// or boxed cells over a chart or diagram. A grid of rules may be drawn in short pieces that read
// as ticks; boxed cells are not.
bool lies_on_a_drawing(std::span<const TextItem> table_items, std::span<const PdfLine> lines, float body_size,
                       bool ticks_too = false);

}  // namespace pagewright::tables

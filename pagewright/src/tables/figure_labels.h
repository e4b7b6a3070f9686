#pragma once
// Telling a figure's labels from a table: the names in a flow chart's boxes, the places of a
// map and the labels of its routes, a plot's ticks and legend line up in rows and columns as a
// table's cells do, but a figure draws around and between them what no table draws: boxes set
// apart with space for the arrows between them, and curved or slanted outlines (nodes, arrow
// heads, plotted curves).

#include <optional>
#include <span>
#include <string_view>

#include "types/records.h"

namespace pagewright::tables {

// The drawing of one page.
struct PageDrawing {
  std::span<const PdfRect> rects;
  std::span<const PdfLine> lines;
  std::span<const PdfRect> shapes;  // curved and slanted outlines, as boxes
};

// Why the items of a table are a figure's labels, or nothing when they may be a table:
// - "labels in boxes apart": three or more boxes apart from each other by half a body size or
//   more, each holding a label (one phrase on each of at most three lines), hold half the items;
// - "labels among drawn marks": three or more small curved or slanted outlines lie among the
//   items, as many as one for every four items.
std::optional<std::string_view> figure_labels(std::span<const TextItem> table_items, const PageDrawing& drawing,
                                              float body_size);

}  // namespace pagewright::tables

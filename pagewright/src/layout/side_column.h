#pragma once
// A narrow column beside the text (margin notes, a figure's caption, a small table) with a
// gutter between the two that no line beside them crosses. Its lines share baselines with the
// text's, or lie a few points off them: read row by row, each row would run a note into a line
// of the text. It is a region of its own, read note by note beside the text it stands by.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "layout/columns.h"
#include "layout/reading_order.h"
#include "types/records.h"

namespace pagewright::layout {

struct SideColumn {
  // Between the side column and the text: the side column's items end at or before it (left),
  // or start at or after it (right).
  float gutter = 0;
  bool left = true;
  bool operator==(const SideColumn&) const = default;
};

// The page's side column, or nothing. `items` may hold several pages.
std::optional<SideColumn> find_side_column(ItemRefs items, uint32_t page);

// Whether an item belongs to the side column.
bool in_side_column(const TextItem& item, const SideColumn& side);

// The side column's lines woven into the text's. The side column is read note by note (its
// lines parted where a paragraph of `beside`, the text column next to it, starts beside a gap of
// a few lines that no picture of the side column, `images`, fills), each note whole: before or
// after the paragraph of `beside` at its top, never inside it. `text` in reading order.
std::vector<TextLine> weave_side_notes(std::vector<TextLine> text, std::vector<TextLine> side, const ColumnRange& beside,
                                       std::span<const CornerBox> images);

}  // namespace pagewright::layout

#pragma once
// Tables drawn with ruling lines: full grids, stacks of horizontal rules whose columns the
// text anchors, and the two tables of a stack cut apart at a caption. Pure functions of
// one page's items and drawn segments; decisions go to the debug log only.

#include <cstdint>
#include <span>
#include <vector>

#include "tables/detected_table.h"
#include "types/records.h"

namespace pagewright::tables {

// Every caller outside the detector runs both stages; the detector's own follow-up runs
// around text-anchor tables switch them off.
struct LineStages {
  bool text_anchor_stage = true;
  bool anchor_columns = true;
};

// The tables of `page` (lines of other pages are ignored), topmost first, no two sharing an
// item. Item indices are positions in `items`.
std::vector<DetectedTable> detect_lines(std::span<const TextItem> items, std::span<const PdfLine> lines, uint32_t page,
                                        LineStages stages = {});

}  // namespace pagewright::tables

#pragma once
// Lines of a page with two or more detected columns.

#include <cstdint>
#include <span>
#include <vector>

#include "layout/columns.h"
#include "types/records.h"

namespace pagewright::layout {

// Items of rows reaching across the gutters (headings, full-width paragraphs) are kept out of
// the columns; the rest go to the column they overlap most, and the lines are assembled
// column after column (newspaper) or merged row by row (tabular). `stacks`: the columns are
// known stacks of running text, always read one after the other.
std::vector<TextLine> group_column_page(std::vector<TextItem> page_items, std::span<const ColumnRange> columns,
                                        uint32_t page, float space_factor, bool stacks);

}  // namespace pagewright::layout

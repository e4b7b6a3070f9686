#pragma once
// Lines of one column or region, the reading direction of a line's runs, and the test that
// tells flowing newspaper columns from tabular ones.

#include <span>
#include <vector>

#include "layout/columns.h"
#include "types/records.h"

namespace pagewright::layout {

// Lines in the order they were started; every line carries `space_factor`.
std::vector<TextLine> group_single_column(std::vector<TextItem> items, float space_factor);

// Left to right, or right to left when right-to-left letters dominate the line.
void order_line_items(std::vector<TextItem>& items);

// `columns[k]` holds the lines of the column whose range is `ranges[k]`.
bool is_newspaper_layout(std::span<const std::vector<TextLine>> columns, std::span<const ColumnRange> ranges);

// Mean distance between neighbouring baselines; 0 for fewer than two lines.
float average_line_pitch(std::span<const TextLine> lines);

}  // namespace pagewright::layout

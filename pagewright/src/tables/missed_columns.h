#pragma once
// A grid whose rules part fewer columns than its text shows: rules drawn in pieces that stop
// at a spanning row read as no rule, and the figures of several columns fall into one cell.

#include <span>

#include "tables/detected_table.h"
#include "types/records.h"

namespace pagewright::tables {

// True when three lines or more of the table's items, and a third of its lines of two items or
// more, leave the same wide gap (two font sizes or more) between two items whose middles lie
// between the same column edges: a column of the text that the table does not have. For
// tables whose `column_positions` are their column edges.
bool misses_columns(const DetectedTable& table, std::span<const TextItem> items);

}  // namespace pagewright::tables

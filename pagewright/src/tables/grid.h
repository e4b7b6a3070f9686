#pragma once
// Grid steps of the whitespace-aligned detector: the columns of a candidate from the left
// edges of its items, and a header row in larger type recovered above a small-font table.

#include <span>
#include <vector>

#include "tables/detected_table.h"
#include "tables/item_pair.h"
#include "types/records.h"

namespace pagewright::tables {

class YOrder;

// Column centres, ascending; empty when no column has enough support (or, for body-font
// candidates, when one column holds most of the items).
std::vector<float> find_column_boundaries(std::span<const ItemPair> items, bool body_font);

// The column whose position is nearest x, the first one on ties; `columns` is not empty.
size_t nearest_column(std::span<const float> columns, float x);

// Adds the nearest line of text larger than `min_size` just above the table as its first
// row when it fills two columns or more. `by_y` indexes `work_items`.
void recover_header_row(DetectedTable& table, std::span<const TextItem> work_items, const YOrder& by_y, float min_size);

}  // namespace pagewright::tables

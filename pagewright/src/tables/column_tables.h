#pragma once
// A whole page read as one table when the layout analysis finds four or more text columns
// that are not flowing newspaper prose.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tables/detected_table.h"
#include "types/records.h"

namespace pagewright::tables {

// Columns are the layout columns (a header row may split one in two), rows the line
// positions; `item_indices` are positions in `items`, in placing order.
std::optional<DetectedTable> detect_column_tables(std::span<const TextItem> items, uint32_t page);

}  // namespace pagewright::tables

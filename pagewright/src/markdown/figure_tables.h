#pragma once
// Tables found among a figure's drawing are its labels, and a matrix of display math is a
// formula: they stay text.

#include <cstdint>
#include <span>

#include "tables/detected_table.h"
#include "tables/figure_labels.h"

namespace pagewright::markdown {

// True (and logged) when the table's items, positions into `items`, are a figure's labels or
// its cells a bracketed matrix.
bool is_figure_or_formula(const tables::DetectedTable& table, std::span<const TextItem> items, const tables::PageDrawing& drawing,
                    float body_size, uint32_t page);

}  // namespace pagewright::markdown

#pragma once
// A table set across the gutter of a page divided into column regions (a results table over a
// two-column page): each region alone holds half of its columns, so it is searched over the
// whole page and kept when its rows run on from one region into the next.

#include <cstddef>
#include <span>

#include "tables/detected_table.h"
#include "types/records.h"

namespace pagewright::markdown {

// No region: an item of no region of the page.
inline constexpr size_t kNoRegion = static_cast<size_t>(-1);

// `region_of[k]` is the region of items[k], the list the table's item indices name. True when
// three rows or more, and half of the table's rows, hold items of two regions on one baseline,
// and in most of those rows each further region starts with a figure: the rows go on past the
// gutter. Two tables side by side start their second one with a column of labels (or it is
// prose in two columns), and stay apart.
bool runs_across_regions(const tables::DetectedTable& table, std::span<const TextItem> items,
                         std::span<const size_t> region_of);

}  // namespace pagewright::markdown

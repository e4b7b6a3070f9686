#pragma once
// Small tables set one under another with nothing but space between them line up in the same
// columns and read as one aligned region. The space before a second header row (words over a
// column of figures, under a row of figures) sets them apart.

#include <vector>

#include "tables/item_pair.h"

namespace pagewright::tables {

// The candidates of one region cut into its stacked tables, each in the given order; the whole
// list when nothing sets tables apart.
std::vector<std::vector<ItemPair>> split_stacked_tables(std::vector<ItemPair> candidates);

}  // namespace pagewright::tables

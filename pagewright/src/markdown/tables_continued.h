#pragma once
// A table broken by a page or a column and set on with its header again is one table.

#include <span>

#include "markdown/blocks.h"

namespace pagewright::markdown {

// Joins a table to the one that goes on from it: the next one on the following page, or beside
// it in the next column of its page, that repeats its header row word for word and has its
// columns, where no text of `items` (the page's running text, without its running heads)
// comes after the first before the page's or column's end, nor before the second in its
// column, and no caption of the second's own («Table 5:», not «Table 4 (continued)») stands
// by it. The second's rows follow the first's; its header goes.
void join_tables_over_breaks(BlockMap& table_blocks, std::span<const TextItem> items);

}  // namespace pagewright::markdown

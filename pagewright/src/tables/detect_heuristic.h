#pragma once
// Tables without drawn rules, found from the arrangement of one page's text: small-font
// bands and aligned regions of body text, each validated as a grid of cells.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tables/detected_table.h"
#include "tables/item_pair.h"
#include "types/records.h"

namespace pagewright::tables {

// The tables of one page's items; `item_indices` are positions in `items`, ascending.
// Small-font tables come first (bottom band first), then body-font ones; the body-font
// pass is skipped on request. `text_width` is the width of the page's text.
std::vector<DetectedTable> find_table_regions_strict(std::span<const TextItem> items, float body_size,
                                                     bool skip_body_font_pass, float text_width);

// One candidate region turned into a table, or nothing. `is_excluded` items take no part
// in finding columns and rows but are placed in cells like the others.
std::optional<DetectedTable> detect_table_in_region(std::span<const ItemPair> items, bool body_font,
                                                    const std::function<bool(size_t)>& is_excluded);

// Row positions, top first: y values clustered against the running mean of each row.
std::vector<float> cluster_rows(std::span<const ItemPair> items);
// The text of one cell from its items in order; raised or lowered text, hyphens and
// brackets join without a space.
std::string join_cell_text(std::span<const TextItem* const> items);
// The cells of one row whose trimmed text is not empty, in order.
std::vector<const std::string*> collect_non_empty(const std::vector<std::string>& cells);

}  // namespace pagewright::tables

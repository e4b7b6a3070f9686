#pragma once
// The text items the rectangle-table code reads around its boxes, and small measures of
// them. All bounds are inclusive and test the item's own baseline y; nothing logs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tables/detected_table.h"
#include "tables/item_pair.h"
#include "tables/rect_boxes.h"
#include "types/records.h"

namespace pagewright::tables {

// Copies of the items that can carry text (every kind but image placeholders), in order.
std::vector<TextItem> non_image_items(std::span<const TextItem> items);

// Items of `page` with y0 - 5 <= y <= y1 + 5 and x0 - 5 <= x <= x1 + 5.
std::vector<const TextItem*> items_near_box(std::span<const TextItem> items, uint32_t page, float x0, float x1,
                                            float y0, float y1);
// Items of `page` with y0 - 2 <= y <= y1 + 2, x >= x0 - 5 and x + width <= x1 + 5.
std::vector<ItemPair> item_pairs_in_box(std::span<const TextItem> items, uint32_t page, float x0, float x1, float y0,
                                        float y1);
// Items of `page` whose baseline lies within 2 of the box's height and whose centre x
// lies across its width.
std::vector<ItemPair> item_pairs_centred_in_rect(std::span<const TextItem> items, uint32_t page,
                                                 const BoundingBox& rect);
// Items of `page` whose centre x and baseline lie inside the box.
std::vector<const TextItem*> items_in_box(std::span<const TextItem> items, uint32_t page, const BoundingBox& box);

// Each pair's text trimmed, empty ones left out.
std::vector<std::string_view> non_blank_texts(std::span<const ItemPair> pairs);
// The greatest right edge x + width; a NaN never replaces the running maximum.
std::optional<float> rightmost_item_edge(std::span<const ItemPair> pairs);
// The smallest x; a NaN never replaces the running minimum.
std::optional<float> leftmost_item_x(std::span<const ItemPair> pairs);

// The characters (not bytes) of every row's first cell; every row holds a cell.
size_t first_column_char_total(const CellRows& rows);

// Column edges around text columns: the leftmost item x - 5, the midpoints of
// neighbouring column positions, the rightmost item edge + 5.
std::vector<float> text_column_edges(std::span<const ItemPair> region, std::span<const float> column_positions);

}  // namespace pagewright::tables

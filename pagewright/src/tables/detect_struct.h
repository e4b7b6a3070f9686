#pragma once
// Tables that a tagged PDF declares in its structure tree, rebuilt for one page by matching
// each tagged cell's marked content to the page's text items.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "structure/structure_tree.h"
#include "tables/detected_table.h"
#include "types/records.h"

namespace pagewright::tables {

// At most one table per tagged table with two rows and two columns on the page and at least
// 30 % of its cells matched; `item_indices` are positions in `items`.
std::vector<DetectedTable> detect_struct_tables(std::span<const TextItem> items,
                                                std::span<const structure::TaggedTable> tables, uint32_t page);

// One tagged cell after matching: its items top line first, left to right.
struct MatchedCell {
  std::string text;
  std::vector<size_t> item_indices;
  std::optional<float> left;  // least x of its items
  std::optional<float> top;   // greatest y of its items
};
using MatchedGrid = std::vector<std::vector<MatchedCell>>;

// Rows wider than this keep the tagged layout: aligning them would need a table of
// (cells + 1) x (columns + 1) entries per row.
inline constexpr size_t kMaxAlignedColumns = 256;

// The column of each value, order kept and total distance least; with as many values as
// positions or more, value k goes to column k and the rest get none.
std::vector<size_t> align_to_columns(std::span<const float> values, std::span<const float> positions);
// Exactly `columns` positions from the cells' left edges, then from `first_lefts`.
std::vector<float> aligned_column_positions(const MatchedGrid& grid, size_t columns,
                                            std::span<const float> first_lefts);
DetectedTable build_aligned_table(const MatchedGrid& grid, size_t columns, std::span<const float> first_lefts);
// Adds the untagged header line(s) just above the table as its first row; true when added.
bool find_header_row(DetectedTable& table, std::span<const TextItem> items);

}  // namespace pagewright::tables

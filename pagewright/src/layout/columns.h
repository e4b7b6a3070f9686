#pragma once
// Text columns of one page as horizontal ranges, left to right.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "layout/text_measure.h"
#include "types/records.h"

namespace pagewright::layout {

struct ColumnRange {
  float x_min = 0;
  float x_max = 0;
  bool operator==(const ColumnRange&) const = default;
};

// A run of histogram bins [start, end) proposed as the gap between two columns.
struct ValleyCandidate {
  size_t start = 0;
  size_t end = 0;
  bool operator==(const ValleyCandidate&) const = default;
};

// Empty when the page has no usable item; one range for a single column; otherwise two to
// four ranges that share their boundaries.
std::vector<ColumnRange> detect_columns(std::span<const TextItem> items, uint32_t page, bool valleys_only);
std::vector<ColumnRange> detect_columns(ItemRefs items, uint32_t page, bool valleys_only);

// Two stacks of column text beside a gutter that only lines with no column text beside them
// cross (a title block, a figure set across the page): the two ranges split at the gutter, or
// nothing.
std::optional<std::vector<ColumnRange>> stacked_columns(ItemRefs items, uint32_t page);
// The same test at a given gutter.
bool stacks_beside_gutter(ItemRefs items, uint32_t page, float gutter);

// A block across the page's middle (tables, a figure and their captions) over two stacks of
// column text, where the block's cells beside the gutter hide the columns from the page-wide
// test: the height between the two, and the columns under it.
struct ColumnsUnderABlock {
  float cut_y;
  std::vector<ColumnRange> columns;
};
std::optional<ColumnsUnderABlock> stacks_under_a_block(ItemRefs items, uint32_t page);

// Checks each candidate (enough items on both sides, not a column of list bullets or of list
// labels beside their entries, sides that overlap vertically) and cuts [min_x, max_x] at the
// accepted ones, at most three of them.
std::vector<ColumnRange> validate_valleys(std::span<const ValleyCandidate> candidates, ItemRefs page_items,
                                          float min_x, float bin_width, float max_x, uint32_t page,
                                          bool by_centre);

// An ordered list's label standing alone: "9.", "12)", "[12]", "[Aug20]", "(a)", "iv.".
// Not "(12)", which a formula's number reads as too.
bool is_list_label(std::string_view text);

// For each cut x (ascending): it parts a column of list labels from the entries they open,
// every label on the first line of its entry and the entries' further lines unlabelled text (a
// journal's reference list with its numbers set apart). The labels are the items between the
// cut and the one before it, the entries those up to the next cut.
std::vector<bool> cuts_parting_labels(std::span<const float> cuts, ItemRefs page_items);

// A dip in the coverage histogram much lower than the text on both sides, even though some
// text crosses it; at most one window.
std::vector<ValleyCandidate> find_relative_valleys(std::span<const uint32_t> histogram, float bin_width,
                                                   float extent, float margin);

// True when every column holds prose: enough lines, most spanning the column, few items each.
bool columns_have_prose(std::span<const ColumnRange> columns, ItemRefs items);

// One vertical cut at the widest horizontal gap between the items' extents, or nothing.
std::optional<std::vector<ColumnRange>> xy_cut_split(ItemRefs items, float min_x, float max_x, uint32_t page);

}  // namespace pagewright::layout

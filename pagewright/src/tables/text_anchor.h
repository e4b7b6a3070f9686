#pragma once
// Tables drawn with horizontal rules only, their columns anchored on the left edges of the
// header row's text.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tables/detected_table.h"
#include "tables/rule_segments.h"
#include "types/records.h"

namespace pagewright::tables {

// A table and the box of the horizontal rules it was built from (not of its text).
struct TextAnchorTable {
  DetectedTable table;
  RuleBox rules;
};

// The line reaches into the box grown by 6 to the sides and 2 above and below.
bool line_meets_box(const PdfLine& line, const RuleBox& box);

// Every band of horizontal rules of the page (stacks of one extent, cut at captions) that
// reads as a text-anchored table; the upper table first. `page_lines` are the drawn lines
// of the page alone.
std::vector<TextAnchorTable> text_anchor_rule_tables(std::span<const TextItem> items,
                                                     std::span<const RuleSegment> horizontal,
                                                     std::span<const RuleSegment> vertical,
                                                     std::span<const PdfLine* const> page_lines, uint32_t page);

// One band's rules (top first, at least two) and its text rows (at least two; the first is
// the header) as a table: columns at the header's anchors, or the heading-over-identifiers
// box of a single anchor.
std::optional<DetectedTable> table_from_anchor_band(std::span<const RuleSegment> rules, std::span<const BandRow> rows,
                                                    uint32_t page);

// Cells of at least three words with letters and at least 12 characters.
size_t count_prose_cells(std::span<const std::string> cells);
// Cells of more than 100 characters.
size_t count_long_cells(std::span<const std::string> cells);
// Some cell of more than 240 characters.
bool has_overlong_cell(std::span<const std::string> cells);

}  // namespace pagewright::tables

#pragma once
// Document-wide measures of the lines before they are written: how common each size is, the
// sizes that stand for heading levels, the gap that starts a new paragraph, and the tests
// for contents headings and contents entries.

#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "markdown/font_stats.h"

namespace pagewright::markdown {

// Letters set at the size (within 0.5), two at least: a large operator of a formula ("∏",
// drawn as a "Q") or a figure's panel letter sets no heading size and is no title.
bool words_at_size(const TextLine& line, float size);
// One count per line, by its first item's size.
FontStats compute_line_font_stats(std::span<const TextLine> lines);
// 1 minus the share of counted lines of that size (within 2 per cent); 0 when nothing was counted.
float size_rarity(float size, const FontStats& stats);
// At most four sizes, largest first, at least 0.5 apart: entry k stands for level k + 1.
std::vector<float> collect_heading_sizes(std::span<const TextLine> lines, float body_size);
// The level of the first heading size within 0.5 of `size`.
std::optional<int> heading_size_level(float size, std::span<const float> heading_sizes);
// The level a line of `size` takes by its size alone, the one rule of every heading test: from
// 1.2 times the body size up, the heading size it matches, else one level per step of its ratio
// (no heading sizes) or the level below the third (1.5 times and more); a bold line (`bold` is
// asked only then) from 1.05 times up takes a heading size it matches. Nothing otherwise, and
// nothing for a size that is no number.
std::optional<int> size_heading_level(float size, float body_size, std::span<const float> heading_sizes,
                                      const std::function<bool()>& bold);
// The vertical step between two lines of a page above which a new paragraph starts.
float paragraph_gap_threshold(std::span<const TextLine> lines, float body_size);
// "Contents" or "Table of Contents", in any case, with or without a colon.
bool is_contents_heading(std::string_view text);
// A contents entry: a dot leader of three or more dots, then a page number of 1 to 4 digits.
bool ends_with_leader_page_number(std::string_view text);

}  // namespace pagewright::markdown

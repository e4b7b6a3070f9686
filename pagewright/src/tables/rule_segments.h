#pragma once
// Drawn lines as axis-aligned rules, and the edge and band operations every ruled
// detector shares. Nothing here keeps state, logs or fails; sorts are stable, under
// the IEEE total order, on copies of the inputs.

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "types/records.h"

namespace pagewright::tables {

// A horizontal rule has `position` y and runs from x `start` to `end`; a vertical one
// has `position` x and runs along y. start <= end; the length is end - start.
struct RuleSegment {
  float position = 0;
  float start = 0;
  float end = 0;
  bool operator==(const RuleSegment&) const = default;
};

struct ClassifiedRules {
  std::vector<RuleSegment> horizontal;
  std::vector<RuleSegment> vertical;
};

// Which lines count as rules: at least `min_length` long, and within `max_slope` (run over
// rise, or rise over run) of an axis.
struct RuleLimits {
  float min_length = 20.0f;
  float max_slope = 0.0349208f;  // tan 2°
};

// Lines shorter than 20 or slanted more than 2 degrees (or beyond the given limits) are
// dropped; no merging.
ClassifiedRules classify_rule_segments(std::span<const PdfLine* const> lines, RuleLimits limits = {});

// The column rules of boxed grids ruled cell by cell, whose column rules come one piece per
// row, each shorter than a rule. For each stack of horizontal rules of one extent (`logical`,
// collinear pieces joined), the vertical `pieces` that run from each of its rules to the next
// at one x make one rule down the stack (the gap inside a double rule needs no piece); a
// stack's columns count when they stand at both its ends. Open-sided tables, and pieces that
// stop between rules, keep their reading.
std::vector<RuleSegment> boxed_grid_columns(std::span<const RuleSegment> pieces, std::span<const RuleSegment> logical);

// Ascending distinct positions: a value is kept unless it lies within `tolerance` of the
// last kept one, so each run is represented by its smallest member.
std::vector<float> snap_positions(std::span<const float> values, float tolerance);

// Collinear pieces (positions within 2, gaps up to 6) joined into logical rules at their
// band's mean position; topmost (largest position) first.
std::vector<RuleSegment> merge_collinear_rules(std::span<const RuleSegment> rules);

// Rules whose start and end lie within 8 of a group's first rule share that group;
// groups of two or more are sorted by position, largest first.
std::vector<std::vector<RuleSegment>> group_rules_by_extent(std::span<const RuleSegment> rules);

// At least five rules at one pitch (deviation under 2 % of the mean gap).
bool is_evenly_spaced(std::span<const RuleSegment> rules);

// The box of horizontal rules: x from their starts and ends, y from their positions. An
// empty list gives infinite bounds the wrong way round, so that nothing lies inside.
struct RuleBox {
  float x_min = 0;
  float x_max = 0;
  float y_min = 0;
  float y_max = 0;
};
RuleBox rule_box(std::span<const RuleSegment> rules);

enum class LengthBound { Exclusive, Inclusive };
// Rules whose length exceeds (or, inclusive, reaches) fraction x reference.
size_t count_long_segments(std::span<const RuleSegment> rules, float reference, float fraction, LengthBound bound);

// A text row between horizontal rules: `y` of the item that opened it, and the members
// with their positions in the caller's item list, left to right.
struct BandRow {
  float y = 0;
  std::vector<std::pair<size_t, const TextItem*>> members;
};

// The non-blank, non-image items of the page inside the band the rules cover (2 units
// above and below, 6 to the sides), cut into rows within 2.5 of each row's first item.
std::vector<BandRow> text_rows_in_band(std::span<const TextItem> items, std::span<const RuleSegment> rules,
                                       uint32_t page);
std::vector<float> band_row_ys(std::span<const BandRow> rows);

}  // namespace pagewright::tables

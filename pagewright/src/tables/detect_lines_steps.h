#pragma once
// The hypotheses of the ruled-line detector and how they compete: the legacy grid over all
// rules of a page, grids of rule stacks, anchor-column tables between horizontal rules, the
// cut of a stack at a caption, and the selection that keeps no item in two tables.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "tables/detected_table.h"
#include "tables/rule_segments.h"
#include "types/records.h"

namespace pagewright::tables {

// ---- scoring and selection ----

// Filled cells, rows and columns and consumed items, less a penalty per empty cell;
// never below 0, and 0 when rows are longer than the first row.
uint64_t table_score(const DetectedTable& table);
// Best score first, then most items; a table sharing an item with a better one goes.
// The survivors come topmost first.
std::vector<DetectedTable> select_hypotheses(std::vector<DetectedTable> tables);
// The last step of every detector run: the legacy grid (zero or one table) against the
// alternatives.
std::vector<DetectedTable> combine_hypotheses(std::vector<DetectedTable> legacy,
                                              std::vector<DetectedTable> alternatives, uint32_t page);
// The primary tables and those others that share no item with them, topmost first.
std::vector<DetectedTable> merge_without_overlap(std::vector<DetectedTable> primary, std::vector<DetectedTable> other);
// Drops the tables of `tables` that share an item with a table of `reference`.
void drop_overlapping(std::vector<DetectedTable>& tables, std::span<const DetectedTable> reference);
bool overlaps_any(const DetectedTable& table, std::span<const DetectedTable> tables);

// ---- legacy grid ----

// One grid spanned by every horizontal rule of the page and by its vertical rules (or, with
// fewer than two, by columns where the horizontal rules end); page frames, ruled paper and
// sparse grids are rejected. Ends with combine_hypotheses.
std::vector<DetectedTable> legacy_grid_step(std::span<const TextItem> items, std::span<const RuleSegment> horizontal,
                                            std::span<const RuleSegment> vertical, size_t total_lines_on_page,
                                            uint32_t page, std::vector<DetectedTable> alternatives);
// x positions where the ends of at least half of the rule rows meet, ascending.
std::vector<float> columns_from_rule_ends(std::span<const RuleSegment> horizontal);

// ---- anchor-column tables ----

// A numeric table between horizontal rules crossed by at most one vertical position,
// its columns at the text clusters of its widest row.
std::optional<DetectedTable> anchor_column_table(std::span<const TextItem> items,
                                                 std::span<const RuleSegment> horizontal,
                                                 std::span<const RuleSegment> vertical, uint32_t page);
// Where the gap-separated clusters of a row start, ascending.
std::vector<float> row_anchors(const BandRow& row);
std::vector<float> widest_row_anchors(std::span<const BandRow> rows);
// The closest anchor; of equally close ones the leftmost.
size_t nearest_anchor(float x, std::span<const float> anchors);
size_t rows_hitting_anchors(std::span<const BandRow> rows, std::span<const float> anchors, size_t k);
std::vector<float> vertical_positions_in_band(std::span<const RuleSegment> vertical, float x_min, float x_max,
                                              float bottom, float top);

// ---- captions ----

// The number of a caption such as «Table 3:», «TABLE (4)» or «Table A1»; none for a text
// that is no table caption («Tables 2», «Table IV», «Table 1.2», a number past u32).
std::optional<uint32_t> table_caption_number(std::string_view text);
// «Table 3:», «Table 6.4», «Table A1», «Figure 4:», «Fig. 2»: the caption of a float, which
// parts two tables drawn one above the other.
bool is_float_caption(std::string_view text);
// What the gaps between rules are tested against: a page's caption lines and its other text,
// each sorted by y once for all the stacks of the page.
class GapText {
 public:
  GapText(std::span<const TextItem> items, uint32_t page);
  // A caption strictly between lo and hi.
  bool has_caption(float lo, float hi) const;
  // The baselines strictly between lo and hi of the text reaching into [left, right].
  void baselines(float lo, float hi, float left, float right, std::vector<float>& out) const;
  // Some text strictly between lo and hi runs across one of the inner x edges (ascending).
  bool crosses_edges(float lo, float hi, std::span<const float> edges) const;

 private:
  struct Mark {
    float y;
    float left;
    float right;
  };
  std::vector<float> captions_;
  std::vector<Mark> marks_;
};

// A stack of rules (top first) cut where a caption or a tall, mostly empty inner gap lies
// between two rules, or where no vertical rule crosses a gap that has ruled grids on both
// sides unlike each other or text running across their column edges; the pieces in order,
// together the whole stack.
std::vector<std::vector<RuleSegment>> split_rules_at_captions(std::span<const RuleSegment> rules,
                                                              std::span<const TextItem> items, uint32_t page);
std::vector<std::vector<RuleSegment>> split_rules_at_captions(std::span<const RuleSegment> rules, const GapText& text,
                                                              std::span<const RuleSegment> vertical = {});

// ---- grids of rule stacks ----

struct SegmentGridContext {
  std::span<const TextItem> items;
  // Every logical horizontal rule of the page.
  std::span<const RuleSegment> logical;
  std::span<const RuleSegment> vertical;
  uint32_t page = 0;
};

// Rows from the group's rules, columns from the vertical rules crossing it, a header row
// from the text just above the top rule.
std::optional<DetectedTable> grid_from_segments(const SegmentGridContext& context, std::span<const RuleSegment> group);

// The grids of every stack of the logical rules (rules of one extent, cut at captions), in
// stack order and, within a stack, top piece first.
std::vector<DetectedTable> grids_from_stacks(const SegmentGridContext& context, const GapText& text);

}  // namespace pagewright::tables

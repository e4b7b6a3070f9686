#pragma once
// The preparation and recovery steps of the whitespace-aligned detector: struck-through
// zones, work items, raised fragments, aligned regions and the label column.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

#include "tables/detected_table.h"
#include "tables/item_pair.h"
#include "types/records.h"

namespace pagewright::tables {

// --- Struck-through zones -------------------------------------------------------------

struct XRange {
  float x0 = 0;
  float x1 = 0;
  bool operator==(const XRange&) const = default;
};

// A page area covered by struck-through text, with its (widened) horizontal extents.
struct StruckZone {
  std::vector<XRange> intervals;
  float y_min = 0;
  float y_max = 0;
  bool wide = false;
};

struct StruckZones {
  std::vector<StruckZone> zones;  // ascending y, not overlapping
  // One list per zone: columns of non-struck text that hold underlined text.
  std::vector<std::vector<XRange>> underline_columns;
};

StruckZones find_struck_zones(std::span<const TextItem> items, float text_width);
// Struck text never takes part; other text in a zone only inside an underline column.
bool zone_allows(const TextItem& item, const StruckZones& zones);
// Underlined items inside an underline column of their zone.
std::unordered_set<size_t> protected_items(std::span<const TextItem> items, const StruckZones& zones);

// --- Work items ---------------------------------------------------------------------

struct MergedItems {
  std::vector<TextItem> items;
  std::vector<std::vector<size_t>> source_indices;
};

// Adjacent fragments of one text row joined when size, style and spacing agree.
MergedItems merge_row_fragments(std::span<const TextItem> items, const std::unordered_set<size_t>& protected_set);
// A very wide item of numeric tokens cut into one item per token; nothing when it stays whole.
std::optional<std::vector<TextItem>> split_numeric_run(const TextItem& item);

// A line typed as a rule: ten or more dashes, underscores or equals signs and nothing else.
bool is_typed_rule(std::string_view text);
// A typewriter line whose columns were set with runs of spaces (two or more), cut at them;
// each piece placed by its characters' advance. None for a line without such a run.
std::optional<std::vector<TextItem>> split_at_spaced_columns(const TextItem& item);

struct WorkItems {
  std::vector<TextItem> items;
  std::vector<size_t> merged_index;
  std::vector<bool> eligible;
  MergedItems merged;
};

// Merges, splits and marks the items that struck-through zones refuse.
WorkItems build_work_items(std::span<const TextItem> items, const StruckZones& zones);

// --- Raised fragments ---------------------------------------------------------------

// The items of 7.2 points or more, by y, for the raised-fragment test.
class LargeTextIndex {
 public:
  explicit LargeTextIndex(std::span<const TextItem> work_items);
  // Small text beside clearly larger text (of at least `min_size`), shifted off its baseline.
  bool is_raised_fragment(const TextItem& item, float min_size) const;

 private:
  std::vector<std::pair<float, const TextItem*>> entries_;
  float reach_ = 0;
};

// --- Aligned regions ----------------------------------------------------------------

struct AlignedRow {
  float y = 0;
  std::vector<float> starts;  // ascending, at least two
  // The right edge of each cluster whose items are all figures (-inf for a cluster of words),
  // one per start; empty when unknown. Figures are set flush right, words flush left.
  std::vector<float> ends;
};

struct YRange {
  float y0 = 0;
  float y1 = 0;
  bool operator==(const YRange&) const = default;
};

// Runs of at least three nearby rows of body text whose x clusters start at the same places.
std::vector<YRange> find_aligned_regions(std::span<const ItemPair> candidates);
float alignment_score(std::span<const AlignedRow> rows);

// --- Label column -------------------------------------------------------------------

// Cells of which at least 60 % of the characters are digits or figure signs.
size_t count_numeric_cells(const CellRows& cells);
// Adds the small-font labels left of a narrow numeric table as its first column.
void recover_label_column(DetectedTable& table, YRange band, std::span<const ItemPair> candidates,
                          const std::unordered_set<size_t>& consumed);

// --- Tables side by side --------------------------------------------------------------

// The column that starts a second table set beside the first: it repeats the first column's
// labels over rows of figures, past a gutter no narrower than the other columns' whitespace.
// `members` are the table's items.
std::optional<size_t> side_by_side_column(const DetectedTable& table, std::span<const ItemPair> members);
// The table, or the two tables it joins side by side, each found again from its own items among
// `candidates`; the joined table stays whole when either side is no table.
std::vector<DetectedTable> split_side_by_side(DetectedTable table, std::span<const ItemPair> candidates,
                                              bool body_font, const std::function<bool(size_t)>& is_excluded);

}  // namespace pagewright::tables

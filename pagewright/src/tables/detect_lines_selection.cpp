/*
 * Scores table hypotheses and picks a set of them in which no text item sits in two tables.
 * table_score weighs filled cells, text rows, content columns and consumed items against empty
 * cells, and select_hypotheses ranks by that score, then by item count, keeping greedily each
 * table whose items no kept table has taken. combine_hypotheses pools the legacy and alternative
 * lists into that selection, while merge_without_overlap appends to a primary list only those
 * tables that share no item with it. Every list handed back is sorted topmost first.
 */
#include <algorithm>
#include <unordered_set>

#include "tables/detect_lines_steps.h"
#include "tables/grid_counts.h"
#include "tables/table_log.h"
#include "types/numeric.h"

namespace pagewright::tables {

namespace {

// A table without rows ranks as if its top were at 0.
float top_position(const DetectedTable& table) {
  return table.row_positions.empty() ? 0.0f : table.row_positions.front();
}

// Larger y comes first; the stable sort keeps input order among tables with equal tops.
void sort_topmost_first(std::vector<DetectedTable>& tables) {
  std::stable_sort(tables.begin(), tables.end(), [](const DetectedTable& a, const DetectedTable& b) {
    return total_greater(top_position(a), top_position(b));
  });
}

bool shares_item(const DetectedTable& a, const DetectedTable& b) {
  const auto& x = a.item_indices;
  const auto& y = b.item_indices;
  // The builders list their items ascending; a walk in step then answers in linear time.
  if (std::is_sorted(x.begin(), x.end()) && std::is_sorted(y.begin(), y.end())) {
    size_t i = 0, j = 0;
    while (i < x.size() && j < y.size()) {
      if (x[i] == y[j]) return true;
      // Both lists ascend, so the side with the smaller index is the only one that can still hold
      // a match for it.
      if (x[i] < y[j]) {
        ++i;
      } else {
        ++j;
      }
    }
    return false;
  }
  // Fallback when either list is unsorted: hash one list and probe it with the other.
  std::unordered_set<size_t> in_b(y.begin(), y.end());
  return std::any_of(x.begin(), x.end(), [&](size_t i) { return in_b.contains(i); });
}

}  // namespace

uint64_t table_score(const DetectedTable& table) {
  const CellRows& cells = table.cells;
  // Sizes of lists in memory fit comfortably in 63 bits.
  const auto rows = static_cast<int64_t>(cells.size());
  const auto cols = static_cast<int64_t>(cells.empty() ? 0 : cells.front().size());
  const auto filled = static_cast<int64_t>(count_text_cells(cells));
  const auto text_rows = static_cast<int64_t>(count_text_rows(cells));
  const auto columns = static_cast<int64_t>(count_content_columns(cells, 0, static_cast<size_t>(cols)));
  const auto items = static_cast<int64_t>(table.item_indices.size());
  // Rows longer than the first one fill more cells than the grid has: no score.
  if (filled > rows * cols) return 0;
  // A full 3×3 grid of 9 items: 25·9 + 20·3 + 60·3 + 100·9 − 0 = 1365; empty cells cost 4 each.
  int64_t score = 25 * filled + 20 * text_rows + 60 * columns + 100 * items - 4 * (rows * cols - filled);
  return score > 0 ? static_cast<uint64_t>(score) : 0;
}

std::vector<DetectedTable> select_hypotheses(std::vector<DetectedTable> tables) {
  struct Ranked {
    uint64_t score;
    size_t position;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(tables.size());
  // Recording the original position lets a full tie leave the earlier table first under the stable
  // sort.
  for (size_t i = 0; i < tables.size(); ++i) ranked.push_back({table_score(tables[i]), i});
  std::stable_sort(ranked.begin(), ranked.end(), [&](const Ranked& a, const Ranked& b) {
    if (a.score != b.score) return a.score > b.score;
    return tables[a.position].item_indices.size() > tables[b.position].item_indices.size();
  });
  std::unordered_set<size_t> used;
  std::vector<DetectedTable> kept;
  // A table with no items never clashes, so it is always kept and claims nothing.
  for (const Ranked& r : ranked) {
    DetectedTable& table = tables[r.position];
    bool clash =
        std::any_of(table.item_indices.begin(), table.item_indices.end(), [&](size_t i) { return used.contains(i); });
    if (clash) continue;
    used.insert(table.item_indices.begin(), table.item_indices.end());
    kept.push_back(std::move(table));
  }
  sort_topmost_first(kept);
  return kept;
}

std::vector<DetectedTable> combine_hypotheses(std::vector<DetectedTable> legacy,
                                              std::vector<DetectedTable> alternatives, uint32_t page) {
  // With no alternatives the legacy list returns untouched, overlaps included, and nothing is
  // logged.
  if (alternatives.empty()) return legacy;
  if (legacy.empty()) {
    auto out = select_hypotheses(std::move(alternatives));
    table_debug(kLinesTarget, "detect_lines p{}: accepted {} alternative table(s) (no legacy candidate)", page,
                out.size());
    return out;
  }
  // Counted before the move, since moving empties alternatives.
  size_t compared = legacy.size() + alternatives.size();
  legacy.insert(legacy.end(), std::make_move_iterator(alternatives.begin()),
                std::make_move_iterator(alternatives.end()));
  auto out = select_hypotheses(std::move(legacy));
  table_debug(kLinesTarget, "detect_lines p{}: selected {} table(s) from {} legacy and alternative hypotheses", page,
              out.size(), compared);
  return out;
}

std::vector<DetectedTable> merge_without_overlap(std::vector<DetectedTable> primary, std::vector<DetectedTable> other) {
  std::unordered_set<size_t> taken;
  for (const auto& table : primary) taken.insert(table.item_indices.begin(), table.item_indices.end());
  // Each table is tested against the primary items only; taken never grows here, so two appended
  // tables may share items with each other.
  for (auto& table : other) {
    bool clash =
        std::any_of(table.item_indices.begin(), table.item_indices.end(), [&](size_t i) { return taken.contains(i); });
    if (!clash) primary.push_back(std::move(table));
  }
  sort_topmost_first(primary);
  return primary;
}

void drop_overlapping(std::vector<DetectedTable>& tables, std::span<const DetectedTable> reference) {
  std::erase_if(tables, [&](const DetectedTable& t) { return overlaps_any(t, reference); });
}

bool overlaps_any(const DetectedTable& table, std::span<const DetectedTable> tables) {
  return std::any_of(tables.begin(), tables.end(), [&](const DetectedTable& t) { return shares_item(table, t); });
}

}  // namespace pagewright::tables

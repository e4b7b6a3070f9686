/*
 * Decides whether a table found over a page split into column regions runs across the gutter. Each
 * table item is matched to its nearest row baseline, and the leftmost item of every region in each
 * row is kept. The code then counts the rows that hold two or more regions, and among them the
 * rows whose later regions each open with a figure.
 */
#include "markdown/tables_across.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "tables/content_tests.h"
#include "types/numeric.h"

namespace pagewright::markdown {

bool runs_across_regions(const tables::DetectedTable& table, std::span<const TextItem> items,
                         std::span<const size_t> region_of) {
  const size_t rows = table.row_positions.size();
  // A table with fewer than three rows can never pass the final `shared >= 3` test.
  if (rows < 3) return false;
  // Row baselines ascending with their row, so each item finds its row by bisection.
  std::vector<std::pair<float, size_t>> baselines;
  baselines.reserve(rows);
  for (size_t r = 0; r < rows; ++r) baselines.emplace_back(table.row_positions[r], r);
  std::sort(baselines.begin(), baselines.end(),
            [](const auto& a, const auto& b) { return total_less(a.first, b.first); });
  auto row_of = [&](float y) {
    auto it = std::lower_bound(baselines.begin(), baselines.end(), y,
                               [](const auto& b, float v) { return total_less(b.first, v); });
    // For a y past the last baseline, the last row is taken. The earlier baseline wins only when
    // strictly closer, so a tie goes to the larger one. With baselines 100 and 112, y 105 is 5
    // from 100 and 7 from 112, giving row 100.
    if (it == baselines.end()) return std::prev(it)->second;
    if (it != baselines.begin() && std::fabs(std::prev(it)->first - y) < std::fabs(it->first - y))
      return std::prev(it)->second;
    return it->second;
  };
  // Per row, each region's leftmost item.
  std::vector<std::map<size_t, const TextItem*>> starts(rows);
  for (size_t k : table.item_indices) {
    // Indices outside either list, and items of no region, are skipped rather than counted.
    if (k >= items.size() || k >= region_of.size() || region_of[k] == kNoRegion) continue;
    const TextItem& item = items[k];
    // The first look at a region in a row creates a null entry, which the test below then fills.
    const TextItem*& first = starts[row_of(item.y)][region_of[k]];
    if (first == nullptr || total_less(item.x, first->x)) first = &item;
  }
  size_t shared = 0, figures_on = 0;
  for (const auto& regions : starts) {
    if (regions.size() < 2) continue;
    ++shared;
    std::vector<const TextItem*> firsts;
    // std::map orders by region number, not by position, so the starts are sorted by x before the
    // first is set aside.
    for (const auto& entry : regions) firsts.push_back(entry.second);
    std::sort(firsts.begin(), firsts.end(),
              [](const TextItem* a, const TextItem* b) { return total_less(a->x, b->x); });
    if (std::all_of(firsts.begin() + 1, firsts.end(),
                    [](const TextItem* i) { return tables::is_figure_cell(i->text); }))
      ++figures_on;
  }
  // Example: 10 rows, 6 shared, 4 with figures gives 6 >= 3, 12 >= 10, 8 > 6, so true. With 3
  // figures, 6 > 6 fails.
  return shared >= 3 && 2 * shared >= rows && 2 * figures_on > shared;
}

}  // namespace pagewright::markdown

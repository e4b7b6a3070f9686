/*
 * Finds rule-less tables on one page in two passes over work items built from the page's
 * finite-position items. The first pass works on bands of small type; the second on aligned
 * regions of body-size type that the first pass did not consume. Both passes share a PageState
 * holding the work items, their y order, two raised-fragment flag vectors and the consumed set, so
 * the small-font pass must run first. Each candidate group goes through detect_table_in_region and
 * split_side_by_side. Each table's work-item indices are then mapped through merged items back to
 * the caller's positions, together with typed rules lying inside the table.
 */
#include "tables/detect_heuristic.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <unordered_set>

#include "tables/cell_text.h"
#include "tables/grid.h"
#include "tables/heuristic_steps.h"
#include "tables/position_index.h"
#include "tables/stacked_tables.h"
#include "tables/table_log.h"
#include "types/numeric.h"

namespace pagewright::tables {

namespace {

// The fewest items a pass, or a group within it, needs before a table is tried.
constexpr size_t kMinItems = 6;
// Small-font y values closer than this chain into one band.
constexpr float kBandChain = 30.0f;
// A band needs at least this many y values.
constexpr size_t kMinBandValues = 4;

// Everything the two passes share about one page.
struct PageState {
  WorkItems work;
  YOrder by_y;
  // Items that is_raised_fragment reports with a zero threshold; the small-font pass keeps them
  // out of band positions and column finding.
  std::vector<bool> raised_any;
  // Same test with 1.15 times body size; the body-font pass keeps these out of region and column
  // finding.
  std::vector<bool> raised_heading;
  // Work-item indices taken by small-font tables; the body-font pass skips them.
  std::unordered_set<size_t> consumed;
};

// The pairs of `members` (flags by work item) whose y lies in [y0, y1], in work-item order.
std::vector<ItemPair> pairs_in(const PageState& page, const std::vector<bool>& members, YRange range) {
  std::vector<ItemPair> out;
  for (size_t j : page.by_y.in_range(range.y0, range.y1)) {
    if (members[j]) out.emplace_back(j, &page.work.items[j]);
  }
  return out;
}

std::vector<YRange> small_font_bands(const PageState& page, const std::vector<ItemPair>& small) {
  std::vector<float> values;
  for (const auto& [j, item] : small) {
    // Raised fragments give no band positions, though they can still fall inside a band and be
    // gathered with it.
    if (!page.raised_any[j]) values.push_back(item->y);
  }
  std::stable_sort(values.begin(), values.end(), total_less);
  std::vector<YRange> bands;
  size_t start = 0;
  // `i` runs up to values.size() so the last run is closed too. Runs of four or more become bands
  // padded by 5; e.g. y 100,110,120,130,200 gives one band 95..135 and drops 200.
  for (size_t i = 1; i <= values.size(); ++i) {
    if (i < values.size() && values[i] - values[i - 1] <= kBandChain) continue;
    if (i - start >= kMinBandValues) bands.push_back({values[start] - 5.0f, values[i - 1] + 5.0f});
    start = i;
  }
  return bands;
}

// The small pieces of inline formulas (a fraction's numerator over the line, its denominator
// under it) line up like rows of small type; the running text of the body passes between
// them, across the grid's edge. A table of small type has no body text between its rows.
bool interleaves_running_text(const DetectedTable& table, const PageState& page, float body_size) {
  // With fewer than two rows or no items, there is nothing for body text to lie between.
  if (table.row_positions.size() < 2 || table.item_indices.empty()) return false;
  const auto& items = page.work.items;
  float left = std::numeric_limits<float>::infinity(), right = -std::numeric_limits<float>::infinity();
  for (size_t j : table.item_indices) {
    left = std::fmin(left, items[j].x);
    // The table's horizontal extent, with negative widths counted as zero.
    right = std::fmax(right, items[j].x + std::fmax(items[j].width, 0.0f));
  }
  const auto [low, high] = std::minmax_element(table.row_positions.begin(), table.row_positions.end(), total_less);
  // The body-size runs between the rows, line by line (a justified line may be set word by
  // word).
  struct BodyLine {
    float y, x0, x1;
    size_t words;
  };
  std::vector<BodyLine> body_lines;
  for (size_t j : page.by_y.in_range(*low, *high, true)) {
    const TextItem& item = items[j];
    // Items at or above the highest row and items under 0.9 of body size are not body text.
    if (!(item.y < *high) || !(item.font_size > 0.9f * body_size)) continue;
    size_t words = 0;
    for_each_ascii_word(item.text, [&](std::string_view) { ++words; });
    const float end = item.x + std::fmax(item.width, 0.0f);
    // Items within 1 of a line's y merge into it, widening its span and adding words, so a line
    // set word by word counts once.
    auto same = std::find_if(body_lines.begin(), body_lines.end(),
                             [&](const BodyLine& l) { return std::fabs(l.y - item.y) < 1.0f; });
    if (same == body_lines.end()) {
      body_lines.push_back({item.y, item.x, end, words});
    } else {
      same->x0 = std::fmin(same->x0, item.x);
      same->x1 = std::fmax(same->x1, end);
      same->words += words;
    }
  }
  return std::any_of(body_lines.begin(), body_lines.end(), [&](const BodyLine& l) {
    const bool overlaps = l.x0 < right && l.x1 > left;
    // Rejects the table when a line overlaps it, reaches more than one body size past either edge,
    // and has three words; e.g. with table 200..400 and body 10, a 12-word line at 150..420
    // qualifies (150 < 190).
    const bool crosses_edge = l.x0 < left - body_size || l.x1 > right + body_size;
    return overlaps && crosses_edge && l.words >= 3;
  });
}

void small_font_pass(PageState& page, float body_size, std::vector<DetectedTable>& results) {
  const auto& items = page.work.items;
  std::vector<bool> in_small(items.size(), false);
  std::vector<ItemPair> small;
  for (size_t j = 0; j < items.size(); ++j) {
    float size = items[j].font_size;
    // Small type is eligible and from 6 up to 0.9 times body size; e.g. body 10 allows 6..9.
    if (page.work.eligible[j] && size >= 6.0f && size <= 0.9f * body_size) {
      in_small[j] = true;
      small.emplace_back(j, &items[j]);
    }
  }
  if (small.size() < kMinItems) return;
  auto raised = [&](size_t j) { return static_cast<bool>(page.raised_any[j]); };
  for (YRange band : small_font_bands(page, small)) {
    for (const std::vector<ItemPair>& pairs : split_stacked_tables(pairs_in(page, in_small, band))) {
      if (pairs.size() < kMinItems) continue;
      auto table = detect_table_in_region(pairs, false, raised);
      if (!table) continue;
      if (interleaves_running_text(*table, page, body_size)) {
        table_debug(kHeuristicTarget, "  small-font table rejected: running text between its rows");
        continue;
      }
      // Header and label recovery come after the running-text check and before the side-by-side
      // split.
      recover_header_row(*table, items, page.by_y, 0.9f * body_size);
      recover_label_column(*table, band, small, page.consumed);
      for (DetectedTable& part : split_side_by_side(std::move(*table), small, false, raised)) {
        // Parts hold work-item indices here; recording them keeps the body-font pass off these
        // items.
        page.consumed.insert(part.item_indices.begin(), part.item_indices.end());
        results.push_back(std::move(part));
      }
    }
  }
}

void body_font_pass(PageState& page, float body_size, std::vector<DetectedTable>& results) {
  const auto& items = page.work.items;
  float low = 0.85f * body_size;
  // Body type lies within 0.85..1.05 times body size and is at least 6; e.g. body 10 gives
  // 8.5..10.5.
  float high = 1.05f * body_size;
  std::vector<bool> in_body(items.size(), false);
  std::vector<ItemPair> body;
  std::vector<ItemPair> unraised;
  for (size_t j = 0; j < items.size(); ++j) {
    float size = items[j].font_size;
    if (page.consumed.contains(j) || !page.work.eligible[j] || !(size >= low && size <= high && size >= 6.0f)) continue;
    in_body[j] = true;
    body.emplace_back(j, &items[j]);
    // Only `unraised` decides the regions; each region's items are then drawn from `body`, raised
    // headings included.
    if (!page.raised_heading[j]) unraised.emplace_back(j, &items[j]);
  }
  table_debug(kHeuristicTarget, "body-font pass: {} candidates (base={:.1f}, range={:.1f}..{:.1f})", body.size(),
              body_size, low, high);
  if (body.size() < kMinItems) return;
  std::vector<YRange> regions = unraised.empty() ? std::vector<YRange>{} : find_aligned_regions(unraised);
  table_debug(kHeuristicTarget, "body-font: {} strict regions found", regions.size());
  auto raised = [&](size_t j) { return static_cast<bool>(page.raised_heading[j]); };
  for (YRange region : regions) {
    std::vector<ItemPair> region_pairs = pairs_in(page, in_body, region);
    table_debug(kHeuristicTarget, "  region y={:.0f}..{:.0f}: {} items of {} candidates", region.y0, region.y1,
                region_pairs.size(), body.size());
    for (const std::vector<ItemPair>& pairs : split_stacked_tables(std::move(region_pairs))) {
      if (pairs.size() < kMinItems) continue;
      if (auto table = detect_table_in_region(pairs, true, raised)) {
        for (DetectedTable& part : split_side_by_side(std::move(*table), pairs, true, raised))
          results.push_back(std::move(part));
      }
    }
  }
}

}  // namespace

std::vector<DetectedTable> find_table_regions_strict(std::span<const TextItem> items, float body_size,
                                                     bool skip_body_font_pass, float text_width) {
  // Items at a non-finite position are set aside; `original` maps back to the caller's list.
  std::vector<TextItem> finite_copy;
  std::vector<size_t> original;
  std::span<const TextItem> page_items = items;
  // Copies only when some item has a non-finite position; otherwise `original` stays empty and
  // indices already match the caller's.
  if (!std::all_of(items.begin(), items.end(), has_finite_position)) {
    for (size_t i = 0; i < items.size(); ++i) {
      if (!has_finite_position(items[i])) continue;
      finite_copy.push_back(items[i]);
      original.push_back(i);
    }
    page_items = finite_copy;
  }
  if (page_items.size() < kMinItems) return {};

  PageState page;
  // A text_width below 1 is passed as 1.
  StruckZones zones = find_struck_zones(page_items, std::fmax(text_width, 1.0f));
  page.work = build_work_items(page_items, zones);
  page.by_y = YOrder(page.work.items);
  LargeTextIndex large(page.work.items);
  size_t count = page.work.items.size();
  page.raised_any.resize(count);
  page.raised_heading.resize(count);
  for (size_t j = 0; j < count; ++j) {
    page.raised_any[j] = large.is_raised_fragment(page.work.items[j], 0.0f);
    page.raised_heading[j] = large.is_raised_fragment(page.work.items[j], 1.15f * body_size);
  }

  std::vector<DetectedTable> results;
  small_font_pass(page, body_size, results);
  if (!skip_body_font_pass) body_font_pass(page, body_size, results);

  // The typed rules of typewriter tables are no cells, but they go with the table they part.
  std::vector<size_t> typed_rules;
  for (size_t k = 0; k < page.work.merged.items.size(); ++k) {
    if (is_typed_rule(page.work.merged.items[k].text)) typed_rules.push_back(k);
  }
  for (DetectedTable& table : results) {
    std::set<size_t> inputs;
    auto take = [&](size_t k) {
      // Each merged item expands to its source items; `original`, when filled, maps copy positions
      // back to the caller's. The set sorts and removes duplicates.
      for (size_t i : page.work.merged.source_indices[k]) inputs.insert(original.empty() ? i : original[i]);
    };
    // merged_index maps each work item to the merged item it came from.
    for (size_t j : table.item_indices) take(page.work.merged_index[j]);
    if (!table.row_positions.empty() && !table.column_positions.empty()) {
      for (size_t k : typed_rules) {
        const TextItem& rule = page.work.merged.items[k];
        // A rule is taken when its y lies strictly below the first row position and above the
        // last, and its span from x to x+width meets the span from the first to the last column
        // position.
        if (rule.y < table.row_positions.front() && rule.y > table.row_positions.back() &&
            rule.x <= table.column_positions.back() && rule.x + rule.width >= table.column_positions.front())
          take(k);
      }
    }
    // item_indices now hold ascending positions in the caller's `items`.
    table.item_indices.assign(inputs.begin(), inputs.end());
    table_debug(kHeuristicTarget, "  heuristic table: {}x{}, {} item indices", table.row_positions.size(),
                table.column_positions.size(), table.item_indices.size());
  }
  return results;
}

}  // namespace pagewright::tables

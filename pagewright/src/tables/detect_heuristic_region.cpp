/*
 * Builds a table from one region of text items. It finds columns and baseline rows and places each
 * item in its nearest cell. It then drops title rows at the top and single-cell running-text rows
 * at the ends, joins each cell's items into text, and runs a chain of content tests that reject
 * prose, code, formulas and other look-alikes. Row positions are kept in descending y, which
 * nearest_descending relies on. placed_row ties each item to its grid row, so each later trim
 * removes the right item indices.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

#include "layout/text_measure.h"
#include "tables/cell_text.h"
#include "tables/content_tests.h"
#include "tables/detect_heuristic.h"
#include "tables/grid.h"
#include "tables/grid_counts.h"
#include "tables/index_shape.h"
#include "tables/running_mean.h"
#include "tables/table_log.h"
#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::tables {

namespace {

using unicode::trim;
using CellItems = std::vector<const TextItem*>;

// An item joins its nearest row only within this many units of the row's y.
constexpr float kRowReach = 15.0f;
// Items placed between columns must lie this close to the baseline of one of the top two rows.
constexpr float kSameBaseline = 1.5f;
// A grid with more rows than this fails validation.
constexpr size_t kMaxRows = 200;

// Position of the entry of a descending list nearest to v, the first one on ties; npos when
// there is none. The distance falls up to the point where the list crosses v and rises
// after it, so the walk starts there and stops as soon as the distance grows.
size_t nearest_descending(std::span<const float> rows, float v) {
  // cross is the first entry not above v. Example: rows 100, 80, 60 and v = 85 give cross 1; the
  // upward walk takes 100 (distance 15) and the downward walk takes 80 (distance 5), stopping at
  // 60, so the result is 1. An empty list gives npos.
  size_t cross = static_cast<size_t>(std::partition_point(rows.begin(), rows.end(), [v](float r) { return r > v; }) -
                                     rows.begin());
  size_t best = static_cast<size_t>(-1);
  float best_d = std::numeric_limits<float>::infinity();
  for (size_t i = cross; i-- > 0;) {
    float d = std::fabs(v - rows[i]);
    if (!(d <= best_d)) break;
    best = i;  // equal distances further up win: they come first
    best_d = d;
  }
  for (size_t i = cross; i < rows.size(); ++i) {
    float d = std::fabs(v - rows[i]);
    if (!(d < best_d)) break;
    best = i;
    best_d = d;
  }
  return best;
}

// Only the last byte is tested, so set should hold single-byte characters.
bool ends_with_byte(const std::string& s, std::string_view set) {
  return !s.empty() && set.find(s.back()) != std::string_view::npos;
}

// «Total:», «Table 3: Sales».
bool is_label_cell(std::string_view text) {
  std::string_view t = trim(text);
  if (t.size() > 1 && t.back() == ':') return true;
  // Text holding ": " counts as a label unless it is a numeric cell.
  return t.find(": ") != std::string_view::npos && !is_numeric_cell(t);
}

size_t numeric_count(const std::vector<std::string>& row) {
  return static_cast<size_t>(
      std::count_if(row.begin(), row.end(), [](const std::string& c) { return is_numeric_cell(c); }));
}

// Rows in which an item of four words or more runs across the start of the next column that
// holds text: a line of running text, a note or a caption among the rows, not a row of cells.
std::vector<bool> running_text_rows(const std::vector<std::vector<CellItems>>& grid) {
  // lefts holds each column's leftmost item x. A column with no items stays infinite and is passed
  // over when the next column is sought.
  const size_t columns = grid.empty() ? 0 : grid.front().size();
  std::vector<float> lefts(columns, std::numeric_limits<float>::infinity());
  for (const auto& row : grid) {
    for (size_t c = 0; c < columns; ++c) {
      for (const TextItem* item : row[c]) lefts[c] = std::fmin(lefts[c], item->x);
    }
  }
  std::vector<bool> running(grid.size(), false);
  for (size_t r = 0; r < grid.size(); ++r) {
    for (size_t c = 0; c + 1 < columns && !running[r]; ++c) {
      size_t next = c + 1;
      while (next < columns && std::isinf(lefts[next])) ++next;
      if (next == columns) break;
      for (const TextItem* item : grid[r][c]) {
        // The item's right edge must pass the next column's left edge by more than its font size.
        // Example: with font size 10 and the next column at 300, an item of four words ending at
        // 312 runs across.
        if (item->x + item->width > lefts[next] + item->font_size && count_alpha_words(item->text) >= 4)
          running[r] = true;
      }
    }
  }
  return running;
}

// Headings centred over flush-right figures start far from the figures' left edges. An item left
// out that stands on the baseline of one of the top two rows, wholly between the text of the
// columns beside it, goes to the column whose text is centred nearest to it. (Body rows and the
// raised and lowered marks of a formula near them stay as they were.)
void place_between_columns(std::span<const ItemPair> items, std::span<const float> rows,
                           std::vector<std::vector<CellItems>>& grid, std::vector<size_t>& item_indices,
                           std::vector<size_t>& placed_row) {
  // spans holds each column's leftmost x and rightmost right edge, with a negative width taken as
  // zero.
  const size_t columns = grid.empty() ? 0 : grid.front().size();
  std::vector<std::pair<float, float>> spans(columns, {INFINITY, -INFINITY});
  for (const auto& row : grid) {
    for (size_t c = 0; c < columns; ++c) {
      for (const TextItem* item : row[c]) {
        spans[c] = {std::fmin(spans[c].first, item->x), std::fmax(spans[c].second, item->x + std::fmax(item->width, 0.0f))};
      }
    }
  }
  for (size_t k = 0; k < items.size(); ++k) {
    // Only items that are not yet placed are considered.
    if (placed_row[k] < rows.size()) continue;
    const TextItem* item = items[k].second;
    const size_t r = nearest_descending(rows, item->y);
    // Only the top two rows qualify, and only within kSameBaseline of the row's y.
    if (r >= std::min<size_t>(rows.size(), 2) || !(std::fabs(item->y - rows[r]) < kSameBaseline) ||
        unicode::is_blank(item->text))
      continue;
    const float left = item->x, right = item->x + std::fmax(item->width, 0.0f), middle = (left + right) * 0.5f;
    size_t best = columns;
    float best_distance = INFINITY;
    for (size_t c = 0; c < columns; ++c) {
      if (std::isinf(spans[c].first)) continue;
      const float distance = std::fabs(middle - (spans[c].first + spans[c].second) * 0.5f);
      // The column with the nearest centre is chosen; on a tie the lower index wins.
      if (distance < best_distance) best = c, best_distance = distance;
    }
    if (best == columns) continue;
    bool clear = true;
    for (size_t c = 0; c < columns && clear; ++c) {
      if (c == best || std::isinf(spans[c].first)) continue;
      // Every other filled column must lie wholly to one side: a column left of best must end at
      // or before the item's left edge, and a column right of it must start at or after its right
      // edge.
      clear = c < best ? left >= spans[c].second : right <= spans[c].first;
    }
    if (!clear) continue;
    grid[r][best].push_back(item);
    item_indices.push_back(items[k].first);
    placed_row[k] = r;
  }
}

// Counts the cells that hold at least one non-blank item.
size_t filled_cell_count(const std::vector<CellItems>& row) {
  return static_cast<size_t>(std::count_if(row.begin(), row.end(), [](const CellItems& cell) {
    return std::any_of(cell.begin(), cell.end(), [](const TextItem* item) { return !unicode::is_blank(item->text); });
  }));
}

// Whether row r of the title-row texts starts the table (true) or is a title above it.
bool starts_table(const CellRows& texts, size_t r, size_t columns) {
  // A row is data-like with more than one numeric cell, or with at least 40% of the columns
  // filled.
  float c = static_cast<float>(columns);
  auto is_data_like = [&](const std::vector<std::string>& row) {
    return numeric_count(row) > 1 || static_cast<float>(collect_non_empty(row).size()) >= 0.4f * c;
  };
  std::vector<const std::string*> non_empty = collect_non_empty(texts[r]);
  size_t k = non_empty.size();
  float fill = static_cast<float>(k) / c;
  if (k > 0) {
    size_t labels = 0;
    size_t numeric = 0;
    for (const std::string* cell : non_empty) {
      if (is_label_cell(*cell)) ++labels;
      if (is_numeric_cell(*cell)) ++numeric;
    }
    // Label cells make a title row when the row is under 30% filled or when at least half its
    // filled cells are labels.
    if (labels > 0 && (fill < 0.3f || 2 * labels >= k)) return false;
    if (k != 1) {
      if (numeric >= 2) return true;
      std::vector<std::string_view> seen;
      for (const std::string* cell : non_empty) seen.push_back(trim(*cell));
      bool repeated = false, regrouped = false;
      for (size_t i = 0; i < seen.size(); ++i) {
        for (size_t j = i + 1; j < seen.size(); ++j) {
          if (seen[i] != seen[j]) continue;
          repeated = true;
          // regrouped is set by a repeated pair i, j that are not adjacent, where the cell after i
          // differs from i and equals the cell after j. «Czech, English, Czech, English» sets it
          // through i = 0, j = 2.
          regrouped = regrouped || (i + 1 < j && j + 1 < seen.size() && seen[i + 1] != seen[i] &&
                                    seen[i + 1] == seen[j + 1]);
        }
      }
      // A repeated heading over data rows is a title («Sales | Sales» above figures); a header
      // that names a run of its columns again for a second group of them («Czech | English» …
      // «Czech | English») is not.
      if (repeated && !regrouped) {
        // When any of the next three rows is data-like, this row is a title.
        for (size_t next = r + 1; next < texts.size() && next <= r + 3; ++next) {
          if (is_data_like(texts[next])) return false;
        }
      }
    }
  }
  // A row 40% filled starts the table. A row under 30% filled, or the last row, is a title. In
  // between, the next row decides: it starts the table only if it has no label cell and is
  // data-like.
  if (fill >= 0.4f) return true;
  if (fill < 0.3f || r + 1 == texts.size()) return false;
  const auto& next = texts[r + 1];
  if (std::any_of(next.begin(), next.end(), [](const std::string& s) { return is_label_cell(s); })) return false;
  return is_data_like(next);
}

// The number of title rows at the top; none when every row would go.
size_t title_rows(const CellRows& texts, size_t columns) {
  for (size_t r = 0; r < texts.size(); ++r) {
    if (starts_table(texts, r, columns)) return r;
  }
  return 0;
}

std::vector<std::string> filled_cells(const CellRows& cells) {
  std::vector<std::string> out;
  for (const auto& row : cells) {
    for (const auto& cell : row) {
      if (!cell.empty()) out.push_back(cell);
    }
  }
  return out;
}

// The checks run in order and stop at the first failure; the number in each debug message names
// its check.
bool validate(const CellRows& cells, size_t columns, bool body_font) {
  size_t u = cells.size();
  // Off body font, one or two rows made only of one- or two-digit numbers fail.
  if (!body_font && u <= 2) {
    std::vector<std::string> filled = filled_cells(cells);
    if (!filled.empty() && is_tiny_number(filled)) {
      table_debug(kHeuristicTarget, "  validation 0 fail: tiny all-numeric fragment ({} cells)", filled.size());
      return false;
    }
  }
  // An index of at most five columns skips the first-column check and the paragraph check.
  bool index = columns <= 5 && looks_like_index(cells);
  size_t with_first = static_cast<size_t>(
      std::count_if(cells.begin(), cells.end(), [](const auto& row) { return !row.empty() && !row[0].empty(); }));
  // Example: 20 rows need 5 rows with a filled first cell.
  if (!index && with_first < u / 4) {
    table_debug(kHeuristicTarget, "  validation 1 fail: {}/{} rows have first col", with_first, u);
    return false;
  }
  size_t multi = static_cast<size_t>(std::count_if(cells.begin(), cells.end(), [](const auto& row) {
    return std::count_if(row.begin(), row.end(), [](const std::string& c) { return !c.empty(); }) > 1;
  }));
  // Half the rows (body font) or a third must have two filled cells, and never fewer than one row.
  // Example: 9 rows in body font need 4.
  size_t need = std::max<size_t>(1, body_font ? u / 2 : u / 3);
  if (multi < need) {
    table_debug(kHeuristicTarget, "  validation 2 fail: {}/{} rows multi-col (need {})", multi, u, need);
    return false;
  }
  if (u > kMaxRows) return false;
  float avg = static_cast<float>(count_text_cells(cells)) / static_cast<float>(u);
  if (avg < 1.5f) {
    table_debug(kHeuristicTarget, "  validation 4 fail: avg_cells={:.1f} < {:.1f}", avg, 1.5f);
    return false;
  }
  if (is_key_value_layout(cells)) {
    table_debug(kHeuristicTarget, "  validation 5 fail: key-value layout");
    return false;
  }
  if (!has_consistent_columns(cells)) {
    table_debug(kHeuristicTarget, "  validation 6 fail: inconsistent columns");
    return false;
  }
  if (!has_table_content(cells, body_font)) {
    table_debug(kHeuristicTarget, "  validation 7 fail: no table-like content");
    return false;
  }
  if (!index && is_paragraph_content(cells)) {
    table_debug(kHeuristicTarget, "  validation 9 fail: paragraph content");
    return false;
  }
  if (has_inline_leaders(cells)) {
    table_debug(kHeuristicTarget, "  validation 9 fail: inline-leader index");
    return false;
  }
  return true;
}

}  // namespace

std::vector<float> cluster_rows(std::span<const ItemPair> items) {
  if (items.empty()) return {};
  std::vector<float> ys;
  std::vector<float> sizes;
  ys.reserve(items.size());
  sizes.reserve(items.size());
  for (const auto& p : items) {
    ys.push_back(p.second->y);
    sizes.push_back(p.second->font_size);
  }
  std::stable_sort(ys.begin(), ys.end(), total_greater);
  std::stable_sort(sizes.begin(), sizes.end(), total_less);
  // The split is 0.8 times the median font size, and at least 4. Example: a median of 10 gives 8,
  // and the test holds once a y lies 8 or more below the running mean.
  float threshold = std::fmax(0.8f * sizes[sizes.size() / 2], 4.0f);
  return running_mean_runs(ys, [threshold](float mean, float y) { return mean - y >= threshold; });
}

std::string join_cell_text(std::span<const TextItem* const> items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    std::string_view t = trim(items[i]->text);
    if (t.empty()) continue;
    if (out.empty()) {
      out = t;
      continue;
    }
    // No space goes after an opening bracket or hyphen, or before a hyphen or closing bracket: «(»
    // followed by «12» gives «(12».
    bool direct =
        ends_with_byte(out, "-([{") || t.front() == '-' || t.front() == ')' || t.front() == ']' || t.front() == '}';
    if (!direct && i > 0) {
      const TextItem& prev = *items[i - 1];
      const TextItem& cur = *items[i];
      bool sizes_differ = cur.font_size / prev.font_size < 0.85f || prev.font_size / cur.font_size < 0.85f;
      // Neighbouring items whose sizes differ by more than 15% and whose y differ by more than 1
      // are joined without a space. Example: sizes 10 and 6 give 0.6 < 0.85.
      direct = sizes_differ && std::fabs(cur.y - prev.y) > 1.0f;
    }
    if (!direct) out += ' ';
    out += t;
  }
  return out;
}

std::vector<const std::string*> collect_non_empty(const std::vector<std::string>& cells) {
  std::vector<const std::string*> out;
  for (const auto& cell : cells) {
    if (!unicode::is_blank(cell)) out.push_back(&cell);
  }
  return out;
}

std::optional<DetectedTable> detect_table_in_region(std::span<const ItemPair> items, bool body_font,
                                                    const std::function<bool(size_t)>& is_excluded) {
  std::vector<ItemPair> estimation;
  for (const auto& p : items) {
    if (!is_excluded(p.first)) estimation.push_back(p);
  }
  // Excluded items don't shape the columns or rows, but they still count toward alignment and can
  // still be placed in the grid.
  if (estimation.empty()) return std::nullopt;

  std::vector<float> columns = find_column_boundaries(estimation, body_font);
  // Two to 25 columns are required.
  if (columns.size() < 2 || columns.size() > 25) {
    table_debug(kHeuristicTarget, "  detect_table_in_region: rejected {} cols (need {}..25)", columns.size(), 2);
    return std::nullopt;
  }
  std::vector<float> rows = cluster_rows(estimation);
  if (rows.size() < 2) {
    table_debug(kHeuristicTarget, "  detect_table_in_region: rejected {} rows (need {}+)", rows.size(), 2);
    return std::nullopt;
  }
  size_t n = items.size();
  table_debug(kHeuristicTarget, "  detect_table_in_region: {} cols, {} rows, {} items", columns.size(), rows.size(), n);

  // Example: in body font, 13 of 20 items within 30 units of a column give 0.65 < 0.7, so the
  // region is rejected.
  float align_reach = body_font ? 30.0f : 40.0f;
  size_t aligned = static_cast<size_t>(std::count_if(items.begin(), items.end(), [&](const ItemPair& p) {
    return std::fabs(p.second->x - columns[nearest_column(columns, p.second->x)]) < align_reach;
  }));
  float share = static_cast<float>(aligned) / static_cast<float>(n);
  float needed = body_font ? 0.7f : 0.5f;
  if (share < needed) {
    table_debug(kHeuristicTarget, "  detect_table_in_region: rejected alignment {:.2f} < {:.2f} ({} cols, {} rows)",
                share, needed, columns.size(), rows.size());
    return std::nullopt;
  }

  float smallest_gap = std::numeric_limits<float>::infinity();
  for (size_t c = 1; c < columns.size(); ++c) smallest_gap = std::fmin(smallest_gap, columns[c] - columns[c - 1]);
  // The placement tolerance is half the narrowest column gap, clamped to 25..50; a gap of 70 gives
  // 35.
  float column_tolerance = std::fmin(50.0f, std::fmax(25.0f, 0.5f * smallest_gap));
  std::vector<std::vector<CellItems>> grid(rows.size(), std::vector<CellItems>(columns.size()));
  std::vector<size_t> item_indices;
  std::vector<size_t> placed_row(items.size(), rows.size());  // rows.size(): not placed
  for (size_t k = 0; k < items.size(); ++k) {
    const auto& [index, item] = items[k];
    size_t c = nearest_column(columns, item->x);
    size_t r = nearest_descending(rows, item->y);
    if (r >= rows.size()) continue;
    // Items too far from their nearest column or row are left out, and their placed_row stays
    // rows.size().
    if (std::fabs(item->x - columns[c]) < column_tolerance && std::fabs(item->y - rows[r]) < kRowReach) {
      grid[r][c].push_back(item);
      item_indices.push_back(index);
      placed_row[k] = r;
    }
  }
  // Only body-font regions place heading items between columns.
  if (body_font) place_between_columns(items, rows, grid, item_indices, placed_row);

  CellRows title_texts;
  title_texts.reserve(rows.size());
  for (const auto& row : grid) {
    auto& texts = title_texts.emplace_back();
    for (const auto& cell : row) texts.push_back(join_cell_text(cell));
  }
  // Titles are judged on text joined in grid order, before the x sort of each cell below.
  size_t dropped = title_rows(title_texts, columns.size());
  if (dropped > 0) {
    std::span<const float> titles(rows.data(), dropped);
    std::unordered_set<size_t> removed;
    for (size_t k = 0; k < items.size(); ++k) {
      // An item that stays in a kept row stays the table's, however near the title it lies.
      if (placed_row[k] >= dropped && placed_row[k] < rows.size()) continue;
      const auto& [index, item] = items[k];
      size_t r = nearest_descending(titles, item->y);
      // Only items placed in a dropped row, or never placed, are tested. Those within kRowReach of
      // a dropped row leave item_indices.
      if (r < dropped && std::fabs(item->y - titles[r]) < kRowReach) removed.insert(index);
    }
    std::erase_if(item_indices, [&](size_t i) { return removed.contains(i); });
    rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(dropped));
    grid.erase(grid.begin(), grid.begin() + static_cast<std::ptrdiff_t>(dropped));
  }

  // A note under the table or a caption over it runs across the columns on a row of its own:
  // it goes back to the text. Running text among the rows means the "columns" are the chance
  // alignments of justified lines.
  std::vector<bool> running = running_text_rows(grid);
  // Trimming stops when two rows remain, and only running rows holding a single filled cell are
  // trimmed from the ends.
  size_t first = 0, last = grid.size();
  while (last - first > 2 && running[last - 1] && filled_cell_count(grid[last - 1]) == 1) --last;
  while (last - first > 2 && running[first] && filled_cell_count(grid[first]) == 1) ++first;
  if (first > 0 || last < grid.size()) {
    std::unordered_set<size_t> removed;
    for (size_t k = 0; k < items.size(); ++k) {
      const size_t r = placed_row[k];
      // placed_row still counts rows from before the title drop, so dropped is subtracted.
      // Unplaced items carry the old row count and fail the first test.
      if (r < rows.size() + dropped && r >= dropped && (r - dropped < first || r - dropped >= last))
        removed.insert(items[k].first);
    }
    std::erase_if(item_indices, [&](size_t i) { return removed.contains(i); });
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(last), rows.end());
    grid.erase(grid.begin() + static_cast<std::ptrdiff_t>(last), grid.end());
    rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(first));
    grid.erase(grid.begin(), grid.begin() + static_cast<std::ptrdiff_t>(first));
  }
  // Only running rows inside the kept range are counted.
  const size_t running_rows =
      static_cast<size_t>(std::count(running.begin() + static_cast<std::ptrdiff_t>(first),
                                     running.begin() + static_cast<std::ptrdiff_t>(last), true));

  CellRows cells;
  cells.reserve(grid.size());
  for (auto& row : grid) {
    auto& texts = cells.emplace_back();
    for (auto& cell : row) {
      // Items in a cell are ordered by x, right to left when the cell is mostly right-to-left
      // text.
      bool rtl = layout::is_rtl_dominant(cell);
      std::stable_sort(cell.begin(), cell.end(), [rtl](const TextItem* a, const TextItem* b) {
        return rtl ? total_greater(a->x, b->x) : total_less(a->x, b->x);
      });
      texts.push_back(join_cell_text(cell));
    }
  }
  if (!validate(cells, columns.size(), body_font)) return std::nullopt;
  // At least two running rows that make up a fifth of the rows or more reject the grid.
  if (running_rows >= 2 && 5 * running_rows >= grid.size()) {
    table_debug(kHeuristicTarget, "  validation 12 fail: running text across the columns ({} of {} rows)",
                running_rows, grid.size());
    return std::nullopt;
  }
  if (is_code_listing(cells) || is_pseudo_code_listing(cells)) {
    table_debug(kHeuristicTarget, "  validation 10 fail: code listing");
    return std::nullopt;
  }
  if (is_running_prose(cells)) {
    table_debug(kHeuristicTarget, "  validation 14 fail: sentences cut into cells");
    return std::nullopt;
  }
  // Two lines of text whose words happen to line up (a reference, two lines of a paragraph)
  // make no table; a heading over a row of figures does.
  if (cells.size() == 2 && std::none_of(cells[1].begin(), cells[1].end(), is_figure_cell)) {
    table_debug(kHeuristicTarget, "  validation 15 fail: two rows without figures");
    return std::nullopt;
  }
  if (is_formula_fragments(cells)) {
    table_debug(kHeuristicTarget, "  validation 13 fail: formula fragments");
    return std::nullopt;
  }
  if (is_numbered_formulas(cells)) {
    table_debug(kHeuristicTarget, "  validation 16 fail: displayed formulas with their numbers");
    return std::nullopt;
  }
  if (repeats_lines_side_by_side(cells)) {
    table_debug(kHeuristicTarget, "  validation 17 fail: blocks side by side repeating their lines");
    return std::nullopt;
  }
  // Typewritten tables are tables of figures; aligned words in a typewriter face are a listing.
  size_t monospace = 0, placed = 0;
  for (const auto& row : grid) {
    for (const auto& cell : row) {
      placed += cell.size();
      monospace += static_cast<size_t>(
          std::count_if(cell.begin(), cell.end(), [](const TextItem* item) { return item->monospace; }));
    }
  }
  // When at least 80% of the placed items are monospace and the body lacks figures, the grid is
  // rejected.
  if (5 * monospace >= 4 * placed && lacks_figures(cells)) {
    table_debug(kHeuristicTarget, "  validation 11 fail: typewriter text without figures");
    return std::nullopt;
  }
  table_debug(kHeuristicTarget, "table detected: {} rows x {} cols, {} items", cells.size(), columns.size(),
              item_indices.size());
  // Columns, rows, cells and item indices are handed to make_table after every check has passed.
  return make_table(std::move(columns), std::move(rows), std::move(cells), std::move(item_indices));
}

}  // namespace pagewright::tables

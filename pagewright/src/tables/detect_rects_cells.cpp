// Tables whose cells are individual boxes (boxed or shaded cells): rows from the boxes'
// horizontal edges or from the text lines, columns from the boxes' vertical edges or from
// the text, whichever the evidence favours; wrapped description lines are folded back
// and prose set in a frame is refused.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "tables/cell_assignment.h"
#include "tables/cell_text.h"
#include "tables/detect_rects_steps.h"
#include "tables/grid_counts.h"
#include "tables/rect_grid.h"
#include "tables/rect_items.h"
#include "tables/rule_segments.h"
#include "tables/running_mean.h"
#include "tables/table_log.h"
#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::tables {

namespace {

// Builds a table from a page's cell-sized boxes in detect_cell_rect_table. Boxes are first
// filtered by rects_below_height against the median box height. Row edges come from the remaining
// boxes' horizontal edges, or from text lines when those edges are too few, and choose_columns
// picks between box-derived and text-derived column edges. Items are then assigned to the grid and
// collapse_wrapped_rows folds continuation rows into the row above. Checks on filled rows,
// density, cell length, grid shape and function-word prose then decide whether the table is
// returned, and each refusal is logged under kRectsTarget.
constexpr float kRectEdgeTolerance = 6.0f;
constexpr float kLineEdgeTolerance = 3.0f;
// Mean characters per non-empty cell above which a prose-heavy grid is refused, unless wrapped
// rows were collapsed.
constexpr size_t kMaxMeanProseChars = 65;

// A cell holding any of these words counts as prose in passes_prose_check; the further prose
// checks start once at least a fifth of filled cells do.
constexpr std::array<std::string_view, 51> kFunctionWords = {
    "a",    "an",   "the",  "of",  "to",   "is",    "was",     "are",   "were", "be",   "been",  "in",    "on",
    "at",   "with", "for",  "by",  "as",   "and",   "or",      "but",   "this", "that", "these", "those", "from",
    "into", "has",  "have", "had", "not",  "don't", "doesn't", "it's",  "its",  "it",   "i",     "me",    "my",
    "we",   "our",  "us",   "you", "your", "they",  "them",    "their", "he",   "she",  "his",   "her"};

// Returns the positions in reverse order, the order row_edges.front() and back() are read in by
// the callers.
std::vector<float> descending(std::vector<float> ascending) {
  std::reverse(ascending.begin(), ascending.end());
  return ascending;
}

// Row edges around the text lines inside the boxes, for boxes that all sit in one band:
// each line gives its mean baseline plus and minus half the median item height.
std::optional<std::vector<float>> rows_from_text_lines(std::span<const TextItem> items,
                                                       std::span<const BoundingBox> rects,
                                                       std::span<const float> rect_edges, uint32_t page) {
  BoxExtent extent = extent_of(rects);
  // The first and last box edges bound the vertical search; with no edges both bounds are 0.
  float e0 = rect_edges.empty() ? 0.0f : rect_edges.front();
  float e1 = rect_edges.empty() ? 0.0f : rect_edges.back();
  std::vector<const TextItem*> near = items_near_box(items, page, extent.x_min, extent.x_max, e0, e1);
  // Fewer than four nearby items are too little text to infer lines from.
  if (near.size() < 4) return std::nullopt;
  std::vector<float> heights, ys;
  for (const TextItem* item : near) {
    heights.push_back(item->height);
    ys.push_back(item->y);
  }
  float median_height = median_of(std::move(heights));
  float half = 0.5f * median_height;
  // A baseline more than 0.8 median heights from the current run's mean starts a new line; e.g.
  // height 10 gives a gap of 8, so 700 and 698 share a mean of 699 and 690 starts the next run.
  float line_gap = 0.8f * median_height;
  // Largest y first, so runs follow the baselines in order and each run's mean stays meaningful.
  std::stable_sort(ys.begin(), ys.end(), total_greater);
  std::vector<float> means =
      running_mean_runs(ys, [line_gap](float mean, float y) { return std::fabs(mean - y) > line_gap; });
  std::vector<float> bounds;
  for (float mean : means) {
    // Each line gives two bounds, half a median height either side of its mean; e.g. mean 699 and
    // height 10 give 704 and 694.
    bounds.push_back(mean + half);
    bounds.push_back(mean - half);
  }
  std::vector<float> edges = snap_positions(bounds, kLineEdgeTolerance);
  // Fewer than four snapped edges cannot describe the rows, and the caller then gives up on the
  // table.
  if (edges.size() < 4) return std::nullopt;
  return descending(std::move(edges));
}

// Every column of the edges holds at least two of the items, each counted in the first
// column whose edges, widened by 2, hold its centre.
bool items_well_distributed(std::span<const ItemPair> region, std::span<const float> edges) {
  // Called only with more than three edges, so there are at least three columns to count.
  std::vector<size_t> counts(edges.size() - 1, 0);
  for (const ItemPair& p : region) {
    float cx = p.second->x + p.second->width / 2;
    for (size_t c = 0; c + 1 < edges.size(); ++c) {
      // The 2-unit margin takes in centres just outside an edge. The break puts a centre on a
      // shared edge in the left column, and centres in no column are not counted.
      if (edges[c] - 2.0f <= cx && cx <= edges[c + 1] + 2.0f) {
        ++counts[c];
        break;
      }
    }
  }
  // E.g. edges 0, 100, 200, 300 with centres 50, 60, 150, 160, 250 give counts 2, 2, 1 and fail.
  return std::all_of(counts.begin(), counts.end(), [](size_t n) { return n >= 2; });
}

// text_derived marks edges taken from item positions rather than box sides; a two-column
// text-derived grid is later refused as prose when prose words are common.
struct ColumnChoice {
  std::vector<float> edges;
  bool text_derived = false;
};

// Box edges are kept only with 3 to 26 edges (2 to 25 columns), and text edges are tried only with
// at least two column starts. Box edges win with more than three edges and every column holding
// two items, or when there are no more of them than text edges; otherwise text edges win.
std::optional<ColumnChoice> choose_columns(std::span<const ItemPair> region, std::span<const BoundingBox> cell_rects) {
  std::vector<float> positions = column_starts_from_items(region);
  std::optional<std::vector<float>> text_edges;
  if (positions.size() >= 2) text_edges = text_column_edges(region, positions);
  std::vector<float> xs;
  for (const BoundingBox& r : cell_rects) {
    xs.push_back(r.x);
    xs.push_back(r.x + r.width);
  }
  std::optional<std::vector<float>> rect_edges = snap_positions(xs, kRectEdgeTolerance);
  // The box result is held in an optional so an out-of-range count can be dropped and then treated
  // like a missing text result.
  if (rect_edges->size() < 3 || rect_edges->size() > 26) rect_edges.reset();

  if (!rect_edges && !text_edges) {
    table_debug(kRectsTarget, "  cell-rect rejected: only {} columns from text clustering", positions.size());
    return std::nullopt;
  }
  if (!rect_edges) return ColumnChoice{std::move(*text_edges), true};
  size_t rect_columns = rect_edges->size() - 1;
  if (rect_edges->size() > 3 && items_well_distributed(region, *rect_edges)) {
    table_debug(kRectsTarget,
                "  cell-rect using {} rect-derived columns (text clusters: {}; rect cols well-distributed)",
                rect_columns, text_edges ? static_cast<long long>(text_edges->size()) - 1 : -1LL);
    return ColumnChoice{std::move(*rect_edges), false};
  }
  if (!text_edges) return ColumnChoice{std::move(*rect_edges), false};
  // E.g. 5 box edges against 6 text edges keep the box columns, while 7 against 6 take the text
  // columns.
  if (rect_edges->size() <= text_edges->size()) {
    table_debug(kRectsTarget, "  cell-rect using {} rect-derived columns over {} text clusters", rect_columns,
                text_edges->size() - 1);
    return ColumnChoice{std::move(*rect_edges), false};
  }
  return ColumnChoice{std::move(*text_edges), true};
}

// Appends the non-empty cells of `from` to `into`, one space between old and new text.
void merge_row_into(std::vector<std::string>& into, const std::vector<std::string>& from) {
  // Cells beyond the shorter row are ignored.
  for (size_t c = 0; c < from.size() && c < into.size(); ++c) {
    std::string_view t = unicode::trim(from[c]);
    if (t.empty()) continue;
    // Checking the target for blankness avoids a leading space when the old cell held only
    // whitespace.
    if (!unicode::is_blank(into[c])) into[c] += ' ';
    into[c] += t;
  }
}

size_t filled_cell_count(const std::vector<std::string>& row) {
  return static_cast<size_t>(
      std::count_if(row.begin(), row.end(), [](const std::string& c) { return !unicode::is_blank(c); }));
}

// The prose check of a filled grid: true to accept.
bool passes_prose_check(const CellRows& cells, size_t columns, bool text_derived, size_t collapsed) {
  size_t n = 0, chars = 0, prose = 0;
  for (const auto& row : cells) {
    for (const auto& cell : row) {
      std::string_view t = unicode::trim(cell);
      if (t.empty()) continue;
      ++n;
      chars += unicode::char_count(t);
      if (has_listed_ascii_word(t, kFunctionWords)) ++prose;
    }
  }
  // E.g. 2 prose cells among 11 pass here (10 < 11), while 2 among 10 go on to the checks below.
  if (n == 0 || 5 * prose < n) return true;
  size_t mean = chars / n;
  // Long mean cells refuse the grid unless rows were folded, since folded description rows are
  // expected to be long; the checks below still apply to them.
  if (mean > kMaxMeanProseChars) {
    if (collapsed == 0) {
      table_debug(kRectsTarget,
                  "  cell-rect rejected: prose-in-frame, mean non-empty cell {} chars > {} (prose words {}/{})", mean,
                  kMaxMeanProseChars, prose, n);
      return false;
    }
    table_debug(kRectsTarget,
                "  cell-rect prose check relaxed: wrapped description rows, mean {} chars (prose words {}/{})", mean,
                prose, n);
  }
  // A two-column scaffold found from text alone is refused whatever the cell lengths.
  if (text_derived && columns == 2) {
    table_debug(
        kRectsTarget,
        "  cell-rect rejected: prose-in-frame with text-derived 2-col scaffold (mean {} chars, prose words {}/{})",
        mean, prose, n);
    return false;
  }
  size_t filled = count_filled_columns(cells, columns);
  // At least three quarters of the columns filled reads as a table with a description column; e.g.
  // 3 of 4 gives 12 >= 12 and passes, 2 of 4 is refused.
  if (4 * filled >= 3 * columns) {
    table_debug(kRectsTarget,
                "  cell-rect prose check relaxed: {}/{} cols filled, mean {} chars \u2014 table-with-description-col",
                filled, columns, mean);
    return true;
  }
  table_debug(kRectsTarget,
              "  cell-rect rejected: {}/{} cells contain prose function words \u2014 likely prose ({}/{} cols filled, "
              "mean {} chars)",
              prose, n, filled, columns, mean);
  return false;
}

}  // namespace

// Folds continuation lines of a wide description column d into the row above. The grid needs three
// columns, three rows, one more row edge than rows, d at least 35% of the table width, and more
// than one row with text left of d. Later rows filled only in d are merged and counted. Later rows
// filled only by a first-column label of at most 24 chars are merged into a row with more than one
// filled cell, uncounted.
CollapsedRows collapse_wrapped_rows(CellRows cells, std::vector<float> row_edges, std::span<const float> column_edges) {
  size_t columns = column_edges.size() < 2 ? 0 : column_edges.size() - 1;
  size_t rows = cells.size();
  auto unchanged = [&] { return CollapsedRows{std::move(cells), std::move(row_edges), 0}; };
  if (columns < 3 || rows < 3 || row_edges.size() != rows + 1) return unchanged();
  float table_width = column_edges.back() - column_edges.front();
  if (!(table_width > 0)) return unchanged();
  size_t d = 0;
  for (size_t c = 1; c < columns; ++c) {
    float width = column_edges[c + 1] - column_edges[c];
    float widest = column_edges[d + 1] - column_edges[d];
    // d starts at column 0 and ties move it right; e.g. widths 80, 60, 200, 200 end with d = 3.
    if (!total_less(width, widest)) d = c;
  }
  // A first column that is widest leaves d at 0 and nothing is folded; e.g. width 480 needs d at
  // least 168 wide.
  if (d == 0 || !(column_edges[d + 1] - column_edges[d] >= 0.35f * table_width)) return unchanged();
  auto labelled = [&](const std::vector<std::string>& row) {
    for (size_t c = 0; c < d; ++c) {
      if (cell_filled(row, c)) return true;
    }
    return false;
  };
  // With at most one row labelled left of d there are no rows to fold into.
  if (std::count_if(cells.begin(), cells.end(), labelled) <= 1) return unchanged();

  CellRows merged;
  std::vector<float> edges{row_edges.front()};
  size_t collapsed = 0;
  for (size_t i = 0; i < rows; ++i) {
    const auto& row = cells[i];
    size_t filled = filled_cell_count(row);
    // i > 0 keeps the first row as a merged row, so merged.back() exists whenever a row is merged.
    bool description_only = i > 0 && filled == 1 && cell_filled(row, d);
    bool short_label = i > 0 && filled == 1 && cell_filled(row, 0) &&
                       unicode::char_count(unicode::trim(row[0])) <= 24 && filled_cell_count(merged.back()) > 1;
    if (description_only) {
      merge_row_into(merged.back(), row);
      ++collapsed;
    } else if (short_label) {
      merge_row_into(merged.back(), row);
    } else {
      // Only rows that start a merged row add their top edge, so a folded row's boundary
      // disappears and the merged row spans both.
      if (i > 0) edges.push_back(row_edges[i]);
      merged.push_back(row);
    }
  }
  edges.push_back(row_edges.back());
  // Otherwise the merged cells keep the old row edges and report no collapse.
  if (merged.size() > 1 && edges.size() == merged.size() + 1) return {std::move(merged), std::move(edges), collapsed};
  return {std::move(merged), std::move(row_edges), 0};
}

// Returns the table drawn by the page's cell boxes, or nullopt when any stage refuses it;
// item_indices come from assign_items_to_cells over the whole items span.
std::optional<DetectedTable> detect_cell_rect_table(std::span<const TextItem> items, std::span<const BoundingBox> rects,
                                                    uint32_t page) {
  if (rects.size() < 6) return std::nullopt;
  // Tall backgrounds and frames are no cells, and give no rows either: a page-sized
  // background's top edge would open a row above the table that takes the page's title.
  std::vector<float> heights;
  for (const BoundingBox& r : rects) heights.push_back(r.height);
  std::vector<BoundingBox> cell_rects;
  for (const BoundingBox* r : rects_below_height(rects, median_of(std::move(heights)))) cell_rects.push_back(*r);
  if (cell_rects.empty()) return std::nullopt;

  std::vector<float> ys;
  for (const BoundingBox& r : cell_rects) {
    ys.push_back(r.y);
    ys.push_back(r.y + r.height);
  }
  std::vector<float> rect_edges = snap_positions(ys, kRectEdgeTolerance);
  std::vector<float> row_edges;
  // More than three snapped box edges serve as rows directly; otherwise rows come from the text
  // lines in the boxes' band.
  if (rect_edges.size() > 3) {
    row_edges = descending(std::move(rect_edges));
  } else if (auto from_text = rows_from_text_lines(items, cell_rects, rect_edges, page)) {
    row_edges = std::move(*from_text);
  } else {
    return std::nullopt;
  }
  BoxExtent extent = extent_of(cell_rects);
  std::vector<ItemPair> region =
      item_pairs_in_box(items, page, extent.x_min, extent.x_max, row_edges.back(), row_edges.front());
  if (region.empty()) return std::nullopt;

  std::optional<ColumnChoice> choice = choose_columns(region, cell_rects);
  if (!choice || choice->edges.size() < 3) return std::nullopt;
  std::vector<float>& column_edges = choice->edges;
  size_t columns = column_edges.size() - 1;
  table_debug(kRectsTarget, "  cell-rect table: {}x{} from {} rects, {} items", row_edges.size() - 1, columns,
              rects.size(), region.size());

  CellAssignment assigned = assign_items_to_cells(items, column_edges, row_edges, page);
  if (assigned.item_indices.empty()) return std::nullopt;
  CollapsedRows folded = collapse_wrapped_rows(std::move(assigned.cells), std::move(row_edges), column_edges);
  if (folded.collapsed > 0) {
    table_debug(kRectsTarget, "  cell-rect collapsed {} wrapped description rows", folded.collapsed);
  }
  CellRows& cells = folded.cells;
  size_t rows = cells.size();

  size_t filled_rows = count_non_empty_rows(cells);
  if (filled_rows < 2) {
    table_debug(kRectsTarget, "  cell-rect rejected: only {} non-empty rows", filled_rows);
    return std::nullopt;
  }
  // Density is non-blank cells over the full folded grid; e.g. 5 rows by 4 columns with 4 filled
  // cells is 20% and refused.
  size_t cell_count = rows * columns;
  float density =
      cell_count == 0 ? 0.0f : static_cast<float>(count_non_blank_cells(cells)) / static_cast<float>(cell_count);
  if (density < 0.25f) {
    table_debug(kRectsTarget, "  cell-rect rejected: density {:.0f}% < 25%", 100.0f * density);
    return std::nullopt;
  }
  size_t longest = longest_cell_len(cells).value_or(0);
  // A cell over 500 characters in a grid with fewer than four filled rows is taken as text over a
  // layout background.
  if (longest > 500 && filled_rows < 4) {
    table_debug(kRectsTarget, "  cell-rect rejected: max cell length {} > 500 ({} rows, layout background)", longest,
                filled_rows);
    return std::nullopt;
  }
  // Long thin grids of 21 or more rows with fewer than four columns are refused.
  if (rows >= 21 && columns < 4) {
    table_debug(kRectsTarget, "  cell-rect rejected: disproportionate grid {}x{}", rows, columns);
    return std::nullopt;
  }
  if (!passes_prose_check(cells, columns, choice->text_derived, folded.collapsed)) return std::nullopt;
  table_debug(kRectsTarget, "  cell-rect table accepted: {}x{}, {:.0f}% density", rows, columns, 100.0f * density);
  // Row positions use the folded row edges so they line up with the folded cell rows.
  std::vector<float> row_positions = cell_centres(folded.row_edges, 0, folded.row_edges.size() - 1);
  return make_table(cell_centres(column_edges, 0, columns), std::move(row_positions), std::move(cells),
                    std::move(assigned.item_indices));
}

}  // namespace pagewright::tables

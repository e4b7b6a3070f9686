/*
 * Places a page's text items into grid cells by a band search on the detected edges, then builds
 * each cell's string from its items, top line first and left to right, joined by spaces with
 * spaces inside brackets tightened. split_rows_at_baselines and most_lines_across_columns both
 * read the members lists that assign_items_to_cells fills, so they must run on its output.
 * split_rows_at_baselines rewrites cells and members together and leaves item_indices as assigned.
 * column_starts_from_items stands apart: it clusters the left edges of text runs into column
 * starts.
 */
#include "tables/cell_assignment.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "tables/cell_text.h"
#include "tables/running_mean.h"
#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::tables {

namespace {

// Slack either side of every edge, so text touching or slightly over a rule still lands in the
// band; where two bands overlap by it, the first band wins.
constexpr float kEdgeTolerance = 2.0f;

// True for an empty span; a NaN or a step against the direction (equal neighbours allowed) sends
// BandFinder to the band-by-band scan.
bool is_monotone_numbers(std::span<const float> edges, bool ascending) {
  for (size_t i = 0; i < edges.size(); ++i) {
    if (std::isnan(edges[i])) return false;
    if (i > 0 && (ascending ? edges[i] < edges[i - 1] : edges[i] > edges[i - 1])) return false;
  }
  return true;
}

// The first band b with low(b) - 2 <= v <= high(b) + 2, or npos. With monotone edges the
// upper test holds from some band on and the lower test up to some band, so the first
// band passing the upper test is the only candidate and bisection finds it exactly.
// Edges that are out of order or hold NaN are scanned band by band instead.
class BandFinder {
 public:
  // The order is checked once here, so each find pays only for its search.
  BandFinder(std::span<const float> edges, bool ascending)
      : edges_(edges), ascending_(ascending), sorted_(is_monotone_numbers(edges, ascending)) {}

  // Fewer than two edges give no bands, so every value is npos. Example with ascending edges {0,
  // 100, 200}: v = 101 first passes the far test at band 0 (101 <= 102) and also its near test (-2
  // <= 101), so column 0; v = 250 passes no far test, lo reaches 2 and npos comes back.
  size_t find(float v) const {
    size_t bands = edges_.size() < 2 ? 0 : edges_.size() - 1;
    if (sorted_) {
      // Bands 0..bands-1; `far(b)` is the edge the upper test compares with.
      size_t lo = 0, hi = bands;
      while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (passes_far(mid, v)) {
          hi = mid;
        } else {
          lo = mid + 1;
        }
      }
      // For lo > 0, the far test failing at lo - 1 already puts v above edges[lo] + 2, so the near
      // test can fail only at band 0, for a value before the first edge less its slack.
      return lo < bands && passes_near(lo, v) ? lo : npos;
    }
    for (size_t b = 0; b < bands; ++b) {
      if (passes_near(b, v) && passes_far(b, v)) return b;
    }
    return npos;
  }

  static constexpr size_t npos = static_cast<size_t>(-1);

 private:
  // Columns: x_edges[c] - 2 <= v and v <= x_edges[c+1] + 2.
  // Rows: y_edges[r+1] - 2 <= v and v <= y_edges[r] + 2.
  bool passes_near(size_t b, float v) const {
    return ascending_ ? edges_[b] - kEdgeTolerance <= v : v <= edges_[b] + kEdgeTolerance;
  }
  bool passes_far(size_t b, float v) const {
    return ascending_ ? v <= edges_[b + 1] + kEdgeTolerance : edges_[b + 1] - kEdgeTolerance <= v;
  }

  std::span<const float> edges_;
  bool ascending_;
  bool sorted_;
};

// Drops a space right after an opening bracket or right before a closing one.
std::string tighten_brackets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Only ASCII spaces are dropped. A run of spaces after an opening bracket goes entirely, since
    // out.back() stays the bracket, while before a closing bracket only the space next to it goes;
    // "( a )" becomes "(a)".
    if (c == ' ') {
      bool after_open = !out.empty() && (out.back() == '(' || out.back() == '[' || out.back() == '{');
      bool before_close = i + 1 < text.size() && (text[i + 1] == ')' || text[i + 1] == ']' || text[i + 1] == '}');
      if (after_open || before_close) continue;
    }
    out += c;
  }
  return out;
}

// Sorts the caller's vector in place: highest y first, items of equal y by x, ties kept in their
// given order. Items on one visual line at slightly different y are ordered by y, not by x.
std::string cell_text(std::vector<const TextItem*>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const TextItem* a, const TextItem* b) {
    if (total_order_key(a->y) != total_order_key(b->y)) return total_greater(a->y, b->y);
    return total_less(a->x, b->x);
  });
  std::string joined;
  const TextItem* previous = nullptr;
  for (const TextItem* item : entries) {
    std::string_view t = unicode::trim(item->text);
    // Blank items add nothing and do not become `previous`, so the join test compares with the
    // last item that added text.
    if (t.empty()) continue;
    if (!joined.empty() && !(previous && joins_without_space(*previous, *item))) joined += ' ';
    joined += t;
    previous = item;
  }
  // An empty or all-blank cell gives an empty string.
  return tighten_brackets(joined);
}

}  // namespace

// Items are visited in list order, so item_indices and every members list come out ascending; an
// item outside every column or every row is left out of all outputs. Example with x_edges {50,
// 150, 250}: an item at x 140 of width 30 has centre 155, which fails column 0's far test (155 >
// 152) and lands in column 1.
CellAssignment assign_items_to_cells(std::span<const TextItem> items, std::span<const float> x_edges,
                                     std::span<const float> y_edges, uint32_t page) {
  // With fewer than two edges on either axis no item is placed; rows without columns each get no
  // strings.
  size_t columns = x_edges.size() < 2 ? 0 : x_edges.size() - 1;
  size_t rows = y_edges.size() < 2 ? 0 : y_edges.size() - 1;
  std::vector<std::vector<const TextItem*>> grid(rows * columns);
  CellAssignment out;
  out.members.resize(rows * columns);
  BandFinder column_of(x_edges, true);
  BandFinder row_of(y_edges, false);
  for (size_t i = 0; i < items.size(); ++i) {
    const TextItem& item = items[i];
    if (item.page != page) continue;
    size_t c = column_of.find(item.x + item.width * 0.5f);
    if (c == BandFinder::npos) continue;
    size_t r = row_of.find(item.y);
    if (r == BandFinder::npos) continue;
    // Cell (r, c) sits at r * columns + c, row by row, the layout the later functions read back.
    grid[r * columns + c].push_back(&item);
    out.members[r * columns + c].push_back(i);
    out.item_indices.push_back(i);
  }
  out.cells.resize(rows);
  for (size_t r = 0; r < rows; ++r) {
    out.cells[r].reserve(columns);
    for (size_t c = 0; c < columns; ++c) out.cells[r].push_back(cell_text(grid[r * columns + c]));
  }
  return out;
}

namespace {

// The text lines of one grid row: baselines top first, closer than half a font size joined.
struct RowLines {
  std::vector<float> baselines;
  std::vector<float> sizes;
  // The nearest baseline, the earlier (higher) one on a tie; 0 when there are no baselines.
  size_t line_of(float y) const {
    size_t best = 0;
    for (size_t k = 1; k < baselines.size(); ++k) {
      if (std::fabs(baselines[k] - y) < std::fabs(baselines[best] - y)) best = k;
    }
    return best;
  }
};

// Blank items are left out, so they never open or widen a line. After sorting highest y first, an
// item joins the current line when it lies less than half the larger of its font size and the
// line's size below the line's first baseline; the line keeps that baseline and takes the larger
// size. Example: a line at 500 of size 10 takes an item at 496 (4 < 5), while one at 494 opens a
// new line.
RowLines row_lines(std::span<const std::vector<size_t>> cells, std::span<const TextItem> items) {
  std::vector<const TextItem*> row;
  for (const auto& cell : cells) {
    for (size_t i : cell) {
      if (!unicode::is_blank(items[i].text)) row.push_back(&items[i]);
    }
  }
  std::stable_sort(row.begin(), row.end(), [](const TextItem* a, const TextItem* b) { return total_greater(a->y, b->y); });
  RowLines lines;
  for (const TextItem* item : row) {
    if (!lines.baselines.empty() &&
        lines.baselines.back() - item->y < 0.5f * std::fmax(item->font_size, lines.sizes.back())) {
      lines.sizes.back() = std::fmax(lines.sizes.back(), item->font_size);
      continue;
    }
    lines.baselines.push_back(item->y);
    lines.sizes.push_back(item->font_size);
  }
  return lines;
}

// Digits, capitals and punctuation all start an entry; only a leading lower-case character, after
// trimming, marks a continuation.
bool starts_entry(std::string_view text) {
  std::string_view t = unicode::trim(text);
  return !t.empty() && !unicode::is_lowercase(unicode::first_char(t));
}

}  // namespace

std::vector<float> split_rows_at_baselines(CellAssignment& assigned, std::span<const TextItem> items,
                                           std::span<const float> y_edges) {
  const size_t rows = assigned.cells.size();
  const size_t columns = rows == 0 ? 0 : assigned.cells.front().size();
  // The top edge of each grid row; y_edges[rows] is the last row's bottom, not a top.
  std::vector<float> tops(y_edges.begin(), y_edges.begin() + static_cast<std::ptrdiff_t>(rows));
  // In any of these cases nothing is changed and the grid rows' top edges come back.
  if (rows == 0 || columns < 2 || assigned.members.size() != rows * columns || y_edges.size() != rows + 1) return tops;
  CellRows cells;
  std::vector<std::vector<size_t>> members;
  std::vector<float> out_tops;
  for (size_t r = 0; r < rows; ++r) {
    std::span<const std::vector<size_t>> row(assigned.members.data() + r * columns, columns);
    const RowLines lines = row_lines(row, items);
    // The key column is the first with a non-empty member list; blank items count here, though
    // they never mark a line as starting. With no items at all, key equals columns and no line
    // starts.
    size_t key = 0;
    while (key < columns && row[key].empty()) ++key;
    // starts[j]: line j opens a row of the table.
    std::vector<bool> starts(lines.baselines.size(), false);
    size_t opened = 0;
    // A line starts a row when a non-blank key-column item on it starts an entry and a non-blank
    // item in a later column lies on the same line, each item belonging to its nearest line.
    for (size_t j = 0; key < columns && j < lines.baselines.size(); ++j) {
      bool key_entry = false, other = false;
      for (size_t c = key; c < columns; ++c) {
        for (size_t i : row[c]) {
          if (unicode::is_blank(items[i].text) || lines.line_of(items[i].y) != j) continue;
          if (c == key) key_entry = key_entry || starts_entry(items[i].text);
          else other = true;
        }
      }
      starts[j] = key_entry && other;
      if (starts[j]) ++opened;
    }
    if (lines.baselines.size() < 2 || opened < 2 || !starts[0]) {
      cells.push_back(std::move(assigned.cells[r]));
      members.insert(members.end(), row.begin(), row.end());
      out_tops.push_back(tops[r]);
      continue;
    }
    // Each line goes to the row its last starting line opened.
    std::vector<size_t> row_of_line(lines.baselines.size(), 0);
    size_t current = 0;
    for (size_t j = 0; j < lines.baselines.size(); ++j) {
      // Example: starts {true, false, true} give rows {0, 0, 1}, so the wrapped second line stays
      // with the first entry.
      if (starts[j] && j > 0) ++current;
      row_of_line[j] = current;
    }
    // Index of the first new row; members holds whole rows only, so its size is a multiple of
    // columns.
    const size_t first = members.size() / columns;
    members.resize(members.size() + opened * columns);
    for (size_t j = 0; j < lines.baselines.size(); ++j) {
      if (!starts[j]) continue;
      // A later row's top is its line's baseline raised by the line's largest font size, capped at
      // the grid row's top: top 700, baseline 660 and size 10 give 670.
      out_tops.push_back(j == 0 ? tops[r] : std::fmin(tops[r], lines.baselines[j] + lines.sizes[j]));
    }
    for (size_t c = 0; c < columns; ++c) {
      // Every member, blank ones included, follows its nearest line, and walking row[c] in order
      // keeps list order within each new cell.
      for (size_t i : row[c]) members[(first + row_of_line[lines.line_of(items[i].y)]) * columns + c].push_back(i);
    }
    for (size_t k = 0; k < opened; ++k) {
      auto& texts = cells.emplace_back();
      for (size_t c = 0; c < columns; ++c) {
        std::vector<const TextItem*> entries;
        for (size_t i : members[(first + k) * columns + c]) entries.push_back(&items[i]);
        // The texts are rebuilt from the split members, not cut from the old strings.
        texts.push_back(cell_text(entries));
      }
    }
  }
  // item_indices stays as it was: the same items remain placed, only regrouped into more rows.
  assigned.cells = std::move(cells);
  assigned.members = std::move(members);
  return out_tops;
}

// 0 with no rows, fewer than two columns, or members not matching the grid; blank items mark no
// column. Example: a grid row whose three lines have text in columns {0, 1}, {1} and {0, 2} counts
// 2.
size_t most_lines_across_columns(const CellAssignment& assigned, std::span<const TextItem> items) {
  const size_t rows = assigned.cells.size();
  const size_t columns = rows == 0 ? 0 : assigned.cells.front().size();
  if (columns < 2 || assigned.members.size() != rows * columns) return 0;
  size_t most = 0;
  for (size_t r = 0; r < rows; ++r) {
    std::span<const std::vector<size_t>> row(assigned.members.data() + r * columns, columns);
    const RowLines lines = row_lines(row, items);
    // For each line, the columns with text on it.
    std::vector<std::vector<bool>> filled(lines.baselines.size(), std::vector<bool>(columns, false));
    for (size_t c = 0; c < columns; ++c) {
      for (size_t i : row[c]) {
        if (!unicode::is_blank(items[i].text)) filled[lines.line_of(items[i].y)][c] = true;
      }
    }
    const auto across = static_cast<size_t>(std::count_if(filled.begin(), filled.end(), [](const auto& f) {
      return std::count(f.begin(), f.end(), true) >= 2;
    }));
    most = std::max(most, across);
  }
  return most;
}

// Orders the items by lowest y first, then by x, and takes an item's x as a start unless it
// carries on the item before it: no further left, baseline within 2, and a gap after that item's
// right end above -4 and below 2.
std::vector<float> column_starts_from_items(std::span<const std::pair<size_t, const TextItem*>> pairs) {
  std::vector<const TextItem*> ordered;
  ordered.reserve(pairs.size());
  for (const auto& p : pairs) ordered.push_back(p.second);
  std::stable_sort(ordered.begin(), ordered.end(), [](const TextItem* a, const TextItem* b) {
    if (total_order_key(a->y) != total_order_key(b->y)) return total_less(a->y, b->y);
    return total_less(a->x, b->x);
  });
  std::vector<float> starts;
  for (size_t i = 0; i < ordered.size(); ++i) {
    const TextItem& item = *ordered[i];
    bool continues = false;
    if (i > 0) {
      const TextItem& prev = *ordered[i - 1];
      float gap = item.x - (prev.x + prev.width);
      continues = item.x >= prev.x && gap > -4.0f && gap < 2.0f && std::fabs(prev.y - item.y) <= 2.0f;
    }
    if (!continues) starts.push_back(item.x);
  }
  std::stable_sort(starts.begin(), starts.end(), total_less);
  if (starts.empty()) return {};
  // The tolerance comes from the mean distance between starts, held within 15..50, with 60 (so 50)
  // for a single start. Example: starts 100, 100, 220, 220, 340 give spacing 240 / 4 = 60 and tol
  // 50.
  float spacing = starts.size() == 1 ? 60.0f : (starts.back() - starts.front()) / static_cast<float>(starts.size() - 1);
  float tol = std::fmin(50.0f, std::fmax(15.0f, spacing));

  // The predicate is true once a start lies more than tol past the current mean.
  std::vector<float> means = running_mean_runs(starts, [tol](float mean, float start) { return start - mean > tol; });

  // Integer division, never below 2: 40 pairs over 4 means need 2 nearby items, 80 pairs over 2
  // means need 10. Each mean is counted against every pair, continuing items included.
  size_t need = std::max<size_t>(pairs.size() / means.size() / 4, 2);
  std::vector<float> kept;
  for (float m : means) {
    size_t near = static_cast<size_t>(
        std::count_if(pairs.begin(), pairs.end(), [&](const auto& p) { return std::fabs(p.second->x - m) < tol; }));
    if (near >= need) kept.push_back(m);
  }
  return kept;
}

}  // namespace pagewright::tables

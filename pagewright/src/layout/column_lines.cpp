#include "layout/column_lines.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "layout/layout_log.h"
#include "layout/single_column.h"
#include "layout/text_measure.h"
#include "types/numeric.h"

namespace pagewright::layout {

namespace {

// A centred line this many of its sizes from the column's lines stands apart from them.
constexpr float kApartLines = 3.0f;

// Marks the items of rows that reach well beyond the widest column without a gap at a gutter.
std::vector<bool> spanning_marks(const std::vector<TextItem>& items, std::span<const ColumnRange> columns) {
  float widest = 0;
  for (const ColumnRange& c : columns) widest = std::max(widest, c.x_max - c.x_min);
  std::vector<float> gutters;
  for (size_t k = 0; k + 1 < columns.size(); ++k) gutters.push_back(columns[k].x_max);

  std::vector<size_t> order(items.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return total_greater(items[a].y, items[b].y); });

  std::vector<bool> marked(items.size(), false);
  std::vector<size_t> row;
  size_t i = 0;
  while (i < order.size()) {
    float row_y = items[order[i]].y;
    row.clear();
    size_t j = i;
    while (j < order.size() && (j == i || std::fabs(items[order[j]].y - row_y) < 5.0f)) row.push_back(order[j++]);
    i = j;
    if (row.size() < 2) continue;
    std::stable_sort(row.begin(), row.end(), [&](size_t a, size_t b) { return total_less(items[a].x, items[b].x); });
    float extent = right_edge(items[row.back()]) - items[row.front()].x;
    if (!(extent > 1.3f * widest)) continue;
    bool spanning = true;
    for (size_t k = 0; k + 1 < row.size() && spanning; ++k) {
      float a_end = right_edge(items[row[k]]);
      float b_x = items[row[k + 1]].x;
      if (!(b_x - a_end >= 5.0f)) continue;
      for (float g : gutters) {
        if (a_end - 15.0f < g && g < b_x + 15.0f) spanning = false;
      }
    }
    if (spanning) {
      for (size_t index : row) marked[index] = true;
    }
  }
  return marked;
}

struct ColumnSplit {
  std::vector<std::vector<TextItem>> buckets;
  std::vector<TextItem> spanning;
};

// A line centred on the page across a gutter that reaches only a little into one column (a
// title block's line, not smaller than the text) is no line of that column when no line of the
// column stands near it.
bool centred_across_a_gutter(const TextItem& item, std::span<const ColumnRange> columns, const ColumnRange& column,
                             float text_size) {
  if (!(item.font_size >= text_size)) return false;
  const float left = item.x, right = right_edge(item), centre = centre_x(item);
  const float page_centre = (columns.front().x_min + columns.back().x_max) * 0.5f;
  const float column_centre = (column.x_min + column.x_max) * 0.5f;
  for (size_t k = 0; k + 1 < columns.size(); ++k) {
    const float gutter = columns[k].x_max;
    if (left < gutter - 1.0f && right > gutter + 1.0f)
      return std::fabs(centre - page_centre) < std::fabs(centre - column_centre);
  }
  return false;
}

float median_font_size(const std::vector<TextItem>& items) {
  std::vector<float> sizes;
  sizes.reserve(items.size());
  for (const TextItem& item : items) sizes.push_back(item.font_size);
  if (sizes.empty()) return 0;
  std::nth_element(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(sizes.size() / 2), sizes.end(),
                   total_less);
  return sizes[sizes.size() / 2];
}

ColumnSplit partition_items(std::vector<TextItem> items, const std::vector<bool>& marked,
                            std::span<const ColumnRange> columns) {
  ColumnSplit split;
  split.buckets.resize(columns.size());
  std::vector<std::pair<size_t, size_t>> centred;  // column, place in its bucket
  const float text_size = median_font_size(items);
  for (size_t i = 0; i < items.size(); ++i) {
    TextItem& item = items[i];
    if (marked[i]) {
      split.spanning.push_back(std::move(item));
      continue;
    }
    float left = item.x, right = right_edge(item);
    size_t touched = 0, best = 0;
    float best_overlap = 0;
    for (size_t k = 0; k < columns.size(); ++k) {
      const ColumnRange& c = columns[k];
      float overlap = std::max(0.0f, std::min(right, c.x_max) - std::max(left, c.x_min));
      if (overlap > 20.0f || overlap > 0.1f * (c.x_max - c.x_min)) ++touched;
      if (overlap > best_overlap) {
        best_overlap = overlap;
        best = k;
      }
    }
    if (touched > 1) {
      split.spanning.push_back(std::move(item));
    } else {
      if (centred_across_a_gutter(item, columns, columns[best], text_size))
        centred.push_back({best, split.buckets[best].size()});
      split.buckets[best].push_back(std::move(item));
    }
  }
  if (centred.empty()) return split;
  std::vector<std::vector<bool>> is_centred(columns.size());
  for (size_t k = 0; k < columns.size(); ++k) is_centred[k].assign(split.buckets[k].size(), false);
  for (auto [k, at] : centred) is_centred[k][at] = true;
  for (size_t k = 0; k < columns.size(); ++k) {
    if (std::find(is_centred[k].begin(), is_centred[k].end(), true) == is_centred[k].end()) continue;
    // The column's own baselines, sorted once: each centred line asks for its nearest.
    std::vector<float> ys;
    for (size_t at = 0; at < split.buckets[k].size(); ++at) {
      if (!is_centred[k][at] && !std::isnan(split.buckets[k][at].y)) ys.push_back(split.buckets[k][at].y);
    }
    std::sort(ys.begin(), ys.end());
    std::vector<TextItem> kept;
    for (size_t at = 0; at < split.buckets[k].size(); ++at) {
      TextItem& item = split.buckets[k][at];
      const float reach = kApartLines * item.font_size;
      auto near = std::lower_bound(ys.begin(), ys.end(), item.y - reach);
      const bool apart = near == ys.end() || !(*near < item.y + reach);
      (is_centred[k][at] && apart ? split.spanning : kept).push_back(std::move(item));
    }
    split.buckets[k] = std::move(kept);
  }
  return split;
}

void log_partition(uint32_t page, std::span<const ColumnRange> columns, const ColumnSplit& split) {
  if (!log::enabled(log::Level::Debug)) return;
  log_debug("page {}: {} columns, {} spanning items", page, columns.size(), split.spanning.size());
  for (size_t k = 0; k < columns.size(); ++k) {
    log_debug("  col {}: x=[{:.0f}..{:.0f}] {} items", k, columns[k].x_min, columns[k].x_max,
              split.buckets[k].size());
  }
  if (!log::enabled(log::Level::Trace)) return;
  for (size_t k = 0; k < columns.size(); ++k) {
    for (const TextItem& item : split.buckets[k]) {
      log_at(log::Level::Trace, kLayoutTarget, "  col {} <- x={:7.1f} y={:7.1f} {}", k, item.x, item.y,
             quoted_text(truncate_chars(item.text, 60)));
    }
  }
}

bool by_y_descending(const TextLine& a, const TextLine& b) { return total_greater(a.y, b.y); }

// A column's lines split at breaks much wider than its usual line gap; the longest run is the
// column's body, the rest (a figure caption, a footnote block) is read after all bodies. In a
// band between figures set across the page (`whole_column`) a band's column is short and a
// section title's gap splits it into runs of like length: the column is read as it stands, and
// the Markdown writer moves a footnote or figure that breaks a paragraph to the paragraph's end.
void split_main_and_rest(std::vector<TextLine> lines, std::vector<TextLine>& main_lines,
                         std::vector<TextLine>& rest_lines, bool whole_column) {
  if (lines.size() <= 2 || whole_column) {
    main_lines = std::move(lines);
    return;
  }
  std::vector<float> gaps;
  for (size_t i = 0; i + 1 < lines.size(); ++i) gaps.push_back(lines[i].y - lines[i + 1].y);
  std::vector<float> sorted = gaps;
  std::sort(sorted.begin(), sorted.end(), total_less);
  float threshold = std::max(30.0f, 3.0f * sorted[sorted.size() / 2]);
  size_t best_start = 0, best_len = 0, start = 0;
  bool any_break = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    bool ends_run = i + 1 == lines.size() || gaps[i] > threshold;
    if (i + 1 < lines.size() && gaps[i] > threshold) any_break = true;
    if (!ends_run) continue;
    size_t len = i + 1 - start;
    if (len >= best_len) {
      best_start = start;
      best_len = len;
    }
    start = i + 1;
  }
  if (!any_break) {
    main_lines = std::move(lines);
    return;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    bool in_main = i >= best_start && i < best_start + best_len;
    (in_main ? main_lines : rest_lines).push_back(std::move(lines[i]));
  }
}

std::vector<TextLine> assemble_newspaper(std::vector<std::vector<TextLine>> column_lines,
                                         std::vector<TextLine> spanning_lines, bool in_band = false) {
  size_t count = column_lines.size();
  std::vector<std::vector<TextLine>> main_lines(count), rest_lines(count);
  for (size_t k = 0; k < count; ++k)
    split_main_and_rest(std::move(column_lines[k]), main_lines[k], rest_lines[k], in_band);

  float top = std::numeric_limits<float>::infinity();
  for (const auto& lines : main_lines) {
    if (lines.empty()) continue;
    float highest = lines.front().y;
    for (const TextLine& line : lines) highest = std::max(highest, line.y);
    top = std::min(top, highest);
  }
  top += 5.0f;

  std::vector<TextLine> above, below;
  for (TextLine& line : spanning_lines) (line.y > top ? above : below).push_back(std::move(line));
  for (auto& rest : rest_lines) {
    std::vector<TextLine> kept;
    for (TextLine& line : rest) (line.y > top ? above : kept).push_back(std::move(line));
    rest = std::move(kept);
  }
  std::stable_sort(above.begin(), above.end(), by_y_descending);
  std::stable_sort(below.begin(), below.end(), by_y_descending);

  std::vector<TextLine> out = std::move(above);
  for (auto& lines : main_lines) std::move(lines.begin(), lines.end(), std::back_inserter(out));
  for (auto& lines : rest_lines) std::move(lines.begin(), lines.end(), std::back_inserter(out));
  std::move(below.begin(), below.end(), std::back_inserter(out));
  return out;
}

std::vector<TextLine> assemble_tabular(std::vector<std::vector<TextLine>> column_lines,
                                       std::vector<TextLine> spanning_lines) {
  std::vector<TextLine> all = std::move(spanning_lines);
  for (auto& lines : column_lines) std::move(lines.begin(), lines.end(), std::back_inserter(all));
  auto first_x = [](const TextLine& line) { return line.items.empty() ? 0.0f : line.items.front().x; };
  std::stable_sort(all.begin(), all.end(), [&](const TextLine& a, const TextLine& b) {
    if (total_order_key(a.y) != total_order_key(b.y)) return total_greater(a.y, b.y);
    return total_less(first_x(a), first_x(b));
  });
  // Reordering a merged line once, after its last merge, gives what reordering after every
  // merge gives (stable sorts by the same key), without re-sorting a growing line each time.
  std::vector<TextLine> kept;
  std::vector<bool> merged;
  for (TextLine& line : all) {
    if (!kept.empty() && kept.back().page == line.page && std::fabs(kept.back().y - line.y) < 3.0f) {
      TextLine& target = kept.back();
      std::move(line.items.begin(), line.items.end(), std::back_inserter(target.items));
      merged.back() = true;
    } else {
      kept.push_back(std::move(line));
      merged.push_back(false);
    }
  }
  for (size_t i = 0; i < kept.size(); ++i) {
    if (merged[i]) order_line_items(kept[i].items);
  }
  return kept;
}

float line_width(const TextLine& line) {
  float left = INFINITY, right = -INFINITY;
  for (const TextItem& item : line.items) {
    left = std::fmin(left, item.x);
    right = std::fmax(right, right_edge(item));
  }
  return right > left ? right - left : 0.0f;
}

// Most of a band's column lines run across their column from its left edge: running text, read
// column by column. Short lines side by side (an author row, a table's rows) and lines centred
// in their column (the names and addresses of a title block) are read row by row.
size_t wide_lines(const std::vector<TextLine>& lines, const ColumnRange& range) {
  const float width = range.x_max - range.x_min;
  return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const TextLine& line) {
    return line_width(line) >= 0.6f * width && line_left(line) <= range.x_min + 0.15f * width;
  }));
}

// Runs a few ems apart: a figure's labels or a table's cells side by side, not words.
bool has_wide_gap(const TextLine& line) {
  constexpr float kWideGapEms = 1.5f;
  float right = NAN;
  for (const TextItem& item : line.items) {
    if (item.x - right > kWideGapEms * std::max(item.font_size, 1.0f)) return true;
    right = std::isnan(right) ? right_edge(item) : std::fmax(right, right_edge(item));
  }
  return false;
}

bool band_is_prose(const std::vector<std::vector<TextLine>>& columns, std::span<const ColumnRange> ranges) {
  size_t lines = 0, wide = 0, gapped = 0;
  for (size_t k = 0; k < columns.size(); ++k) {
    lines += columns[k].size();
    wide += wide_lines(columns[k], ranges[k]);
    gapped += static_cast<size_t>(std::count_if(columns[k].begin(), columns[k].end(), has_wide_gap));
  }
  return lines > 0 && 2 * wide >= lines && 2 * gapped < lines;
}

// Every column holds running text of its own: a page of display formulas whose numbers and
// long lines fill a right margin is one column, however its items divide.
bool every_column_is_prose(const std::vector<std::vector<TextLine>>& columns, std::span<const ColumnRange> ranges) {
  constexpr size_t kMinLines = 5;
  for (size_t k = 0; k < columns.size(); ++k) {
    if (columns[k].size() < kMinLines || 2 * wide_lines(columns[k], ranges[k]) < columns[k].size()) return false;
  }
  return true;
}

// One horizontal slice of a page: its column lines with the lines across the columns that lie
// above or below them, or (`across_block`) a block of lines across the columns between column
// text, read as it stands.
struct Band {
  std::vector<std::vector<TextLine>> columns;
  std::vector<TextLine> across;
  bool across_block = false;
  // Each column line's place in its column's grouping, which a script's raised or lowered
  // parts keep beside their line where the order by height would not.
  std::vector<std::vector<size_t>> places;
};

// Cuts a page's columns across at lines that run over the full width with column text both
// above and below them (a figure or table set across the page mid-page), and at a gap that
// every column leaves empty with short lines in two columns above it and text in two columns
// below it (under an author row). Each band has its own columns. One band when nothing cuts the page.
std::vector<Band> cut_into_bands(std::vector<std::vector<TextLine>> column_lines, std::vector<TextLine> spanning,
                                 std::span<const ColumnRange> ranges) {
  struct Entry {
    float y;
    int column;  // -1: a line across the columns
    size_t index;
  };
  const size_t column_count = column_lines.size();
  std::vector<Entry> entries;
  std::vector<float> steps;
  for (size_t k = 0; k < column_count; ++k) {
    for (size_t i = 0; i < column_lines[k].size(); ++i) {
      entries.push_back({column_lines[k][i].y, static_cast<int>(k), i});
      if (i > 0 && column_lines[k][i - 1].y > column_lines[k][i].y)
        steps.push_back(column_lines[k][i - 1].y - column_lines[k][i].y);
    }
  }
  for (size_t i = 0; i < spanning.size(); ++i) entries.push_back({spanning[i].y, -1, i});
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return total_greater(a.y, b.y); });
  std::sort(steps.begin(), steps.end(), total_less);
  const float wide_gap = std::max(30.0f, steps.empty() ? 0.0f : 2.5f * steps[steps.size() / 2]);

  // For each position: column lines before it, and distinct columns from it to the end.
  const size_t n = entries.size();
  std::vector<size_t> column_lines_before(n + 1, 0);
  for (size_t i = 0; i < n; ++i) column_lines_before[i + 1] = column_lines_before[i] + (entries[i].column >= 0);
  std::vector<size_t> columns_after(n + 1, 0);
  std::vector<bool> seen(column_count, false);
  for (size_t i = n; i-- > 0;) {
    columns_after[i] = columns_after[i + 1];
    if (int c = entries[i].column; c >= 0 && !seen[static_cast<size_t>(c)]) {
      seen[static_cast<size_t>(c)] = true;
      ++columns_after[i];
    }
  }

  std::vector<Band> bands(1);
  bands.back().columns.resize(column_count);
  bands.back().places.resize(column_count);
  std::vector<bool> band_columns(column_count, false);
  float last_column_y = NAN;
  auto start_band = [&](bool across_block) {
    bands.emplace_back().columns.resize(column_count);
    bands.back().places.resize(column_count);
    bands.back().across_block = across_block;
    std::fill(band_columns.begin(), band_columns.end(), false);
    last_column_y = NAN;
  };
  for (size_t i = 0; i < n; ++i) {
    const Entry& e = entries[i];
    if (e.column < 0) {
      const bool between = column_lines_before[i] > 0 && column_lines_before[n] - column_lines_before[i] > 0;
      if (between && !bands.back().across_block) start_band(true);
      if (!between && bands.back().across_block) start_band(false);
      bands.back().across.push_back(std::move(spanning[e.index]));
      continue;
    }
    const size_t column = static_cast<size_t>(e.column);
    const size_t columns_above = static_cast<size_t>(std::count(band_columns.begin(), band_columns.end(), true));
    // A gap cuts only under short lines side by side (an author row): in running text the
    // columns' gaps meet by chance.
    if (bands.back().across_block || (last_column_y - e.y > wide_gap && columns_above >= 2 && columns_after[i] >= 2 &&
                                      !band_is_prose(bands.back().columns, ranges)))
      start_band(false);
    bands.back().columns[column].push_back(std::move(column_lines[column][e.index]));
    bands.back().places[column].push_back(e.index);
    band_columns[column] = true;
    last_column_y = e.y;
  }
  for (Band& band : bands) {
    for (size_t k = 0; k < column_count; ++k) {
      std::vector<size_t> order(band.columns[k].size());
      std::iota(order.begin(), order.end(), size_t{0});
      std::stable_sort(order.begin(), order.end(),
                       [&](size_t a, size_t b) { return band.places[k][a] < band.places[k][b]; });
      std::vector<TextLine> lines;
      lines.reserve(order.size());
      for (size_t at : order) lines.push_back(std::move(band.columns[k][at]));
      band.columns[k] = std::move(lines);
    }
  }
  return bands;
}

// Over a column that starts far lower (a journal's side notes beside the abstract), the lines of
// another column above its top that hold the paper's title, set well larger than the text, are
// the title block over both: read before the columns, in their column's order (a raised mark
// stays beside its name).
std::vector<TextLine> lift_title_block(std::vector<std::vector<TextLine>>& column_lines) {
  constexpr float kTitleScale = 1.5f;
  std::vector<TextItem> sample;
  for (const auto& lines : column_lines) {
    for (const TextLine& line : lines) sample.insert(sample.end(), line.items.begin(), line.items.end());
  }
  const float text_size = median_font_size(sample);
  std::vector<TextLine> head;
  if (!(text_size > 0)) return head;
  for (size_t k = 0; k < column_lines.size(); ++k) {
    float others_top = -INFINITY;
    for (size_t j = 0; j < column_lines.size(); ++j) {
      if (j == k) continue;
      for (const TextLine& line : column_lines[j]) others_top = std::fmax(others_top, line.y);
    }
    if (!std::isfinite(others_top)) continue;
    auto above = [&](const TextLine& line) { return line.y > others_top; };
    const bool title = std::any_of(column_lines[k].begin(), column_lines[k].end(), [&](const TextLine& line) {
      return above(line) && std::any_of(line.items.begin(), line.items.end(), [&](const TextItem& item) {
               return item.font_size >= kTitleScale * text_size;
             });
    });
    if (!title) continue;
    std::vector<TextLine>& lines = column_lines[k];
    auto block_end = std::stable_partition(lines.begin(), lines.end(), above);
    // A paragraph that runs on beside the other column stays in its column, its first lines too:
    // the block ends where the gap is wider than the one under it.
    auto parts_there = [&](std::vector<TextLine>::iterator at) {
      const float gap = std::prev(at)->y - at->y;
      return std::next(at) != lines.end() && gap > 1.5f * (at->y - std::next(at)->y);
    };
    while (block_end != lines.begin() && block_end != lines.end() && !parts_there(block_end)) --block_end;
    std::move(lines.begin(), block_end, std::back_inserter(head));
    lines.erase(lines.begin(), block_end);
  }
  return head;
}

// The title block goes after the lines across the page above it (a journal's running head).
std::vector<TextLine> with_title_block(std::vector<TextLine> lines, std::vector<TextLine> head) {
  if (head.empty()) return lines;
  const float top = head.front().y;
  auto at = std::find_if(lines.begin(), lines.end(), [&](const TextLine& line) { return !(line.y > top); });
  lines.insert(at, std::make_move_iterator(head.begin()), std::make_move_iterator(head.end()));
  return lines;
}

// The column lines and the lines across them, in reading order.
std::vector<TextLine> assemble_columns(std::vector<std::vector<TextLine>> column_lines,
                                       std::vector<TextLine> spanning_lines, std::span<const ColumnRange> columns,
                                       uint32_t page, bool stacks) {
  bool newspaper = stacks || is_newspaper_layout(column_lines, columns);
  log_debug("page {}: layout={}", page, newspaper ? "newspaper" : "tabular");
  if (!newspaper) return assemble_tabular(std::move(column_lines), std::move(spanning_lines));
  if (!every_column_is_prose(column_lines, columns))
    return assemble_newspaper(std::move(column_lines), std::move(spanning_lines));
  std::vector<Band> bands = cut_into_bands(std::move(column_lines), std::move(spanning_lines), columns);
  // Columns of running text are read whole, each before the next: split at a section title's
  // gap into runs, two columns' top runs would be read row by row above their bodies.
  if (bands.size() == 1) return assemble_newspaper(std::move(bands[0].columns), std::move(bands[0].across), true);
  log_debug("page {}: {} bands across the columns", page, bands.size());
  std::vector<TextLine> out;
  for (Band& band : bands) {
    std::vector<TextLine> lines;
    if (band.across_block) {
      lines = std::move(band.across);
    } else if (band_is_prose(band.columns, columns)) {
      lines = assemble_newspaper(std::move(band.columns), std::move(band.across), true);
    } else {
      lines = assemble_tabular(std::move(band.columns), std::move(band.across));
    }
    std::move(lines.begin(), lines.end(), std::back_inserter(out));
  }
  return out;
}

}  // namespace

std::vector<TextLine> group_column_page(std::vector<TextItem> page_items, std::span<const ColumnRange> columns,
                                        uint32_t page, float space_factor, bool stacks) {
  std::vector<bool> marked = spanning_marks(page_items, columns);
  size_t marked_count = static_cast<size_t>(std::count(marked.begin(), marked.end(), true));
  if (marked_count > 0) log_debug("page {}: pre-masked {} spanning-line items", page, marked_count);

  ColumnSplit split = partition_items(std::move(page_items), marked, columns);
  log_partition(page, columns, split);

  std::vector<std::vector<TextLine>> column_lines;
  column_lines.reserve(columns.size());
  for (auto& bucket : split.buckets) column_lines.push_back(group_single_column(std::move(bucket), space_factor));
  std::vector<TextLine> spanning_lines = group_single_column(std::move(split.spanning), space_factor);
  std::vector<TextLine> head = stacks ? lift_title_block(column_lines) : std::vector<TextLine>{};
  return with_title_block(assemble_columns(std::move(column_lines), std::move(spanning_lines), columns, page, stacks),
                          std::move(head));
}

}  // namespace pagewright::layout

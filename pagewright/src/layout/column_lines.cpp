#include "layout/column_lines.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "layout/layout_log.h"
#include "layout/single_column.h"
#include "layout/text_measure.h"
#include "types/numeric.h"

namespace pagewright::layout {

namespace {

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

ColumnSplit partition_items(std::vector<TextItem> items, const std::vector<bool>& marked,
                            std::span<const ColumnRange> columns) {
  ColumnSplit split;
  split.buckets.resize(columns.size());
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
      split.buckets[best].push_back(std::move(item));
    }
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
// column's body, the rest (a figure caption, a footnote block) is read after all bodies.
void split_main_and_rest(std::vector<TextLine> lines, std::vector<TextLine>& main_lines,
                         std::vector<TextLine>& rest_lines) {
  if (lines.size() <= 2) {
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
                                         std::vector<TextLine> spanning_lines) {
  size_t count = column_lines.size();
  std::vector<std::vector<TextLine>> main_lines(count), rest_lines(count);
  for (size_t k = 0; k < count; ++k) split_main_and_rest(std::move(column_lines[k]), main_lines[k], rest_lines[k]);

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

}  // namespace

std::vector<TextLine> group_column_page(std::vector<TextItem> page_items, std::span<const ColumnRange> columns,
                                        uint32_t page, float space_factor) {
  std::vector<bool> marked = spanning_marks(page_items, columns);
  size_t marked_count = static_cast<size_t>(std::count(marked.begin(), marked.end(), true));
  if (marked_count > 0) log_debug("page {}: pre-masked {} spanning-line items", page, marked_count);

  ColumnSplit split = partition_items(std::move(page_items), marked, columns);
  log_partition(page, columns, split);

  std::vector<std::vector<TextLine>> column_lines;
  column_lines.reserve(columns.size());
  for (auto& bucket : split.buckets) column_lines.push_back(group_single_column(std::move(bucket), space_factor));
  std::vector<TextLine> spanning_lines = group_single_column(std::move(split.spanning), space_factor);
  bool newspaper = is_newspaper_layout(column_lines, columns);
  log_debug("page {}: layout={}", page, newspaper ? "newspaper" : "tabular");
  return newspaper ? assemble_newspaper(std::move(column_lines), std::move(spanning_lines))
                   : assemble_tabular(std::move(column_lines), std::move(spanning_lines));
}

}  // namespace pagewright::layout

// Two stacks of column text with a gutter between them that only lines without column text
// beside them cross: a title and author block over both columns, a figure or table set across
// the page, a footer. Those lines fill the gutter's bins, so no whitespace valley shows it.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <span>
#include <string>

#include "layout/columns.h"
#include "layout/coverage.h"
#include "layout/layout_log.h"
#include "layout/page_text.h"
#include "types/numeric.h"

namespace pagewright::layout {

namespace {

constexpr float kCandidateShare = 0.4f;  // of the histogram's peak
constexpr float kMinGutter = 8.0f;
constexpr size_t kMaxCandidates = 4;
constexpr size_t kMinFullLines = 8;
constexpr float kFullLineShare = 0.45f;
constexpr float kMinFullRatio = 0.4f;
constexpr float kMinOverlap = 0.5f;
constexpr size_t kMaxCrossingBands = 5;
constexpr float kMarginGap = 2.0f;
constexpr float kSameEdge = 2.0f;
constexpr size_t kColumnLines = 4;
constexpr size_t kMinLineLetters = 8;

// The centre, in bins, of the widest stretch of [start, end) whose counts are at most
// `lowest` + 1, and its width: a gutter lies there, not where a column's short lines end.
std::pair<float, size_t> lowest_stretch(std::span<const uint32_t> histogram, size_t start, size_t end,
                                        uint32_t lowest) {
  size_t best_start = start, best_width = 0;
  for (size_t i = start; i < end;) {
    if (histogram[i] > lowest + 1) {
      ++i;
      continue;
    }
    const size_t from = i;
    while (i < end && histogram[i] <= lowest + 1) ++i;
    if (i - from > best_width) best_start = from, best_width = i - from;
  }
  return {static_cast<float>(2 * best_start + best_width) * 0.5f, best_width};
}

// Where a gutter may lie, in bins, most likely first: runs of bins well below the peak, lowest
// first, then the lowest stretch of the page's middle half, which a table or a figure's labels
// set across the page can fill above the runs' threshold.
std::vector<float> gutter_candidates(std::span<const uint32_t> histogram, float bin_width, float extent) {
  struct Run {
    size_t start, end;
    uint32_t lowest;
  };
  const uint32_t peak = *std::max_element(histogram.begin(), histogram.end());
  const uint32_t threshold = saturating_cast<uint32_t>(static_cast<float>(peak) * kCandidateShare);
  std::vector<Run> runs;
  for (size_t i = 0; i < histogram.size();) {
    if (histogram[i] > threshold) {
      ++i;
      continue;
    }
    Run run{i, i, histogram[i]};
    while (i < histogram.size() && histogram[i] <= threshold) run.lowest = std::min(run.lowest, histogram[i++]);
    run.end = i;
    const float width = static_cast<float>(run.end - run.start) * bin_width;
    const float centre = static_cast<float>(run.start + run.end) * 0.5f * bin_width;
    if (width >= kMinGutter && centre > 0.05f * extent && centre < 0.95f * extent) runs.push_back(run);
  }
  std::stable_sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.lowest < b.lowest; });
  if (runs.size() > kMaxCandidates) runs.resize(kMaxCandidates);
  std::vector<float> gutters;
  for (const Run& run : runs) gutters.push_back(lowest_stretch(histogram, run.start, run.end, run.lowest).first);

  const size_t n = histogram.size(), first = n / 4, last = n - n / 4;
  if (first >= last) return gutters;
  const uint32_t lowest = *std::min_element(histogram.begin() + static_cast<std::ptrdiff_t>(first),
                                            histogram.begin() + static_cast<std::ptrdiff_t>(last));
  auto [middle, width] = lowest_stretch(histogram, first, last, lowest);
  const bool known = std::any_of(runs.begin(), runs.end(), [&](const Run& run) {
    return middle >= static_cast<float>(run.start) && middle <= static_cast<float>(run.end);
  });
  if (!known && static_cast<float>(width) * bin_width >= kMinGutter / 2) gutters.push_back(middle);
  return gutters;
}

// The lines of one side of the gutter that run across most of it in words, by baseline.
struct Stack {
  // Lines of words: a chart's tick labels and a formula's numbers say nothing either way.
  size_t word_lines = 0;
  std::vector<float> full_ys;  // ascending
  // Full lines of different text that start and end together, as a justified column's do.
  size_t justified = 0;
};

struct FullLine {
  float left, right;
  size_t text;  // a hash of the line's text
};

// The start of the widest window of `xs` (sorted) no wider than `reach`, and its length.
std::pair<size_t, size_t> densest_window(std::span<const float> xs, float reach) {
  std::pair<size_t, size_t> best{0, 0};
  for (size_t i = 0, j = 0; i < xs.size(); ++i) {
    while (xs[i] - xs[j] > reach) ++j;
    if (i - j + 1 > best.second) best = {j, i - j + 1};
  }
  return best;
}

// Lines repeated word for word (an affiliation under each name of an author block) count once;
// of the rest, those at the most common left edge that end at their most common right edge.
size_t justified_lines(std::vector<FullLine> lines) {
  std::sort(lines.begin(), lines.end(), [](const FullLine& a, const FullLine& b) { return a.text < b.text; });
  lines.erase(std::unique(lines.begin(), lines.end(), [](const FullLine& a, const FullLine& b) { return a.text == b.text; }),
              lines.end());
  std::sort(lines.begin(), lines.end(), [](const FullLine& a, const FullLine& b) { return a.left < b.left; });
  std::vector<float> edges;
  for (const FullLine& line : lines) edges.push_back(line.left);
  const auto [from, count] = densest_window(edges, kSameEdge);
  edges.clear();
  for (size_t k = from; k < from + count; ++k) edges.push_back(lines[k].right);
  std::sort(edges.begin(), edges.end());
  return densest_window(edges, kSameEdge).second;
}

// `items` top to bottom.
Stack side_stack(std::span<const TextItem* const> items, float side_left, float side_right) {
  Stack stack;
  std::vector<FullLine> full;
  const float width = side_right - side_left;
  for (size_t i = 0; i < items.size();) {
    const float line_y = items[i]->y;
    float left = std::numeric_limits<float>::infinity(), right = -std::numeric_limits<float>::infinity();
    size_t j = i;
    size_t letters = 0, text = 0;
    while (j < items.size() && (j == i || std::fabs(items[j]->y - line_y) < 3.0f)) {
      left = std::min(left, std::max(items[j]->x, side_left));
      right = std::max(right, std::min(right_edge(*items[j]), side_right));
      letters += count_words_letters(items[j]->text).letters;
      text = text * 31 + std::hash<std::string>{}(items[j]->text);
      ++j;
    }
    i = j;
    if (letters < kMinLineLetters) continue;  // not words: a formula's numbers "(9)" down a margin
    ++stack.word_lines;
    if (right - left >= kFullLineShare * width && !std::isnan(line_y)) {
      stack.full_ys.push_back(line_y);
      full.push_back({left, right, text});
    }
  }
  std::sort(stack.full_ys.begin(), stack.full_ys.end());
  stack.justified = justified_lines(std::move(full));
  return stack;
}

// Many full lines, or a few justified ones: a column under figures set at the top of the page
// may hold only half a dozen lines.
bool is_column_text(const Stack& stack) {
  const bool enough = stack.full_ys.size() >= kMinFullLines || stack.justified >= kColumnLines;
  return enough && static_cast<float>(stack.full_ys.size()) >= kMinFullRatio * static_cast<float>(stack.word_lines);
}

// How the rows of column text and the items across the gutter interleave, top to bottom.
struct Crossings {
  size_t bands = 0;         // runs of rows that cross the gutter
  size_t beside_rows = 0;   // rows that cross it beside column text
  size_t column_rows = 0;   // rows of column text that do not
};

// The gutter is crossed in a few bands of rows with no column text beside them (a title block,
// a figure or table across the page, a footer), not here and there between the columns' lines
// as a line of one column of text crosses any gap the others leave.
Crossings count_crossings(const Stack& left, const Stack& right, std::span<const TextItem* const> crossing) {
  struct Row {
    float y;
    float reach;  // within this height another row is the same row
    bool crossing;
  };
  std::vector<Row> rows;
  for (const Stack* stack : {&left, &right}) {
    for (float y : stack->full_ys) rows.push_back({y, 2.0f, false});
  }
  for (const TextItem* item : crossing) rows.push_back({item->y, std::max(2.0f, 0.5f * item->font_size), true});
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return total_greater(a.y, b.y); });
  struct Merged {
    bool crossing = false;
    bool column_text = false;
  };
  std::vector<Merged> merged;
  float last_y = 0, last_reach = 0;
  for (const Row& row : rows) {
    if (merged.empty() || !(last_y - row.y < std::max(last_reach, row.reach))) merged.emplace_back();
    merged.back().crossing = merged.back().crossing || row.crossing;
    merged.back().column_text = merged.back().column_text || !row.crossing;
    last_y = row.y;
    last_reach = row.reach;
  }
  Crossings out;
  for (size_t i = 0; i < merged.size(); ++i) {
    if (merged[i].crossing && (i == 0 || !merged[i - 1].crossing)) ++out.bands;
    if (merged[i].crossing && merged[i].column_text) ++out.beside_rows;
    if (!merged[i].crossing) ++out.column_rows;
  }
  return out;
}

// Four lines or more of a column's width that start and end together (a justified column's
// lines) cross the gutter: it runs through a column, not between two. Lines across the page
// (a caption's) and a figure's labels or a table's cells may.
bool crossed_by_a_column(std::vector<const TextItem*> crossing, float narrower_side, float extent) {
  std::erase_if(crossing, [&](const TextItem* item) {
    const float width = effective_width(*item);
    return width < 0.8f * narrower_side || width > 0.6f * extent;
  });
  std::stable_sort(crossing.begin(), crossing.end(),
                   [](const TextItem* a, const TextItem* b) { return total_less(a->x, b->x); });
  for (size_t i = 0; i < crossing.size(); ++i) {
    size_t same = 0;
    for (size_t j = i; j < crossing.size() && crossing[j]->x - crossing[i]->x <= kSameEdge; ++j) {
      if (std::fabs(right_edge(*crossing[j]) - right_edge(*crossing[i])) <= kSameEdge) ++same;
    }
    if (same >= kColumnLines) return true;
  }
  return false;
}

// Where a row has text on both sides of the gutter and none across it, the gap between the two
// is a gutter's width, not a word space of one line parted at the gutter's place. `order` top
// to bottom.
bool gutter_is_wide(ItemRefs order, float gutter) {
  std::vector<float> gaps;
  for (size_t i = 0; i < order.size();) {
    const float row_y = order[i]->y;
    float left_end = -std::numeric_limits<float>::infinity(), right_start = std::numeric_limits<float>::infinity();
    bool across = false;
    size_t j = i;
    for (; j < order.size() && (j == i || std::fabs(order[j]->y - row_y) < 3.0f); ++j) {
      const TextItem& item = *order[j];
      if (right_edge(item) <= gutter) {
        left_end = std::max(left_end, right_edge(item));
      } else if (item.x >= gutter) {
        right_start = std::min(right_start, item.x);
      } else {
        across = true;
      }
    }
    if (!across && std::isfinite(left_end) && std::isfinite(right_start)) gaps.push_back(right_start - left_end);
    i = j;
  }
  if (gaps.size() < 3) return true;
  std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2), gaps.end());
  return gaps[gaps.size() / 2] >= kMinGutter;
}

// The smaller stack's full lines when the gutter parts two stacks of column text. `items` top
// to bottom.
std::optional<size_t> stacks_beside(ItemRefs items, float gutter, float min_x, float max_x) {
  std::vector<const TextItem*> left, right, crossing;
  for (const TextItem* item : items) {
    if (right_edge(*item) <= gutter) {
      left.push_back(item);
    } else if (item->x >= gutter) {
      right.push_back(item);
    } else {
      crossing.push_back(item);
    }
  }
  const Stack left_stack = side_stack(left, min_x, gutter);
  const Stack right_stack = side_stack(right, gutter, max_x);
  if (!is_column_text(left_stack) || !is_column_text(right_stack)) return std::nullopt;
  const float overlap = std::min(left_stack.full_ys.back(), right_stack.full_ys.back()) -
                        std::max(left_stack.full_ys.front(), right_stack.full_ys.front());
  const float shorter = std::min(left_stack.full_ys.back() - left_stack.full_ys.front(),
                                 right_stack.full_ys.back() - right_stack.full_ys.front());
  if (!(overlap >= kMinOverlap * shorter)) return std::nullopt;
  if (crossed_by_a_column(crossing, std::min(gutter - min_x, max_x - gutter), max_x - min_x) ||
      !gutter_is_wide(items, gutter))
    return std::nullopt;
  const Crossings crossings = count_crossings(left_stack, right_stack, crossing);
  // A table across the page sits beside its own cells, a footer beside a column's last line.
  if (crossings.bands > kMaxCrossingBands || crossings.beside_rows * 4 > crossings.column_rows) return std::nullopt;
  return std::min(left_stack.full_ys.size(), right_stack.full_ys.size());
}

// Left edges in the page's middle that eight lines or more start at: the second column's
// margin, with the gutter just before it.
std::vector<float> margin_candidates(ItemRefs items, float min_x, float extent) {
  std::vector<float> xs;
  for (const TextItem* item : items) {
    if (item->x > min_x + 0.2f * extent && item->x < min_x + 0.8f * extent) xs.push_back(item->x);
  }
  std::sort(xs.begin(), xs.end());
  std::vector<std::pair<size_t, float>> margins;  // starts, x
  for (size_t i = 0; i < xs.size();) {
    size_t j = i;
    while (j < xs.size() && xs[j] - xs[i] <= 1.0f) ++j;
    if (j - i >= kMinFullLines) margins.emplace_back(j - i, xs[i] - kMarginGap);
    i = j;
  }
  std::stable_sort(margins.begin(), margins.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<float> out;
  for (size_t k = 0; k < margins.size() && k < kMaxCandidates; ++k) out.push_back(margins[k].second);
  return out;
}

}  // namespace

PageText page_text(ItemRefs items, uint32_t page) {
  PageText out;
  for (const TextItem* item : items) {
    if (item->page != page || item->kind.is_image()) continue;
    const float right = right_edge(*item);
    if (!std::isfinite(item->x) || !std::isfinite(right) || !std::isfinite(item->y)) continue;
    out.items.push_back(item);
    out.min_x = std::min(out.min_x, item->x);
    out.max_x = std::max(out.max_x, right);
  }
  std::stable_sort(out.items.begin(), out.items.end(),
                   [](const TextItem* a, const TextItem* b) { return total_greater(a->y, b->y); });
  return out;
}

bool stacks_beside_gutter(ItemRefs items, uint32_t page, float gutter) {
  const PageText p = page_text(items, page);
  return p.usable() && gutter > p.min_x && gutter < p.max_x && stacks_beside(p.items, gutter, p.min_x, p.max_x);
}

std::optional<std::vector<ColumnRange>> stacked_columns(ItemRefs items, uint32_t page) {
  const PageText p = page_text(items, page);
  if (!p.usable()) return std::nullopt;
  const std::vector<const TextItem*>& page_items = p.items;
  const float min_x = p.min_x, max_x = p.max_x, extent = max_x - min_x;
  const auto [bin_width, bins] = histogram_bins(extent);
  const std::vector<uint32_t> histogram = coverage_histogram(page_items, min_x, extent, bin_width, bins);
  std::vector<float> gutters = margin_candidates(page_items, min_x, extent);
  for (float bin : gutter_candidates(histogram, bin_width, extent)) gutters.push_back(min_x + bin * bin_width);
  // A gap between a column of list labels and their entries is no gutter.
  std::vector<float> cuts = gutters;
  std::sort(cuts.begin(), cuts.end(), total_less);
  cuts.erase(std::unique(cuts.begin(), cuts.end(),
                         [](float a, float b) { return total_order_key(a) == total_order_key(b); }),
             cuts.end());
  const std::vector<bool> parts_labels = cuts_parting_labels(cuts, page_items);
  auto labels_beside = [&](float gutter) {
    return parts_labels[static_cast<size_t>(std::lower_bound(cuts.begin(), cuts.end(), gutter, total_less) -
                                            cuts.begin())];
  };
  // The gutter that leaves the most column text on its poorer side.
  std::optional<float> best;
  size_t best_lines = 0;
  for (float gutter : gutters) {
    if (labels_beside(gutter)) continue;
    auto lines = stacks_beside(page_items, gutter, min_x, max_x);
    if (lines && *lines > best_lines) best = gutter, best_lines = *lines;
  }
  if (!best) return std::nullopt;
  log_debug("page {}: column stacks beside a gutter at x={:.1f} ({} full lines on the poorer side)", page, *best,
            best_lines);
  return std::vector<ColumnRange>{{min_x, *best}, {*best, max_x}};
}

std::optional<ColumnsUnderABlock> stacks_under_a_block(ItemRefs items, uint32_t page) {
  constexpr size_t kMaxCuts = 6;
  const PageText p = page_text(items, page);
  if (!p.usable()) return std::nullopt;
  const float centre = 0.5f * (p.min_x + p.max_x);
  struct Row {
    float y;
    size_t end;  // the index in `p.items` after the row
    bool crossing;
  };
  std::vector<Row> rows;
  for (size_t i = 0; i < p.items.size();) {
    const float row_y = p.items[i]->y;
    bool crossing = false;
    size_t j = i;
    for (; j < p.items.size() && (j == i || std::fabs(p.items[j]->y - row_y) < 3.0f); ++j)
      crossing = crossing || (p.items[j]->x < centre && right_edge(*p.items[j]) > centre);
    rows.push_back({row_y, j, crossing});
    i = j;
  }
  // Cuts under the last row of a block across the page's middle, the lowest first: the first
  // with two stacks of column text under it and nothing of them above.
  size_t tried = 0;
  for (size_t r = rows.size(); r-- > 1 && tried < kMaxCuts;) {
    if (rows[r].crossing || !rows[r - 1].crossing) continue;
    ++tried;
    const ItemRefs below(p.items.data() + rows[r - 1].end, p.items.size() - rows[r - 1].end);
    if (auto columns = stacked_columns(below, page))
      return ColumnsUnderABlock{0.5f * (rows[r - 1].y + rows[r].y), std::move(*columns)};
  }
  return std::nullopt;
}

}  // namespace pagewright::layout

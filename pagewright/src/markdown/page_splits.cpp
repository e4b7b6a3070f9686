/*
 * Decides how each page is divided before table detection, then regroups a split page's text items
 * into lines to match. `split_page` takes a gutter from `column_split_hint`, unless rectangle
 * clusters drawn across it veto it. It then falls back to two dense blocks of rectangle clusters,
 * and then to prose columns missed by the hint. It also records a chart split when one hint box
 * sits between two prose columns. Prose pages additionally get bands for tables ruled across their
 * gutters. `group_split_pages` later uses the recorded splits to group each page's items column by
 * column or around its chart bands.
 */
#include "markdown/page_splits.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "extractor/selections.h"
#include "log/log.h"
#include "markdown/font_stats.h"
#include "markdown/near_box.h"
#include "markdown/page_line_index.h"
#include "markdown/table_detectors.h"
#include "markdown/words.h"
#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

constexpr std::string_view kTarget = "pagewright::markdown";

void debug(const std::string& message) { log::write(log::Level::Debug, kTarget, message); }

// Rectangles as boxes with non-negative extents.
std::vector<Box> normalised(std::span<const PdfRect> rects) {
  std::vector<Box> out;
  out.reserve(rects.size());
  for (const PdfRect& r : rects) {
    Box b{r.x, r.y, r.width, r.height};
    // A negative extent is flipped by moving the origin, e.g. x 100 with width -20 becomes x 80
    // with width 20.
    if (b.width < 0) b.x += b.width, b.width = -b.width;
    if (b.height < 0) b.y += b.height, b.height = -b.height;
    out.push_back(b);
  }
  return out;
}

struct Extent {
  // The starting infinities let the first box set every side; an empty cluster leaves the extent
  // inverted.
  float left = INFINITY, right = -INFINITY, bottom = INFINITY, top = -INFINITY;
};

Extent cluster_extent(std::span<const Box> boxes, const std::vector<size_t>& cluster) {
  Extent e;
  for (size_t i : cluster) {
    const Box& b = boxes[i];
    e.left = std::fmin(e.left, b.x);
    e.right = std::fmax(e.right, b.x + b.width);
    e.bottom = std::fmin(e.bottom, b.y);
    e.top = std::fmax(e.top, b.y + b.height);
  }
  return e;
}

float centre(const TextItem& item) { return item.x + item.width * 0.5f; }

bool within(float v, float lo, float hi) { return v >= lo && v <= hi; }

// A rectangle cluster spanning boundary b whose rows carry short items right of b: the
// (bottom, top) band it covers.
std::optional<std::pair<float, float>> spanning_band(const Extent& c, float b, std::span<const TextItem> items) {
  // A cluster spans b if it starts more than 20 left of b and ends within 60 left to 10 right of
  // b, or more than 20 past b. It also spans b if it starts within 20 left of b and ends in that
  // same near band.
  bool spans = (c.left < b - 20 && (within(c.right, b - 60, b + 10) || c.right > b + 20)) ||
               (within(c.left, b - 20, b) && within(c.right, b - 60, b + 10));
  if (!spans || items.empty()) return std::nullopt;
  std::vector<float> rows;
  for (const TextItem& item : items) {
    float cx = centre(item);
    // Rows are the distinct baselines, within 2 of each other, of items centred inside the cluster
    // horizontally and within 2 of its vertical span.
    if (!(cx > c.left && cx < c.right) || !within(item.y, c.bottom - 2, c.top + 2)) continue;
    if (std::none_of(rows.begin(), rows.end(), [&](float r) { return std::fabs(r - item.y) <= 2; }))
      rows.push_back(item.y);
  }
  if (rows.size() < 2) return std::nullopt;
  // Baselines of the short items right of the boundary, sorted once: each row asks for the
  // nearest by bisection.
  std::vector<float> right_ys;
  for (const TextItem& item : items) {
    if (item.width <= 150 && centre(item) > b && !std::isnan(item.y)) right_ys.push_back(item.y);
  }
  std::sort(right_ys.begin(), right_ys.end());
  size_t count = 0;
  for (float row : rows) {
    // `lower_bound` at row - 2 finds the smallest short-item baseline at or above it, and the row
    // matches if that baseline is within row + 2.
    auto it = std::lower_bound(right_ys.begin(), right_ys.end(), row - 2);
    if (it != right_ys.end() && *it <= row + 2) ++count;
  }
  // At least two matching rows, and at least half of all rows: 3 of 5 passes (6 >= 5), 2 of 5 does
  // not.
  if (count >= 2 && 2 * count >= rows.size()) return std::make_pair(c.bottom, c.top);
  return std::nullopt;
}

// A side-by-side split given by the column hint stands unless rectangle clusters spanning a
// boundary hold most of the items right of it (a table or chart drawn across the gutter).
bool vetoed_by_spanning_clusters(const PageSplitInput& in, std::span<const layout::ColumnRange> ranges) {
  std::vector<Box> boxes = normalised(in.rects);
  // Five rectangles or fewer never veto a split.
  if (boxes.size() <= 5) return false;
  auto clusters = cluster_rects(boxes, 3.0f, 6);
  for (size_t k = 0; k + 1 < ranges.size(); ++k) {
    // Each boundary between neighbouring ranges is tested at the left range's right end.
    float b = ranges[k].x_max;
    std::vector<std::pair<float, float>> bands;
    for (const auto& cluster : clusters) {
      if (auto band = spanning_band(cluster_extent(boxes, cluster), b, in.items)) bands.push_back(*band);
    }
    if (bands.empty()) continue;
    size_t n = 0, m = 0;
    for (const TextItem& item : in.items) {
      if (!(centre(item) > b)) continue;
      ++n;
      if (std::any_of(bands.begin(), bands.end(),
                      [&](const auto& band) { return within(item.y, band.first - 2, band.second + 2); }))
        ++m;
    }
    // Vetoes when at least 60% of the items right of b lie in a spanning band. The integer form is
    // 10m < 6n, so n = 10 and m = 6 vetoes.
    if (!(10 * m < 6 * n)) return true;
  }
  return false;
}

// Two blocks of dense rectangle clusters side by side (two charts or tables next to each
// other): the split between them.
std::optional<float> split_from_rect_clusters(const PageSplitInput& in) {
  std::vector<Box> boxes = normalised(in.rects);
  // Rectangles smaller than 5 in either direction are dropped, and at least 60 must remain.
  std::erase_if(boxes, [](const Box& b) { return !(b.width >= 5 && b.height >= 5); });
  if (boxes.size() < 60) return std::nullopt;
  std::vector<float> widths;
  for (const Box& b : boxes) widths.push_back(b.width);
  std::stable_sort(widths.begin(), widths.end(), total_less);
  float median = widths[widths.size() / 2];
  // Boxes wider than ten times the median width are dropped before clustering.
  std::erase_if(boxes, [&](const Box& b) { return b.width > 10 * median; });
  auto clusters = cluster_rects(boxes, 3.0f, 6);
  if (clusters.size() <= 3) return std::nullopt;
  std::vector<Extent> candidates;
  for (const auto& cluster : clusters) {
    Extent e = cluster_extent(boxes, cluster);
    // Candidates are clusters of 30 boxes or more, 30 to 400 wide and 10 to 400 tall.
    if (cluster.size() >= 30 && within(e.right - e.left, 30, 400) && within(e.top - e.bottom, 10, 400))
      candidates.push_back(e);
  }
  if (candidates.size() <= 3) return std::nullopt;
  auto [lo, hi] = items_extent(in.items);
  // Sides are judged against the middle of the text's extent, or against x 400 when the page has
  // no items.
  const float mid = in.items.empty() ? 400.0f : (lo + hi) / 2;
  auto left_of_mid = [&](const Extent& e) { return (e.left + e.right) / 2 < mid; };
  size_t pairs = 0;
  for (size_t i = 0; i < candidates.size(); ++i) {
    for (size_t j = i + 1; j < candidates.size(); ++j) {
      const Extent &a = candidates[i], &c = candidates[j];
      // Counts pairs on opposite sides whose vertical overlap exceeds half the shorter one. For
      // spans 100..200 and 150..260, overlap 50 is not above 50.
      float overlap = std::fmin(a.top, c.top) - std::fmax(a.bottom, c.bottom);
      float smaller = std::fmin(a.top - a.bottom, c.top - c.bottom);
      if (overlap > 0.5f * smaller && left_of_mid(a) != left_of_mid(c)) ++pairs;
    }
  }
  if (pairs < 3) return std::nullopt;
  // Three such pairs guarantee candidates on both sides. The split lies midway between the
  // rightmost edge on the left and the leftmost edge on the right, e.g. 300 and 340 give 320.
  float left_edge = -INFINITY, right_edge = INFINITY;
  for (const Extent& e : candidates) {
    if (left_of_mid(e))
      left_edge = std::fmax(left_edge, e.right);
    else
      right_edge = std::fmin(right_edge, e.left);
  }
  float split = (left_edge + right_edge) / 2;
  if (log::enabled(log::Level::Debug))
    debug(fmt::format("page {}: hint-derived side-by-side split at x={:.1f}", in.page, split));
  return split;
}

// The whole page as one region: every item index, with all rectangles and lines.
TableRegion whole_page(const PageSplitInput& in) {
  TableRegion region;
  region.indices.resize(in.items.size());
  std::iota(region.indices.begin(), region.indices.end(), size_t{0});
  region.rects.assign(in.rects.begin(), in.rects.end());
  region.lines.assign(in.lines.begin(), in.lines.end());
  return region;
}

// The y-ranges of tables ruled across a prose page's gutters: three horizontal rules or more
// of one extent, each crossing every gutter, one after another with no more than a table's row
// block between them. A frame (two rules and two sides) is no table.
std::vector<std::pair<float, float>> ruled_bands_across(std::span<const PdfLine> lines,
                                                         std::span<const layout::ColumnRange> columns) {
  constexpr float kFlat = 1.0f, kSameExtent = 6.0f, kMaxRowBlock = 250.0f;
  std::vector<const PdfLine*> rules;
  for (const PdfLine& l : lines) {
    // Only lines whose ends differ by at most 1 in y count as horizontal rules.
    if (std::fabs(l.y1 - l.y2) > kFlat) continue;
    const float left = std::fmin(l.x1, l.x2), right = std::fmax(l.x1, l.x2);
    bool crosses_all = true;
    // A rule must reach more than 20 past each gutter on both sides. With fewer than two columns
    // this loop does not run, and every flat line passes.
    for (size_t k = 0; k + 1 < columns.size(); ++k) {
      const float gutter = columns[k].x_max;
      crosses_all = crosses_all && left < gutter - 20.0f && right > gutter + 20.0f;
    }
    if (crosses_all) rules.push_back(&l);
  }
  // Rules are sorted by descending y, so each run below walks from the highest rule downwards.
  std::sort(rules.begin(), rules.end(), [](const PdfLine* a, const PdfLine* b) { return total_greater(a->y1, b->y1); });
  std::vector<std::pair<float, float>> bands;
  size_t start = 0;
  // `i` runs to `rules.size()` so the last run is closed by the same code. A rule joins the
  // current run if it lies within 250 of the previous rule and both of its ends are within 6 of
  // the run's first rule.
  for (size_t i = 1; i <= rules.size(); ++i) {
    const bool joins = i < rules.size() && rules[i - 1]->y1 - rules[i]->y1 <= kMaxRowBlock &&
                       std::fabs(std::fmin(rules[i]->x1, rules[i]->x2) - std::fmin(rules[start]->x1, rules[start]->x2)) <=
                           kSameExtent &&
                       std::fabs(std::fmax(rules[i]->x1, rules[i]->x2) - std::fmax(rules[start]->x1, rules[start]->x2)) <=
                           kSameExtent;
    if (joins) continue;
    // Runs of three or more become (lowest y, highest y). Rules at 700, 650 and 600 of one extent
    // give (600, 700); a frame's two rules stay out.
    if (i - start >= 3) bands.emplace_back(rules[i - 1]->y1, rules[start]->y1);
    start = i;
  }
  return bands;
}

}  // namespace

PageSplit split_page(const PageSplitInput& in) {
  PageSplit split;
  if (!in.hint_boxes.empty() && log::enabled(log::Level::Debug))
    debug(fmt::format("page {}: {} chart region(s) masked from table detection", in.page, in.hint_boxes.size()));
  // The page's text columns, chart text left out; the retry over a divided page reads their
  // count.
  std::vector<const TextItem*> off_hint;
  // Items near a hint box are left out of column detection, so chart labels do not invent columns.
  off_hint.reserve(in.items.size());
  const NearBoxIndex near_boxes(in.hint_boxes);
  for (const TextItem& item : in.items) {
    if (!near_boxes.near(item)) off_hint.push_back(&item);
  }
  const std::vector<layout::ColumnRange> columns = layout::detect_columns(layout::ItemRefs(off_hint), in.page, false);
  split.column_count = columns.size();
  std::optional<float> chart_x;
  // A chart split needs exactly one hint box, and a prose gutter at least 40 inside it on both
  // sides. A box spanning x 100..500 accepts 300 and rejects 120.
  if (in.hint_boxes.size() == 1) {
    const BoundingBox& box = in.hint_boxes.front();
    std::vector<TextItem> off_hint_items;
    off_hint_items.reserve(off_hint.size());
    for (const TextItem* item : off_hint) off_hint_items.push_back(*item);
    auto x = prose_column_split(off_hint_items);
    if (x && *x - std::fmin(box.x0, box.x1) >= 40 && std::fmax(box.x0, box.x1) - *x >= 40) chart_x = x;
  }

  // The gap-based hint is the first choice. When it gives two ranges, rectangle clusters drawn
  // across its gutter can still cancel it.
  std::vector<layout::ColumnRange> ranges = column_split_hint(in.items);
  if (ranges.size() == 2 && vetoed_by_spanning_clusters(in, ranges)) {
    if (log::enabled(log::Level::Debug))
      debug(fmt::format("page {}: side-by-side split vetoed by spanning rect cluster", in.page));
    ranges.clear();
  }
  if (ranges.empty()) {
    // Only this rectangle-cluster fallback records `side_by_side`. Its ranges run from the text's
    // extent to the split, or from 0 to 800 when the page has no items.
    if (auto x = split_from_rect_clusters(in)) {
      auto [lo, hi] = items_extent(in.items);
      if (in.items.empty()) lo = 0, hi = 800;
      ranges = {{lo, *x}, {*x, hi}};
      split.side_by_side = ranges;
    }
  }
  if (chart_x) split.chart_split = ChartSplit{in.hint_boxes.front(), *chart_x};
  // Two or more columns of running prose whose gutter the split hint missed (runs that start
  // inside a line fill the gap between the columns' left edges): tables are searched column
  // by column, or aligned words of neighbouring lines across the gutter read as a table.
  if (ranges.empty() && !chart_x && columns.size() >= 2 &&
      layout::columns_have_prose(columns, layout::ItemRefs(off_hint))) {
    // Only reached with no ranges and no chart split, so prose columns never combine with the
    // other splits.
    ranges = columns;
    split.prose_columns = true;
  }

  // A table ruled across the gutters of a prose page is searched whole, in a band of its own;
  // column by column each column would hold a piece of it.
  std::vector<std::pair<float, float>> across;
  if (split.prose_columns) across = ruled_bands_across(in.lines, ranges);
  // Bands are open at both ends, matching the item selection in the loop below.
  auto in_band_across = [&](const TextItem& item) {
    return std::any_of(across.begin(), across.end(),
                       [&](const auto& band) { return item.y > band.first && item.y < band.second; });
  };
  for (const auto& [lower, upper] : across) {
    TableRegion region;
    for (size_t i = 0; i < in.items.size(); ++i) {
      if (in.items[i].y > lower && in.items[i].y < upper) region.indices.push_back(i);
    }
    for (const PdfLine& l : in.lines) {
      // Ruled lines of this page that lie wholly inside the band, allowing 1 of slack, go with its
      // region.
      if (l.page == in.page && std::fmin(l.y1, l.y2) >= lower - 1.0f && std::fmax(l.y1, l.y2) <= upper + 1.0f)
        region.lines.push_back(l);
    }
    if (log::enabled(log::Level::Debug))
      debug(fmt::format("page {}: table ruled across the columns at y={:.0f}..{:.0f}", in.page, lower, upper));
    split.regions.push_back(std::move(region));
  }

  // Without ranges `across` is always empty, since bands are only built for prose columns.
  if (ranges.empty()) {
    split.regions.push_back(whole_page(in));
  } else {
    for (const layout::ColumnRange& r : ranges) {
      TableRegion region;
      for (size_t i = 0; i < in.items.size(); ++i) {
        float x = in.items[i].x;
        // An item is placed by its left x with 2 of slack on each side. Items within 2 of a
        // boundary can land in both regions: with a boundary at 300, x 301 passes both tests.
        if (x >= r.x_min - 2 && x < r.x_max + 2 && !in_band_across(in.items[i])) region.indices.push_back(i);
      }
      region.rects = extractor::rects_overlapping_x_range(in.rects, in.page, r.x_min, r.x_max, r.x_max - r.x_min);
      region.lines = extractor::lines_crossing_x_range(in.lines, in.page, r.x_min, r.x_max);
      split.regions.push_back(std::move(region));
    }
  }
  // Any second region marks the page as split, and `merged` then keeps the whole page alongside
  // the parts.
  split.was_split = split.regions.size() > 1;
  if (log::enabled(log::Level::Debug))
    debug(fmt::format("page {}: {} bands (was_split={})", in.page, split.regions.size(), split.was_split));
  if (split.was_split) split.merged = whole_page(in);
  return split;
}

std::vector<layout::ColumnRange> prose_column_ranges(std::span<const TextItem> items, uint32_t page) {
  // Returns nothing unless detection finds at least two columns that `columns_have_prose` accepts.
  std::vector<layout::ColumnRange> columns = layout::detect_columns(items, page, false);
  if (columns.size() < 2) return {};
  std::vector<const TextItem*> refs;
  refs.reserve(items.size());
  for (const TextItem& item : items) refs.push_back(&item);
  if (!layout::columns_have_prose(columns, refs)) return {};
  return columns;
}

namespace {

// Digits plus the listed separators, signs, brackets and currency symbols count as numeric.
bool is_numeric_char(char32_t c) {
  return (c >= '0' && c <= '9') ||
         std::u32string_view(U",.-+%\u20AC$\u00A3\u00A5()").find(c) != std::u32string_view::npos;
}

}  // namespace

// An item counts when at least 60% of its trimmed code points are numeric: "12.5%" has 5 of 5,
// while "Q3" has 1 of 2 and does not count.
size_t count_numeric_items(std::span<const TextItem> items) {
  size_t count = 0;
  for (const TextItem& item : items) {
    std::string_view t = unicode::trim(item.text);
    if (t.empty()) continue;
    size_t chars = 0, numeric = 0, pos = 0;
    while (pos < t.size()) {
      ++chars;
      if (is_numeric_char(unicode::next_char(t, pos))) ++numeric;
    }
    if (static_cast<float>(numeric) / static_cast<float>(chars) >= 0.6f) ++count;
  }
  return count;
}

size_t count_row_aligned(std::span<const TextItem> items, std::span<const TextItem> others, float tolerance) {
  // Baselines of `others` sorted once: each item asks for the nearest one by bisection.
  std::vector<float> ys;
  ys.reserve(others.size());
  for (const TextItem& o : others) {
    if (!std::isnan(o.y)) ys.push_back(o.y);
  }
  std::sort(ys.begin(), ys.end());
  size_t count = 0;
  for (const TextItem& item : items) {
    // Both the first baseline at or above item.y and the one before it are checked. With ys {100,
    // 110}, item 104 and tolerance 5: 110 is 6 away, 100 is 4 away, so it counts.
    auto it = std::lower_bound(ys.begin(), ys.end(), item.y);
    bool near = (it != ys.end() && std::fabs(*it - item.y) < tolerance) ||
                (it != ys.begin() && std::fabs(*(it - 1) - item.y) < tolerance);
    if (near) ++count;
  }
  return count;
}

std::vector<layout::ColumnRange> column_split_hint(std::span<const TextItem> items) {
  const size_t n = items.size();
  // Fewer than 40 items give no hint.
  if (n < 40) return {};
  std::vector<float> xs;
  xs.reserve(n);
  for (const TextItem& item : items) xs.push_back(item.x);
  std::stable_sort(xs.begin(), xs.end(), total_less);
  const float lo = xs.front(), hi = xs.back(), range = hi - lo;
  std::vector<float> candidates;
  // A gap of 30 or more between sorted x values, with at least 20 values on each side. Its
  // midpoint must lie in the middle 60% of the range: for lo 50 and hi 550, between 150 and 450.
  for (size_t l = 20; l + 20 <= n; ++l) {
    if (!(xs[l] - xs[l - 1] >= 30)) continue;
    float mid = (xs[l] + xs[l - 1]) * 0.5f;
    if (mid >= lo + 0.2f * range && mid <= lo + 0.8f * range) candidates.push_back(mid);
  }
  if (candidates.empty()) return {};
  // Centres and extents sorted once: balance and crossing counts by bisection.
  std::vector<float> centres;
  centres.reserve(n);
  for (const TextItem& item : items) centres.push_back(centre(item));
  std::stable_sort(centres.begin(), centres.end(), total_less);
  std::vector<float> balanced;
  for (float h : candidates) {
    // At least a fifth of item centres must lie on each side of the gap, e.g. 20 of 100.
    size_t m = static_cast<size_t>(std::lower_bound(centres.begin(), centres.end(), h, total_less) - centres.begin());
    if (std::min(m, n - m) >= n / 5) balanced.push_back(h);
  }
  if (balanced.empty()) return {};
  // Several plausible gutters (balanced gaps 50 or more apart) leave the page whole; checked
  // before the crossings, so at most two close candidates are ever counted.
  size_t distinct = 0;
  // Candidates ascend because they come from sorted x. A new distinct gutter starts whenever one
  // lies 50 or more past the last one kept.
  float last_kept = 0;
  for (float h : balanced) {
    if (distinct == 0 || !(h - last_kept < 50)) {
      last_kept = h;
      ++distinct;
    }
  }
  if (distinct > 1) return {};
  std::optional<float> best;
  size_t best_crossing = 0;
  // The gap crossed by the fewest items wins, and on ties the leftmost is kept.
  for (float h : balanced) {
    size_t crossing = 0;
    for (const TextItem& item : items) {
      if (item.x < h && h < item.x + item.width) ++crossing;
    }
    if (!best || crossing < best_crossing) best = h, best_crossing = crossing;
  }
  // More than max(2, n/20) crossings reject the split; 100 items allow 5.
  if (best_crossing > std::max<size_t>(2, n / 20)) return {};
  const float split = *best;
  std::vector<TextItem> left, right;
  for (const TextItem& item : items) (centre(item) < split ? left : right).push_back(item);
  // A mostly textual left side (under 30% numeric) facing a mostly numeric right side (70% or
  // more), with half the right items on left-side baselines, reads as a label-and-value table, so
  // no split is given.
  if (!left.empty() && !right.empty() &&
      static_cast<float>(count_numeric_items(left)) / static_cast<float>(left.size()) < 0.3f &&
      static_cast<float>(count_numeric_items(right)) / static_cast<float>(right.size()) >= 0.7f &&
      static_cast<float>(count_row_aligned(right, left, 5.0f)) / static_cast<float>(right.size()) >= 0.5f)
    return {};
  // The ranges share the split as their common edge and reach the outermost item x values.
  return {{lo, split}, {split, hi}};
}

bool is_prose_item(const TextItem& item) {
  // Prose items are 80 wide or more, have four words or more, and at least half of their code
  // points are letters.
  if (item.text.empty() || !(item.width >= 80) || count_words(item.text) < 4) return false;
  size_t chars = 0, letters = 0, pos = 0;
  while (pos < item.text.size()) {
    ++chars;
    if (unicode::is_letter(unicode::next_char(item.text, pos))) ++letters;
  }
  return 2 * letters >= chars;
}

std::optional<float> prose_column_split(std::span<const TextItem> items) {
  std::vector<const TextItem*> prose;
  for (const TextItem& item : items) {
    if (is_prose_item(item)) prose.push_back(&item);
  }
  // Fewer than 12 prose items give no split.
  if (prose.size() < 12) return std::nullopt;
  std::stable_sort(prose.begin(), prose.end(),
                   [](const TextItem* a, const TextItem* b) { return total_less(a->x, b->x); });
  struct Cluster {
    double sum = 0;
    float mean = 0;
    float bottom = INFINITY, top = -INFINITY;
    size_t members = 0;
  };
  // Items come in ascending x, so a cluster whose mean lies more than 12 left of an item can
  // take no later item either, and cluster means ascend in the order the clusters were made:
  // the first cluster an item may join is the first still open.
  std::vector<Cluster> clusters;
  size_t open = 0;
  for (const TextItem* item : prose) {
    while (open < clusters.size() && clusters[open].mean < item->x - 12) ++open;
    Cluster* target = nullptr;
    // An item joins the first open cluster only if its mean is within 12; otherwise it starts a
    // new one. The mean is recomputed from a double sum.
    if (open < clusters.size() && std::fabs(clusters[open].mean - item->x) <= 12) target = &clusters[open];
    if (!target) target = &clusters.emplace_back();
    target->sum += item->x;
    target->members += 1;
    target->mean = static_cast<float>(target->sum / static_cast<double>(target->members));
    target->bottom = std::fmin(target->bottom, item->y);
    target->top = std::fmax(target->top, item->y);
  }
  std::vector<const Cluster*> kept;
  for (const Cluster& c : clusters) {
    // Only clusters of more than five items count, and exactly two must remain.
    if (c.members > 5) kept.push_back(&c);
  }
  if (kept.size() != 2) return std::nullopt;
  const Cluster& a = *kept[0];
  const Cluster& b = *kept[1];
  float m1 = std::fmin(a.mean, b.mean), m2 = std::fmax(a.mean, b.mean);
  // The column means must be 120 or more apart, and each column at least 60 tall. They must
  // overlap by 40% of the shorter one: spans 100..500 and 300..700 overlap by 200, which is at
  // least 160.
  if (!(m2 - m1 >= 120)) return std::nullopt;
  float extent_a = a.top - a.bottom, extent_b = b.top - b.bottom;
  if (!(extent_a >= 60) || !(extent_b >= 60)) return std::nullopt;
  float overlap = std::fmax(0.0f, std::fmin(a.top, b.top) - std::fmax(a.bottom, b.bottom));
  if (overlap < 0.4f * std::fmin(extent_a, extent_b)) return std::nullopt;
  return (m1 + m2) * 0.5f;
}

std::vector<TextLine> group_side_by_side(float split, const LineGrouping& grouping, std::vector<TextItem> items) {
  std::vector<TextItem> left, right;
  // Items exactly at the split go right. Each half is grouped on its own, and all left lines come
  // before the right ones.
  for (TextItem& item : items) (item.x >= split ? right : left).push_back(std::move(item));
  std::vector<TextLine> lines;
  for (std::vector<TextItem>* half : {&left, &right}) {
    if (half->empty()) continue;
    auto grouped =
        layout::group_lines(std::move(*half), grouping.space_factors, grouping.table_pages, grouping.hint_boxes);
    std::move(grouped.begin(), grouped.end(), std::back_inserter(lines));
  }
  return lines;
}

namespace {

// The lines of one page split around its chart: above each band of hint boxes the two prose
// columns one after the other, the band itself as one block, and the rest below the last band.
std::vector<TextLine> group_chart_page(std::vector<TextItem> items, const ChartSplit& split, uint32_t page,
                                       const LineGrouping& grouping) {
  // Pages without hint boxes use an empty list that outlives the call.
  static const std::vector<BoundingBox> kNone;
  auto hints_it = grouping.hint_boxes.find(page);
  const std::vector<BoundingBox>& hints = hints_it == grouping.hint_boxes.end() ? kNone : hints_it->second;
  std::vector<std::pair<float, float>> intervals;
  // Boxes are padded by 8 and sorted by descending top. An interval whose top reaches the current
  // band's bottom extends it: band (400, 520) and interval (300, 410) become (300, 520).
  for (const BoundingBox& b : hints) intervals.emplace_back(b.y0 - 8, b.y1 + 8);
  std::stable_sort(intervals.begin(), intervals.end(),
                   [](const auto& a, const auto& b) { return total_greater(a.second, b.second); });
  std::vector<std::pair<float, float>> bands;
  for (const auto& [lower, upper] : intervals) {
    if (!bands.empty() && upper >= bands.back().first) {
      bands.back().first = std::fmin(bands.back().first, lower);
      bands.back().second = std::fmax(bands.back().second, upper);
    } else {
      bands.emplace_back(lower, upper);
    }
  }
  std::vector<TextLine> lines;
  auto append = [&](std::vector<TextLine> more) { std::move(more.begin(), more.end(), std::back_inserter(lines)); };
  const NearBoxIndex near_boxes(hints);
  std::vector<TextItem> rest = std::move(items);
  // Bands are taken top-down. Items above a band and away from every hint are grouped as two
  // columns, and those inside it or near any hint as one block. The rest carries on to the next
  // band.
  for (const auto& [lower, upper] : bands) {
    std::vector<TextItem> above, inside, below;
    for (TextItem& item : rest) {
      bool near = near_boxes.near(item);
      if (item.y > upper && !near)
        above.push_back(std::move(item));
      else if (item.y >= lower || near)
        inside.push_back(std::move(item));
      else
        below.push_back(std::move(item));
    }
    append(group_side_by_side(split.split_x, grouping, std::move(above)));
    if (!inside.empty())
      append(layout::group_lines(std::move(inside), grouping.space_factors, grouping.table_pages, grouping.hint_boxes));
    rest = std::move(below);
  }
  // Whatever lies below the last band, or the whole page when there are no bands, is grouped as
  // two columns.
  append(group_side_by_side(split.split_x, grouping, std::move(rest)));
  return lines;
}

}  // namespace

std::vector<TextLine> group_split_pages(std::vector<TextItem> items, const PageSplits& splits,
                                        const LineGrouping& grouping) {
  std::vector<TextItem> plain;
  std::map<uint32_t, std::vector<TextItem>> side_items, chart_items;
  for (TextItem& item : items) {
    // A page listed in both maps is handled as a chart page.
    if (splits.chart.contains(item.page))
      chart_items[item.page].push_back(std::move(item));
    else if (splits.side_by_side.contains(item.page))
      side_items[item.page].push_back(std::move(item));
    else
      plain.push_back(std::move(item));
  }
  std::vector<TextLine> lines = layout::group_into_lines(std::move(plain), grouping.space_factors, grouping.table_pages,
                                                         grouping.hint_boxes, grouping.image_boxes, false);
  for (auto& [page, page_items] : side_items) {
    std::vector<TextLine> page_lines;
    // Items within 2 of a boundary are copied into both neighbouring ranges.
    for (const layout::ColumnRange& r : splits.side_by_side.at(page)) {
      std::vector<TextItem> range;
      for (const TextItem& item : page_items) {
        if (item.x >= r.x_min - 2 && item.x < r.x_max + 2) range.push_back(item);
      }
      if (range.empty()) continue;
      auto grouped =
          layout::group_lines(std::move(range), grouping.space_factors, grouping.table_pages, grouping.hint_boxes);
      std::move(grouped.begin(), grouped.end(), std::back_inserter(page_lines));
    }
    // Each page's lines from all its ranges are interleaved by descending baseline; lines on the
    // same baseline keep their range order.
    std::stable_sort(page_lines.begin(), page_lines.end(),
                     [](const TextLine& a, const TextLine& b) { return total_greater(a.y, b.y); });
    std::move(page_lines.begin(), page_lines.end(), std::back_inserter(lines));
  }
  for (auto& [page, page_items] : chart_items) {
    auto page_lines = group_chart_page(std::move(page_items), splits.chart.at(page), page, grouping);
    std::move(page_lines.begin(), page_lines.end(), std::back_inserter(lines));
  }
  // Pages come from three separate groupings, so a stable sort on the page number alone puts pages
  // in order while keeping each page's internal line order.
  std::stable_sort(lines.begin(), lines.end(), [](const TextLine& a, const TextLine& b) { return a.page < b.page; });
  return lines;
}

}  // namespace pagewright::markdown

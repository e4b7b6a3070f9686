/*
 * Decides whether text read as a table lies over a chart or diagram by counting vector marks
 * inside the text's padded bounding box. Both entry points build that box with area_of first.
 * lies_on_a_chart then tries tick marks, slanted strokes, bars among rectangles that hold none of
 * the items, and separated boxes that each hold two text lines, answering true at the first test
 * that passes. lies_on_a_drawing runs only the stroke test and, on request, the tick test.
 */
#include "tables/chart_marks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "types/geometry.h"
#include "types/numeric.h"

namespace pagewright::tables {

namespace {

constexpr size_t kFewestTicks = 4;
constexpr size_t kFewestBars = 3;
constexpr float kTickLength = 0.6f;    // of the body size
constexpr float kBarLengthSpread = 1.3f;
constexpr size_t kFewestNodes = 3;
constexpr float kSmallestNode = 10.0f;
constexpr float kNodeGap = 2.0f;
constexpr size_t kFewestStrokes = 3;
// tan 2°: a segment steeper than this from both axes is drawn aslant.
constexpr float kAxisSlope = 0.0349208f;

struct Area {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // Points on the edges count as inside.
  bool holds(float x, float y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// Each item spans from x to x plus its width (a negative width counts as 0), and from its baseline
// up by its font size; the union grows by pad on every side. An empty span would leave infinite
// bounds, which is why both callers return early on no items.
Area area_of(std::span<const TextItem> items, float pad) {
  Area a{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
         -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  for (const TextItem& item : items) {
    a.x0 = std::fmin(a.x0, item.x);
    a.x1 = std::fmax(a.x1, item.x + std::fmax(item.width, 0.0f));
    a.y0 = std::fmin(a.y0, item.y);
    a.y1 = std::fmax(a.y1, item.y + item.font_size);
  }
  return {a.x0 - pad, a.y0 - pad, a.x1 + pad, a.y1 + pad};
}

// A tick is a segment within 0.01 of upright or level, longer than 0.5 and at most `longest`,
// whose midpoint lies in the area. With body size 10, longest is 6, so a 4-unit tick counts and a
// full-width rule does not.
size_t tick_marks(const Area& area, std::span<const PdfLine> lines, float longest) {
  size_t ticks = 0;
  for (const PdfLine& l : lines) {
    const float dx = std::fabs(l.x2 - l.x1), dy = std::fabs(l.y2 - l.y1);
    const bool axis_parallel = (dx < 0.01f && dy > 0.5f && dy <= longest) || (dy < 0.01f && dx > 0.5f && dx <= longest);
    if (axis_parallel && area.holds((l.x1 + l.x2) * 0.5f, (l.y1 + l.y2) * 0.5f)) ++ticks;
  }
  return ticks;
}

// Segments drawn aslant, neither along nor across the page: the edges of a tree or a diagram,
// the arrows of a flow chart, the polyline of a plotted curve. A table draws none.
size_t slanted_strokes(const Area& area, std::span<const PdfLine> lines) {
  size_t n = 0;
  for (const PdfLine& l : lines) {
    const float dx = std::fabs(l.x2 - l.x1), dy = std::fabs(l.y2 - l.y1);
    // Skips segments 0.5 or shorter on either axis and those within about 2° of either axis: from
    // (100, 560) to (250, 561), dy 1 is at most 0.0349 × 150 ≈ 5.2, so the segment is a rule.
    if (!(dx > 0.5f && dy > 0.5f) || dy <= kAxisSlope * dx || dx <= kAxisSlope * dy) continue;
    if (area.holds((l.x1 + l.x2) * 0.5f, (l.y1 + l.y2) * 0.5f)) ++n;
  }
  return n;
}

// Boxes on one base (bottom for upright bars, left edge for lying ones) whose lengths differ.
bool has_bars(const std::vector<Box>& boxes, bool upright) {
  std::map<int64_t, std::pair<float, float>> lengths;  // base key -> (shortest, longest)
  std::map<int64_t, size_t> counts;
  for (const Box& b : boxes) {
    // Bases are keyed by rounding twice the coordinate, so bases in one half-unit bucket share a
    // key; 500.2 gives 1000.
    const int64_t base = saturating_cast<int64_t>(std::round((upright ? b.y : b.x) * 2.0f));
    const float length = upright ? b.height : b.width;
    auto [it, fresh] = lengths.try_emplace(base, length, length);
    if (!fresh) it->second = {std::fmin(it->second.first, length), std::fmax(it->second.second, length)};
    ++counts[base];
  }
  for (const auto& [base, n] : counts) {
    const auto [shortest, longest] = lengths[base];
    // Three boxes on one base and a longest length of at least 1.3 times the shortest: heights 20,
    // 45, 70 and 95 pass, three boxes of 30 do not.
    if (n >= kFewestBars && longest >= kBarLengthSpread * shortest) return true;
  }
  return false;
}

// Boxes apart from each other that each hold the table's text of two rows or more: the nodes
// of a diagram (an organisation chart), whose lines the table would read as its rows.
bool has_separate_text_boxes(std::span<const Box> boxes, std::span<const TextItem> items) {
  std::vector<const Box*> nodes;
  for (const Box& b : boxes) {
    // Only boxes of at least 10 by 10 can be nodes. An item is in a box when its centre x and its
    // baseline fall inside, and baselines within 2 of one already seen count once.
    if (!(b.width >= kSmallestNode && b.height >= kSmallestNode)) continue;
    std::vector<float> baselines;
    for (const TextItem& item : items) {
      const float cx = item.x + std::fmax(item.width, 0.0f) * 0.5f;
      if (cx < b.x || cx > b.x + b.width || item.y < b.y || item.y > b.y + b.height) continue;
      if (std::none_of(baselines.begin(), baselines.end(), [&](float y) { return std::fabs(y - item.y) < 2.0f; }))
        baselines.push_back(item.y);
    }
    if (baselines.size() >= 2) nodes.push_back(&b);
  }
  if (nodes.size() < kFewestNodes) return false;
  // Every pair must be separated by more than 2 on some axis; boxes touching side by side, as the
  // cells of one row do, end the test at once.
  for (size_t i = 0; i < nodes.size(); ++i) {
    for (size_t j = i + 1; j < nodes.size(); ++j) {
      const Box &a = *nodes[i], &b = *nodes[j];
      const bool apart = a.x + a.width + kNodeGap < b.x || b.x + b.width + kNodeGap < a.x ||
                         a.y + a.height + kNodeGap < b.y || b.y + b.height + kNodeGap < a.y;
      if (!apart) return false;
    }
  }
  return true;
}

}  // namespace

bool lies_on_a_chart(std::span<const TextItem> table_items, std::span<const PdfRect> rects,
                     std::span<const PdfLine> lines, float body_size) {
  if (table_items.empty()) return false;
  const Area area = area_of(table_items, body_size);
  if (tick_marks(area, lines, kTickLength * body_size) >= kFewestTicks) return true;
  if (slanted_strokes(area, lines) >= kFewestStrokes) return true;
  std::vector<Box> empty_boxes, boxes;
  for (const PdfRect& r : rects) {
    // Rectangles with a negative width or height are turned into a lower-left corner and positive
    // sizes.
    Box b{r.width < 0 ? r.x + r.width : r.x, r.height < 0 ? r.y + r.height : r.y, std::fabs(r.width),
          std::fabs(r.height)};
    // Boxes under 1 on a side or centred outside the area take part in no later test.
    if (!(b.width >= 1.0f && b.height >= 1.0f) || !area.holds(b.x + b.width * 0.5f, b.y + b.height * 0.5f)) continue;
    boxes.push_back(b);
    const bool holds_text = std::any_of(table_items.begin(), table_items.end(), [&](const TextItem& item) {
      // A point 0.3 of the font size above the baseline stands for the item, so an item whose
      // baseline lies on a box's top edge is outside that box.
      const float cx = item.x + std::fmax(item.width, 0.0f) * 0.5f, cy = item.y + item.font_size * 0.3f;
      return cx >= b.x && cx <= b.x + b.width && cy >= b.y && cy <= b.y + b.height;
    });
    if (!holds_text) empty_boxes.push_back(b);
  }
  // Bars come only from boxes holding no item; the node test takes every kept box.
  return has_bars(empty_boxes, true) || has_bars(empty_boxes, false) || has_separate_text_boxes(boxes, table_items);
}

bool lies_on_a_drawing(std::span<const TextItem> table_items, std::span<const PdfLine> lines, float body_size,
                       bool ticks_too) {
  if (table_items.empty()) return false;
  const Area area = area_of(table_items, body_size);
  // Ticks are counted only when ticks_too is set.
  return slanted_strokes(area, lines) >= kFewestStrokes ||
         (ticks_too && tick_marks(area, lines, kTickLength * body_size) >= kFewestTicks);
}

}  // namespace pagewright::tables

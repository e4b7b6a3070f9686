#include "tables/figure_labels.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "types/geometry.h"
#include "types/numeric.h"

namespace pagewright::tables {

namespace {

constexpr size_t kFewestNodes = 3;
constexpr size_t kMostNodeLines = 3;
constexpr float kSmallestNode = 0.8f;  // of the body size, both ways
constexpr float kNodeGap = 0.5f;       // of the body size: boxes closer are a grid's cells
constexpr float kPhraseGap = 1.5f;     // of the item's size: words of one label
constexpr size_t kFewestMarks = 3;
constexpr float kLargestMark = 3.0f;  // of the body size, both ways
constexpr size_t kItemsPerMark = 4;

struct Area {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

Area area_of(std::span<const TextItem> items) {
  Area a{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (const TextItem& item : items) {
    a.x0 = std::fmin(a.x0, item.x);
    a.x1 = std::fmax(a.x1, item.x + std::fmax(item.width, 0.0f));
    a.y0 = std::fmin(a.y0, item.y);
    a.y1 = std::fmax(a.y1, item.y + item.font_size);
  }
  return a;
}

Box normalised(const PdfRect& r) {
  return {r.width < 0 ? r.x + r.width : r.x, r.height < 0 ? r.y + r.height : r.y, std::fabs(r.width),
          std::fabs(r.height)};
}

bool holds(const Box& b, const TextItem& item) {
  const float cx = item.x + std::fmax(item.width, 0.0f) * 0.5f, cy = item.y + item.font_size * 0.3f;
  return cx >= b.x && cx <= b.x + b.width && cy >= b.y && cy <= b.y + b.height;
}

bool same_box(const Box& a, const Box& b) {
  constexpr float kSlack = 1.5f;
  return std::fabs(a.x - b.x) < kSlack && std::fabs(a.y - b.y) < kSlack &&
         std::fabs(a.x + a.width - b.x - b.width) < kSlack && std::fabs(a.y + a.height - b.y - b.height) < kSlack;
}

// A node of a diagram: a box around one label, each of its lines one phrase (a row band of a
// table holds cells spread across it). Returns how many of the items it holds, 0 for no node.
size_t label_count(const Box& b, std::span<const TextItem> items) {
  std::vector<const TextItem*> inside;
  for (const TextItem& item : items) {
    if (holds(b, item)) inside.push_back(&item);
  }
  if (inside.empty()) return 0;
  std::stable_sort(inside.begin(), inside.end(), [](const TextItem* a, const TextItem* b) {
    return total_greater(a->y, b->y) || (!total_greater(b->y, a->y) && total_less(a->x, b->x));
  });
  size_t lines = 1;
  for (size_t k = 1; k < inside.size(); ++k) {
    const TextItem &prev = *inside[k - 1], &cur = *inside[k];
    if (std::fabs(prev.y - cur.y) > 0.5f * std::fmax(prev.font_size, cur.font_size)) {
      ++lines;
      continue;
    }
    const float gap = cur.x - (prev.x + std::fmax(prev.width, 0.0f));
    if (gap > kPhraseGap * std::fmax(prev.font_size, cur.font_size)) return 0;
  }
  return lines <= kMostNodeLines ? inside.size() : 0;
}

bool apart(const Box& a, const Box& b, float gap) {
  return a.x + a.width + gap <= b.x || b.x + b.width + gap <= a.x || a.y + a.height + gap <= b.y ||
         b.y + b.height + gap <= a.y;
}

bool contains(const Box& outer, const Box& inner) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

// Items held by boxes set apart from each other, each around one label; 0 when fewer than
// three such boxes. A box around others is a frame; boxes close to each other are cells.
size_t items_in_nodes(std::span<const TextItem> items, const PageDrawing& drawing, float body_size) {
  std::vector<Box> boxes;
  auto consider = [&](const PdfRect& r) {
    const Box b = normalised(r);
    if (!(b.width >= kSmallestNode * body_size && b.height >= kSmallestNode * body_size)) return;
    if (std::none_of(boxes.begin(), boxes.end(), [&](const Box& o) { return same_box(o, b); })) boxes.push_back(b);
  };
  for (const PdfRect& r : drawing.rects) consider(r);
  for (const PdfRect& r : drawing.shapes) consider(r);
  std::vector<std::pair<Box, size_t>> nodes;
  for (const Box& b : boxes) {
    if (const size_t n = label_count(b, items)) nodes.emplace_back(b, n);
  }
  std::vector<bool> frame(nodes.size(), false);
  for (size_t i = 0; i < nodes.size(); ++i) {
    for (size_t j = 0; j < nodes.size() && !frame[i]; ++j) frame[i] = i != j && contains(nodes[i].first, nodes[j].first);
  }
  size_t kept = 0, held = 0;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (frame[i]) continue;
    bool alone = true;
    for (size_t j = 0; j < nodes.size() && alone; ++j)
      alone = i == j || frame[j] || apart(nodes[i].first, nodes[j].first, kNodeGap * body_size);
    if (!alone) continue;
    ++kept;
    held += nodes[i].second;
  }
  return kept < kFewestNodes ? 0 : held;
}

// Small curved or slanted outlines among the items (or at their edge, where a label stands by
// its node): nodes, arrow heads, plot marks.
size_t marks_among(std::span<const TextItem> items, std::span<const PdfRect> shapes, float body_size) {
  Area a = area_of(items);
  a = {a.x0 - body_size, a.y0 - body_size, a.x1 + body_size, a.y1 + body_size};
  size_t n = 0;
  for (const PdfRect& r : shapes) {
    const Box b = normalised(r);
    if (b.width > kLargestMark * body_size || b.height > kLargestMark * body_size) continue;
    const float cx = b.x + b.width * 0.5f, cy = b.y + b.height * 0.5f;
    if (cx >= a.x0 && cx <= a.x1 && cy >= a.y0 && cy <= a.y1) ++n;
  }
  return n;
}

}  // namespace

std::optional<std::string_view> figure_labels(std::span<const TextItem> table_items, const PageDrawing& drawing,
                                              float body_size) {
  if (table_items.empty() || !(body_size > 0.0f)) return std::nullopt;
  if (2 * items_in_nodes(table_items, drawing, body_size) >= table_items.size()) return "labels in boxes apart";
  const size_t marks = marks_among(table_items, drawing.shapes, body_size);
  if (marks >= kFewestMarks && kItemsPerMark * marks >= table_items.size()) return "labels among drawn marks";
  return std::nullopt;
}

}  // namespace pagewright::tables

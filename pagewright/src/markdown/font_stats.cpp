#include "markdown/font_stats.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "markdown/line_tests.h"
#include "markdown/page_splits.h"
#include "markdown/table_detectors.h"
#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

bool is_bullet_text(std::string_view t) {
  return t == "-" || t == "*" || t == "\u2022" || t == "\u25CF" || t == "\u25CB" || t == "\u25E6" || is_list_item(t);
}

struct ItemExtent {
  float cx, left, right, w, s;
  std::string_view text;
};

bool margin_passes(const ItemExtent& e, float y, const BoundingBox& box) {
  if (e.text.empty() || is_bullet_text(e.text)) return false;
  if (is_caption(e.text)) return true;
  if (e.w <= 18.5f * e.s) return true;
  float lo = std::min(box.y0, box.y1), hi = std::max(box.y0, box.y1);
  float d = y < lo ? lo - y : y - hi;
  float bl = std::min(box.x0, box.x1), br = std::max(box.x0, box.x1);
  float overlap = std::min(e.right, br) - std::max(e.left, bl);
  return d <= std::min(20.0f, std::max(6.0f, 1.85f * e.s)) && overlap >= 0.8f * e.w &&
         e.w <= 0.75f * std::max(std::fabs(box.x1 - box.x0), 1.0f);
}

}  // namespace

int32_t size_key(float font_size) { return saturating_cast<int32_t>(static_cast<double>(font_size) * 10.0); }

float most_frequent_size(const std::unordered_map<int32_t, uint64_t>& size_counts) {
  if (size_counts.empty()) return 12.0f;
  int32_t best_key = 0;
  uint64_t best = 0;
  for (const auto& [key, count] : size_counts) {
    if (count > best || (count == best && key < best_key)) best_key = key, best = count;
  }
  return static_cast<float>(best_key) / 10.0f;
}

FontStats compute_font_stats(std::span<const TextItem> items) {
  FontStats stats;
  for (const TextItem& item : items) {
    if (std::isnan(item.font_size) || item.font_size < 9.0f) continue;
    ++stats.size_counts[size_key(item.font_size)];
    ++stats.counted_items;
  }
  stats.body_size = most_frequent_size(stats.size_counts);
  return stats;
}

std::vector<BoundingBox> merge_hint_boxes(std::span<const std::array<float, 4>> rect_boxes,
                                          std::span<const std::array<float, 4>> line_boxes,
                                          std::span<const TextItem> page_items) {
  std::vector<BoundingBox> result;
  auto add = [&](const std::array<float, 4>& raw, bool gated) {
    BoundingBox box{raw[0], raw[1], raw[2], raw[3]};
    if (gated) {
      // A ruled region counts only where the rest of the page's text runs in two prose columns
      // whose gutter crosses the region well inside its sides.
      std::vector<TextItem> outside;
      for (const TextItem& item : page_items) {
        if (!is_near_box(item, std::span<const BoundingBox>(&box, 1))) outside.push_back(item);
      }
      auto split = prose_column_split(outside);
      if (!split || !(*split - std::fmin(box.x0, box.x1) >= 40) || !(std::fmax(box.x0, box.x1) - *split >= 40)) return;
    }
    BoundingBox grown{std::fmin(box.x0, box.x1), std::fmin(box.y0, box.y1), std::fmax(box.x0, box.x1),
                      std::fmax(box.y0, box.y1)};
    for (size_t i = 0; i < result.size();) {
      const BoundingBox& e = result[i];
      if (e.x0 <= grown.x1 + 3 && grown.x0 <= e.x1 + 3 && e.y0 <= grown.y1 + 3 && grown.y0 <= e.y1 + 3) {
        grown = {std::fmin(grown.x0, e.x0), std::fmin(grown.y0, e.y0), std::fmax(grown.x1, e.x1),
                 std::fmax(grown.y1, e.y1)};
        result[i] = result.back();
        result.pop_back();
      } else {
        ++i;
      }
    }
    result.push_back(grown);
  };
  for (const auto& b : rect_boxes) add(b, false);
  for (const auto& b : line_boxes) add(b, true);
  return result;
}

TableHints collect_table_hints(std::span<const TextItem> items, std::span<const PdfRect> rects,
                               std::span<const PdfLine> lines) {
  std::map<uint32_t, std::vector<TextItem>> by_page;
  for (const TextItem& item : items) {
    if (item.kind.is_text() || item.kind.is_form_field()) by_page[item.page].push_back(item);
  }
  TableHints hints;
  for (const auto& [page, page_items] : by_page) {
    auto boxes =
        merge_hint_boxes(rect_table_hints(page_items, rects, page), line_table_hints(lines, rects, page), page_items);
    if (!boxes.empty()) hints[page] = std::move(boxes);
  }
  return hints;
}

bool is_near_box(const TextItem& item, std::span<const BoundingBox> boxes) {
  if (boxes.empty()) return false;
  ItemExtent e;
  e.cx = item.x + 0.5f * item.width;
  e.left = std::min(item.x, item.x + item.width);
  e.right = std::max(item.x, item.x + item.width);
  e.w = std::max(e.right - e.left, 1.0f);
  e.s = std::max({item.height, item.font_size, 1.0f});
  e.text = unicode::trim(item.text);
  for (const BoundingBox& box : boxes) {
    if (!(box.x0 - 20.0f <= e.cx && e.cx <= box.x1 + 20.0f)) continue;
    if (box.y0 <= item.y && item.y <= box.y1) return true;
    if (box.y0 - 20.0f <= item.y && item.y <= box.y1 + 20.0f && margin_passes(e, item.y, box)) return true;
  }
  return false;
}

}  // namespace pagewright::markdown

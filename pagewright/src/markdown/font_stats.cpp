/*
 * Finds the body font size by counting items in tenth-of-a-point size keys and taking the most
 * frequent key. It also builds per-page table hint regions. collect_table_hints groups text and
 * form-field items by page and gives each page only its own rectangles and segments.
 * page_table_hints then hands the rectangle-derived boxes and the line-derived boxes to
 * merge_hint_boxes. That function normalises each box and merges boxes lying within 3 units of
 * each other. Pages that end with no region get no entry in the result.
 */
#include "markdown/font_stats.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "markdown/page_splits.h"
#include "markdown/table_detectors.h"
#include "types/numeric.h"

namespace pagewright::markdown {

// The size is scaled by ten and truncated: 10.47 points gives key 104, which most_frequent_size
// reads back as 10.4.
int32_t size_key(float font_size) { return saturating_cast<int32_t>(static_cast<double>(font_size) * 10.0); }

float most_frequent_size(const std::unordered_map<int32_t, uint64_t>& size_counts) {
  if (size_counts.empty()) return 12.0f;
  int32_t best_key = 0;
  uint64_t best = 0;
  for (const auto& [key, count] : size_counts) {
    // A tie goes to the smaller key, so the result does not depend on the unordered map's
    // iteration order. The first entry always wins at first, since every stored count is at least
    // 1.
    if (count > best || (count == best && key < best_key)) best_key = key, best = count;
  }
  return static_cast<float>(best_key) / 10.0f;
}

FontStats compute_font_stats(std::span<const TextItem> items) {
  FontStats stats;
  for (const TextItem& item : items) {
    // A NaN size fails the `< 9.0f` test, so it needs its own check to be skipped.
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
  // `gated` is set only for line boxes; rectangle boxes are always added.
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
      // Example: for a box spanning x 100 to 400, a split at 250 leaves 150 on each side and
      // passes, while a split at 120 leaves 20 and the box is dropped. The negated comparisons
      // also reject NaN.
      if (!split || !(*split - std::fmin(box.x0, box.x1) >= 40) || !(std::fmax(box.x0, box.x1) - *split >= 40)) return;
    }
    BoundingBox grown{std::fmin(box.x0, box.x1), std::fmin(box.y0, box.y1), std::fmax(box.x0, box.x1),
                      std::fmax(box.y0, box.y1)};
    // Each existing region that touches the grown box, with 3 units of slack, is absorbed into it
    // and removed.
    for (size_t i = 0; i < result.size();) {
      const BoundingBox& e = result[i];
      if (e.x0 <= grown.x1 + 3 && grown.x0 <= e.x1 + 3 && e.y0 <= grown.y1 + 3 && grown.y0 <= e.y1 + 3) {
        grown = {std::fmin(grown.x0, e.x0), std::fmin(grown.y0, e.y0), std::fmax(grown.x1, e.x1),
                 std::fmax(grown.y1, e.y1)};
        // Swap-and-pop removal leaves `i` where it is, so the box moved into slot `i` is tested
        // next.
        result[i] = result.back();
        result.pop_back();
      } else {
        ++i;
      }
    }
    result.push_back(grown);
  };
  // Rectangle boxes are merged first, then the gated line boxes; the order of the result follows
  // from this.
  for (const auto& b : rect_boxes) add(b, false);
  for (const auto& b : line_boxes) add(b, true);
  return result;
}

std::vector<BoundingBox> page_table_hints(std::span<const TextItem> page_items, std::span<const PdfRect> rects,
                                          std::span<const PdfLine> lines, uint32_t page) {
  return merge_hint_boxes(rect_table_hints(page_items, rects, page), line_table_hints(lines, rects, page), page_items);
}

TableHints collect_table_hints(std::span<const TextItem> items, std::span<const PdfRect> rects,
                               std::span<const PdfLine> lines) {
  std::map<uint32_t, std::vector<TextItem>> by_page;
  for (const TextItem& item : items) {
    if (item.kind.is_text() || item.kind.is_form_field()) by_page[item.page].push_back(item);
  }
  // The hint finders keep a page's own records in order; handing each page only its own spares
  // a scan of the whole document's rectangles and segments per page.
  std::map<uint32_t, std::vector<PdfRect>> rects_by_page;
  for (const PdfRect& r : rects) {
    // Rectangles and segments on pages with no text items are never looked at.
    if (by_page.contains(r.page)) rects_by_page[r.page].push_back(r);
  }
  std::map<uint32_t, std::vector<PdfLine>> lines_by_page;
  for (const PdfLine& l : lines) {
    if (by_page.contains(l.page)) lines_by_page[l.page].push_back(l);
  }
  TableHints hints;
  for (const auto& [page, page_items] : by_page) {
    // The map's `operator[]` gives an empty list for a page that has no rectangles or segments.
    auto boxes = page_table_hints(page_items, rects_by_page[page], lines_by_page[page], page);
    if (!boxes.empty()) hints[page] = std::move(boxes);
  }
  return hints;
}

}  // namespace pagewright::markdown

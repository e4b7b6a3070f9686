/*
 * Drops text, rectangles and lines outside a page box when enough text lies outside to count as
 * off-page content. clip_to_page_box makes that decision from the text items alone, then filters
 * all three lists against the same box with kSlack of tolerance. link_inside_box tests links by
 * their centre with the same tolerance. clear_decorations_in_tables clears underline and
 * strikethrough on the items of ruled tables made mostly of short cells.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "extractor/page_extract.h"
#include "log/log.h"
#include "unicode/chars.h"

namespace pagewright::extractor {

namespace {

// Tolerance in page units added around every box edge in these tests.
constexpr float kSlack = 6.0f;

// Text is tested by its horizontal centre and its baseline y, not by its whole extent.
bool inside_box(const TextItem& item, const PageBox& box) {
  const float cx = item.x + item.width * 0.5f;
  return cx >= box.x0 - kSlack && cx <= box.x1 + kSlack && item.y >= box.y0 - kSlack && item.y <= box.y1 + kSlack;
}

bool extent_touches_box(float left, float right, float bottom, float top, const PageBox& box) {
  return left < box.x1 + kSlack && right > box.x0 - kSlack && bottom < box.y1 + kSlack && top > box.y0 - kSlack;
}

}  // namespace

// Corners may come in either order; n must hold at least four numbers.
PageBox page_box_from(std::span<const float> n) {
  return PageBox{std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]), std::max(n[1], n[3])};
}

bool clip_to_page_box(std::vector<TextItem>& items, std::vector<PdfRect>& rects, std::vector<PdfLine>& lines,
                      const PageBox& box, uint32_t page) {
  std::vector<bool> outside(items.size());
  size_t outside_count = 0;
  size_t total = 0, long_chars = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    if (inside_box(items[i], box)) continue;
    outside[i] = true;
    ++outside_count;
    size_t chars = unicode::char_count(unicode::trim(items[i].text));
    total += chars;
    if (chars >= 4) long_chars += chars;
  }
  // Clips only when at least 10 items lie outside and at least half their characters belong to
  // items of four or more characters. Example: 12 outside items with 40 characters, 25 of them in
  // long items, pass since 50 ≥ 40.
  if (outside_count < 10 || 2 * long_chars < std::max<size_t>(total, 1)) return false;
  // A box narrower or shorter than 72 units never clips.
  if (box.x1 - box.x0 < 72 || box.y1 - box.y0 < 72) return false;
  // A word running over the edge right where an inside word on its baseline ends is the
  // tail of a line, not a mark outside the page: keep the whole page then.
  for (size_t o = 0; o < items.size(); ++o) {
    if (!outside[o]) continue;
    for (size_t i = 0; i < items.size(); ++i) {
      if (outside[i]) continue;
      if (std::fabs(items[i].y - items[o].y) <= 2 &&
          std::fabs(items[o].x - (items[i].x + items[i].width)) <= 10)
        return false;
    }
  }

  // Kept items are moved out in their original order.
  std::vector<TextItem> kept;
  kept.reserve(items.size() - outside_count);
  for (size_t i = 0; i < items.size(); ++i) {
    if (!outside[i]) kept.push_back(std::move(items[i]));
  }
  items = std::move(kept);
  if (log::enabled(log::Level::Debug))
    log::write(log::Level::Debug, "pagewright::extractor",
               fmt::format("page {}: clipped {} items outside page box ({:.0f},{:.0f})-({:.0f},{:.0f})", page,
                           outside_count, box.x0, box.y0, box.x1, box.y1));

  std::erase_if(rects, [&](const PdfRect& r) {
    // Rectangles with negative width or height are normalised first; any overlap with the widened
    // box keeps them.
    float left = std::min(r.x, r.x + r.width), right = std::max(r.x, r.x + r.width);
    float bottom = std::min(r.y, r.y + r.height), top = std::max(r.y, r.y + r.height);
    return !extent_touches_box(left, right, bottom, top, box);
  });
  std::erase_if(lines, [&](const PdfLine& l) {
    return !extent_touches_box(std::min(l.x1, l.x2), std::max(l.x1, l.x2), std::min(l.y1, l.y2),
                               std::max(l.y1, l.y2), box);
  });
  return true;
}

// Uses the centre on both axes, unlike text items, which are tested on their baseline.
bool link_inside_box(const TextItem& link, const PageBox& box) {
  const float cx = link.x + link.width * 0.5f;
  const float cy = link.y + link.height * 0.5f;
  return box.x0 - kSlack <= cx && cx <= box.x1 + kSlack && box.y0 - kSlack <= cy && cy <= box.y1 + kSlack;
}

void clear_decorations_in_tables(std::vector<TextItem>& items, std::span<const RuledTable> tables) {
  for (const RuledTable& table : tables) {
    size_t non_blank = 0, long_cells = 0;
    for (const auto& row : table.cells) {
      for (const std::string& cell : row) {
        if (unicode::is_blank(cell)) continue;
        ++non_blank;
        if (unicode::char_count(cell) > 100) ++long_cells;
      }
    }
    // Tables of prose paragraphs keep their emphasis; short cells lose the rules that
    // the underline detection mistook for underlines.
    if (non_blank == 0 || !(0.3 * static_cast<double>(non_blank) > static_cast<double>(long_cells))) continue;
    // Example: 10 non-blank cells with 2 over 100 characters gives 3 > 2, so the table's items
    // lose their flags; indices past the end of items are skipped.
    for (size_t index : table.item_indices) {
      if (index >= items.size()) continue;
      items[index].underline = false;
      items[index].strikethrough = false;
    }
  }
}

}  // namespace pagewright::extractor

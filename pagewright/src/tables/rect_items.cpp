/*
 * Selects a page's text items against box-shaped regions; the tests differ in slack and in which
 * point of the item they read: the baseline y with 2 or 5 of slack, and the left x, the whole
 * width or the centre x. Selectors return pointers into the given span, some paired with the
 * item's index, so results stay tied to that span's storage. The measures read those pairs:
 * trimmed texts, the extreme left and right edges, and column edges built from them.
 */
#include "tables/rect_items.h"

#include <cmath>
#include <limits>

#include "unicode/chars.h"

namespace pagewright::tables {

namespace {

// Slack on all four sides in items_near_box, on x in item_pairs_in_box, and the margin
// text_column_edges leaves outside the text.
constexpr float kNearBox = 5.0f;
// Vertical slack for the two pair selectors; items_in_box uses none.
constexpr float kBaselineSlack = 2.0f;

}  // namespace

std::vector<TextItem> non_image_items(std::span<const TextItem> items) {
  std::vector<TextItem> out;
  for (const TextItem& item : items) {
    if (!item.kind.is_image()) out.push_back(item);
  }
  return out;
}

// Only the item's left x is tested, so an item starting inside may run far past x1.
std::vector<const TextItem*> items_near_box(std::span<const TextItem> items, uint32_t page, float x0, float x1,
                                            float y0, float y1) {
  std::vector<const TextItem*> out;
  for (const TextItem& item : items) {
    if (item.page != page) continue;
    if (y0 - kNearBox <= item.y && item.y <= y1 + kNearBox && x0 - kNearBox <= item.x && item.x <= x1 + kNearBox) {
      out.push_back(&item);
    }
  }
  return out;
}

std::vector<ItemPair> item_pairs_in_box(std::span<const TextItem> items, uint32_t page, float x0, float x1, float y0,
                                        float y1) {
  std::vector<ItemPair> out;
  for (size_t i = 0; i < items.size(); ++i) {
    const TextItem& item = items[i];
    if (item.page != page) continue;
    // The right end x + width must fit too, so an item running more than 5 past x1 is left out.
    if (y0 - kBaselineSlack <= item.y && item.y <= y1 + kBaselineSlack && item.x >= x0 - kNearBox &&
        item.x + item.width <= x1 + kNearBox) {
      out.emplace_back(i, &item);
    }
  }
  return out;
}

std::vector<ItemPair> item_pairs_centred_in_rect(std::span<const TextItem> items, uint32_t page,
                                                 const BoundingBox& rect) {
  std::vector<ItemPair> out;
  for (size_t i = 0; i < items.size(); ++i) {
    const TextItem& item = items[i];
    if (item.page != page) continue;
    // By the centre, an item at x 95 with width 20 has centre 105 and counts in a rect from x 100,
    // though it starts left of it.
    float cx = item.x + item.width * 0.5f;
    if (rect.y - kBaselineSlack <= item.y && item.y <= rect.y + rect.height + kBaselineSlack && rect.x <= cx &&
        cx <= rect.x + rect.width) {
      out.emplace_back(i, &item);
    }
  }
  return out;
}

std::vector<const TextItem*> items_in_box(std::span<const TextItem> items, uint32_t page, const BoundingBox& box) {
  std::vector<const TextItem*> out;
  for (const TextItem& item : items) {
    if (item.page != page) continue;
    float cx = item.x + 0.5f * item.width;
    if (box.x <= cx && cx <= box.x + box.width && box.y <= item.y && item.y <= box.y + box.height) {
      out.push_back(&item);
    }
  }
  return out;
}

std::vector<std::string_view> non_blank_texts(std::span<const ItemPair> pairs) {
  std::vector<std::string_view> out;
  for (const auto& pair : pairs) {
    // The views point into the items' own text, so they last only as long as those items.
    std::string_view t = unicode::trim(pair.second->text);
    if (!t.empty()) out.push_back(t);
  }
  return out;
}

std::optional<float> rightmost_item_edge(std::span<const ItemPair> pairs) {
  if (pairs.empty()) return std::nullopt;
  // Seeding with NaN lets the first fmax take the first finite edge; the result is NaN only if
  // every edge is.
  float best = std::numeric_limits<float>::quiet_NaN();
  for (const auto& pair : pairs) best = std::fmax(best, pair.second->x + pair.second->width);
  return best;
}

std::optional<float> leftmost_item_x(std::span<const ItemPair> pairs) {
  if (pairs.empty()) return std::nullopt;
  float best = std::numeric_limits<float>::quiet_NaN();
  for (const auto& pair : pairs) best = std::fmin(best, pair.second->x);
  return best;
}

size_t first_column_char_total(const CellRows& rows) {
  size_t total = 0;
  for (const auto& row : rows) total += unicode::char_count(row.front());
  return total;
}

std::vector<float> text_column_edges(std::span<const ItemPair> region, std::span<const float> column_positions) {
  std::vector<float> edges;
  if (region.empty()) return edges;
  // region is not empty here, so both extremes have values. Example: leftmost 100, rightmost edge
  // 300, positions 150 and 250 give edges 95, 200, 305.
  edges.push_back(*leftmost_item_x(region) - kNearBox);
  for (size_t i = 0; i + 1 < column_positions.size(); ++i) {
    edges.push_back((column_positions[i] + column_positions[i + 1]) * 0.5f);
  }
  edges.push_back(*rightmost_item_edge(region) + kNearBox);
  return edges;
}

}  // namespace pagewright::tables

#include "markdown/near_box.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "markdown/line_tests.h"
#include "types/numeric.h"
#include "unicode/chars.h"

namespace pagewright::markdown {

namespace {

constexpr float kMargin = 20.0f;

bool is_bullet_text(std::string_view t) {
  return t == "-" || t == "*" || t == "\u2022" || t == "\u25CF" || t == "\u25CB" || t == "\u25E6" || is_list_item(t);
}

// What the box tests read of an item, derived once per item.
struct ItemExtent {
  float cx, y, left, right, w, s;
  std::string_view text;

  explicit ItemExtent(const TextItem& item)
      : cx(item.x + 0.5f * item.width),
        y(item.y),
        left(std::min(item.x, item.x + item.width)),
        right(std::max(item.x, item.x + item.width)),
        w(std::max(right - left, 1.0f)),
        s(std::max({item.height, item.font_size, 1.0f})),
        text(unicode::trim(item.text)) {}
};

// An item within 20 units of the box's vertical range but outside it belongs to the box when
// it reads like its caption or label and sits close enough under or over it.
bool margin_passes(const ItemExtent& e, const BoundingBox& box) {
  if (e.text.empty() || is_bullet_text(e.text)) return false;
  if (is_caption(e.text)) return true;
  if (e.w <= 18.5f * e.s) return true;
  float lo = std::min(box.y0, box.y1), hi = std::max(box.y0, box.y1);
  float d = e.y < lo ? lo - e.y : e.y - hi;
  float bl = std::min(box.x0, box.x1), br = std::max(box.x0, box.x1);
  float overlap = std::min(e.right, br) - std::max(e.left, bl);
  return d <= std::min(kMargin, std::max(6.0f, 1.85f * e.s)) && overlap >= 0.8f * e.w &&
         e.w <= 0.75f * std::max(std::fabs(box.x1 - box.x0), 1.0f);
}

bool matches(const ItemExtent& e, const BoundingBox& box) {
  if (!(box.x0 - kMargin <= e.cx && e.cx <= box.x1 + kMargin)) return false;
  if (box.y0 <= e.y && e.y <= box.y1) return true;
  return box.y0 - kMargin <= e.y && e.y <= box.y1 + kMargin && margin_passes(e, box);
}

}  // namespace

bool is_near_box(const TextItem& item, std::span<const BoundingBox> boxes) {
  if (boxes.empty()) return false;
  const ItemExtent e(item);
  return std::any_of(boxes.begin(), boxes.end(), [&](const BoundingBox& box) { return matches(e, box); });
}

NearBoxIndex::NearBoxIndex(std::span<const BoundingBox> boxes) {
  std::vector<size_t> order(boxes.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return total_less(boxes[a].y0 - kMargin, boxes[b].y0 - kMargin); });
  float reach = -INFINITY;
  for (size_t i : order) {
    boxes_.push_back(boxes[i]);
    lows_.push_back(boxes[i].y0 - kMargin);
    reach = std::fmax(reach, boxes[i].y1 + kMargin);
    reach_.push_back(reach);
  }
}

bool NearBoxIndex::near(const TextItem& item) const {
  // No box can hold a baseline that is not a number.
  if (boxes_.empty() || std::isnan(item.y)) return false;
  size_t k = static_cast<size_t>(std::upper_bound(lows_.begin(), lows_.end(), item.y, total_less) - lows_.begin());
  if (k == 0 || reach_[k - 1] < item.y) return false;
  const ItemExtent e(item);
  // Boxes before position k start low enough; walking down, once the highest reach among
  // the rest ends below the baseline none of them can hold it.
  for (size_t i = k; i-- > 0;) {
    if (reach_[i] < item.y) break;
    if (matches(e, boxes_[i])) return true;
  }
  return false;
}

PageNearBoxes::PageNearBoxes(const TableHints& hints) {
  for (const auto& [page, boxes] : hints) pages_.emplace(page, NearBoxIndex(boxes));
}

const NearBoxIndex& PageNearBoxes::page(uint32_t page) const {
  static const NearBoxIndex kNone;
  auto it = pages_.find(page);
  return it == pages_.end() ? kNone : it->second;
}

bool PageNearBoxes::near(const TextItem& item) const { return page(item.page).near(item); }

}  // namespace pagewright::markdown

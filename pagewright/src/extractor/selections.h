#pragma once
// Cuts of the document-wide extraction lists: one page, one column, the items clear of
// table hint boxes, the requested pages, a text sample. All keep the source order.

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "types/records.h"

namespace pagewright::extractor {

using Box = std::array<float, 4>;  // x0, y0, x1, y1
// The whole-page column range: no x test at all.
inline constexpr float kNoColumnLeft = std::numeric_limits<float>::lowest();
inline constexpr float kNoColumnRight = std::numeric_limits<float>::max();
// Whether an item lies in or near one of the boxes; the Markdown generation's test.
using NearBoxTest = std::function<bool(const TextItem&, std::span<const Box>)>;

template <typename Element>
std::vector<Element> elements_on_page(std::span<const Element> elements, uint32_t page) {
  std::vector<Element> out;
  for (const Element& e : elements) {
    if (e.page == page) out.push_back(e);
  }
  return out;
}
std::vector<PdfRect> elements_on_page(const std::vector<PdfRect>& rects, uint32_t page);
std::vector<PdfLine> elements_on_page(const std::vector<PdfLine>& lines, uint32_t page);

// Segments of the page that cross the open range (left, right).
std::vector<PdfLine> lines_crossing_x_range(std::span<const PdfLine> lines, uint32_t page, float left, float right);
// Rectangles of the page lying mainly inside [left, right], or narrow and overlapping it.
std::vector<PdfRect> rects_overlapping_x_range(std::span<const PdfRect> rects, uint32_t page, float left, float right,
                                               float reference_width);
std::vector<TextItem> column_items_clear_of_boxes(std::span<const TextItem> items, float left, float margin,
                                                  float right, std::span<const Box> boxes, const NearBoxTest& near);
std::vector<TextItem> page_items_clear_of_boxes(std::span<const TextItem> items, uint32_t page,
                                                std::span<const Box> boxes, const NearBoxTest& near);

// Absent set: every item; present (even empty): the items of its pages.
std::vector<TextItem> keep_items_of_pages(std::vector<TextItem> items, const std::optional<std::set<uint32_t>>& pages);
// The same over items and a parallel byte list (cut to the shorter of the two).
std::pair<std::vector<TextItem>, std::vector<uint8_t>> items_of_pages_with_flags(
    std::vector<TextItem> items, std::vector<uint8_t> flags, const std::optional<std::set<uint32_t>>& pages);
std::vector<TextItem> drop_items_of_pages(std::vector<TextItem> items, const std::set<uint32_t>& pages);
// The texts of the first `count` items of the pages, back to back.
std::string text_sample(std::span<const TextItem> items, const std::optional<std::set<uint32_t>>& pages, size_t count);

template <typename Value>
std::vector<std::pair<Value, uint32_t>> page_map_entries(std::map<uint32_t, Value> map) {
  std::vector<std::pair<Value, uint32_t>> out;
  out.reserve(map.size());
  for (auto& [page, value] : map) out.emplace_back(std::move(value), page);
  return out;
}

}  // namespace pagewright::extractor

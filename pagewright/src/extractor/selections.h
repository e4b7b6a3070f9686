#pragma once
// Cuts of the document-wide extraction lists: one page, one column, the items clear of
// table hint boxes, the requested pages, a text sample. All keep the source order.

#include <algorithm>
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

// Absent set: every record; present (even empty): the records of its pages.
template <typename Record>
std::vector<Record> keep_pages(std::vector<Record> records, const std::optional<std::set<uint32_t>>& pages) {
  if (!pages) return records;
  std::erase_if(records, [&](const Record& r) { return !pages->contains(r.page); });
  return records;
}
// The same over items and a parallel list of flags (cut to the shorter of the two).
template <typename Flag>
std::pair<std::vector<TextItem>, std::vector<Flag>> items_of_pages_with_flags(
    std::vector<TextItem> items, std::vector<Flag> flags, const std::optional<std::set<uint32_t>>& pages) {
  if (!pages && items.size() == flags.size()) return {std::move(items), std::move(flags)};
  std::pair<std::vector<TextItem>, std::vector<Flag>> out;
  const size_t n = std::min(items.size(), flags.size());
  for (size_t i = 0; i < n; ++i) {
    if (pages && !pages->contains(items[i].page)) continue;
    out.first.push_back(std::move(items[i]));
    out.second.push_back(flags[i]);
  }
  return out;
}
template <typename Record>
std::vector<Record> drop_pages(std::vector<Record> records, const std::set<uint32_t>& pages) {
  std::erase_if(records, [&](const Record& r) { return pages.contains(r.page); });
  return records;
}
// The texts of the first `count` items of the pages, back to back; with `counts`, of the first
// `count` items it takes, the others passed over.
std::string text_sample(std::span<const TextItem> items, const std::optional<std::set<uint32_t>>& pages, size_t count,
                        const std::function<bool(const TextItem&)>& counts = {});

// The entries of a map by page as (page, value) pairs, in page order.
template <typename Value>
std::vector<std::pair<uint32_t, Value>> page_map_entries(std::map<uint32_t, Value> map) {
  std::vector<std::pair<uint32_t, Value>> out;
  out.reserve(map.size());
  for (auto& [page, value] : map) out.emplace_back(page, std::move(value));
  return out;
}

}  // namespace pagewright::extractor

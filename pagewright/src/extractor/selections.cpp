/*
 * Cuts the document-wide lists of rects, segments and text items down to one page, one x range, or
 * the items away from hint boxes, and builds a text sample. Each function copies the elements it
 * keeps into a new vector in input order. The vector overloads only wrap their input in a span and
 * pass it to the header's template.
 */
#include "extractor/selections.h"

#include <cmath>

namespace pagewright::extractor {

namespace {

// An absent set passes every page, while a present but empty set passes none.
bool page_passes(uint32_t page, const std::optional<std::set<uint32_t>>& pages) {
  return !pages || pages->contains(page);
}

// Minimum and maximum that take the other value when one is not a number.
float min_num(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }
float max_num(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b); }

}  // namespace

std::vector<PdfRect> elements_on_page(const std::vector<PdfRect>& rects, uint32_t page) {
  return elements_on_page(std::span<const PdfRect>(rects), page);
}
std::vector<PdfLine> elements_on_page(const std::vector<PdfLine>& lines, uint32_t page) {
  return elements_on_page(std::span<const PdfLine>(lines), page);
}

std::vector<PdfLine> lines_crossing_x_range(std::span<const PdfLine> lines, uint32_t page, float left, float right) {
  std::vector<PdfLine> out;
  for (const PdfLine& l : lines) {
    // Through max_num and min_num, a segment with one NaN end is tested by its other x. With both
    // ends NaN every comparison is false, so the segment is dropped.
    if (l.page == page && max_num(l.x1, l.x2) > left && right > min_num(l.x1, l.x2)) out.push_back(l);
  }
  return out;
}

std::vector<PdfRect> rects_overlapping_x_range(std::span<const PdfRect> rects, uint32_t page, float left, float right,
                                               float reference_width) {
  std::vector<PdfRect> out;
  for (const PdfRect& r : rects) {
    if (r.page != page) continue;
    // A negative width counts back from x: x 50 with width -20 spans 30 to 50.
    float rect_left = r.width >= 0 ? r.x : r.x + r.width;
    float rect_right = r.width >= 0 ? r.x + r.width : r.x;
    float width = rect_right - rect_left;
    float overlap = std::min(rect_right, right) - std::max(rect_left, left);
    // Example: a rect from 0 to 10 against the range 5 to 100 overlaps by 5, which is under 0.7 ×
    // 10 = 7. It is kept only if 10 < 0.7 × reference_width, that is, with a reference wider than
    // about 14.3.
    if (overlap > 0 && (overlap >= 0.7f * width || width < 0.7f * reference_width)) out.push_back(r);
  }
  return out;
}

std::vector<TextItem> column_items_clear_of_boxes(std::span<const TextItem> items, float left, float margin,
                                                  float right, std::span<const Box> boxes, const NearBoxTest& near) {
  std::vector<TextItem> out;
  for (const TextItem& item : items) {
    // Passing kNoColumnLeft as left skips the x test whatever right and margin are. Otherwise the
    // margin widens both ends, with the left end inclusive and the right end exclusive.
    bool in_range = left == kNoColumnLeft || (left - margin <= item.x && item.x < right + margin);
    // An empty near test keeps every item that passes the range test.
    if (in_range && !(near && near(item, boxes))) out.push_back(item);
  }
  return out;
}

std::vector<TextItem> page_items_clear_of_boxes(std::span<const TextItem> items, uint32_t page,
                                                std::span<const Box> boxes, const NearBoxTest& near) {
  std::vector<TextItem> out;
  for (const TextItem& item : items) {
    if (item.page == page && !(near && near(item, boxes))) out.push_back(item);
  }
  return out;
}

std::string text_sample(std::span<const TextItem> items, const std::optional<std::set<uint32_t>>& pages, size_t count,
                        const std::function<bool(const TextItem&)>& counts) {
  std::string out;
  size_t taken = 0;
  for (const TextItem& item : items) {
    // A count of 0 gives an empty string. Items that fail the page test or the counts test do not
    // use up the count.
    if (taken >= count) break;
    if (!page_passes(item.page, pages) || (counts && !counts(item))) continue;
    out += item.text;
    ++taken;
  }
  return out;
}

}  // namespace pagewright::extractor

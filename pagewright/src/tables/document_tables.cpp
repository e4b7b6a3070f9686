/*
 * Surveys a document page by page: a page is a table page when a detector finds a table that is
 * not index-shaped in any of its column ranges, and multi-column when layout::detect_columns finds
 * two or more columns among its kept items. Items, rectangles and lines are grouped by page in
 * ordered maps, so both page lists come out ascending and table_pages can be binary-searched.
 * Every detector comes through DocumentTableServices, with find_table_regions_strict as the
 * fallback for text alignment.
 */
#include "tables/document_tables.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "extractor/selections.h"
#include "tables/detect_heuristic.h"

namespace pagewright::tables {

namespace {

// Index-shaped results alone do not make a table page.
bool has_real_table(const std::vector<DetectedTable>& tables) {
  return std::any_of(tables.begin(), tables.end(), [](const DetectedTable& t) { return !t.is_index; });
}

template <typename Record>
std::map<uint32_t, std::vector<Record>> by_page(std::span<const Record> records) {
  std::map<uint32_t, std::vector<Record>> out;
  // std::map keeps pages ascending; each record is copied into its page's vector.
  for (const Record& r : records) out[r.page].push_back(r);
  return out;
}

bool page_has_table(uint32_t page, std::span<const TextItem> page_items, const std::vector<PdfRect>& page_rects,
                    const std::vector<PdfLine>& page_lines, const DocumentTableServices& services) {
  // Measured on the whole page even when it is split into ranges.
  float text_width = page_text_width(page_items);
  std::vector<layout::ColumnRange> ranges;
  if (services.column_split_hint) ranges = services.column_split_hint(page_items);
  bool whole_page = ranges.empty();
  // With no split hint the page is one range bounded by the no-column values, and all its rects
  // and lines are kept.
  if (whole_page) ranges.push_back({extractor::kNoColumnLeft, extractor::kNoColumnRight});

  extractor::NearBoxTest near;
  if (services.near_hint_box) {
    // Adapts the item-only hint test to the box test's signature; the boxes are ignored.
    near = [&](const TextItem& item, std::span<const extractor::Box>) { return services.near_hint_box(item); };
  }
  for (const auto& range : ranges) {
    std::vector<TextItem> range_items =
        extractor::column_items_clear_of_boxes(page_items, range.x_min, 2.0f, range.x_max, {}, near);
    // A rectangle takes part when most of it lies inside, or when it is narrow against the range
    // and overlaps it at all.
    std::vector<PdfRect> range_rects =
        whole_page ? page_rects
                   : extractor::rects_overlapping_x_range(page_rects, page, range.x_min, range.x_max,
                                                          range.x_max - range.x_min);
    std::vector<PdfLine> range_lines =
        whole_page ? page_lines : extractor::lines_crossing_x_range(page_lines, page, range.x_min, range.x_max);
    // Detectors run in this order and the first real table returns, so later detectors and ranges
    // are not tried.
    if (services.rect_tables && has_real_table(services.rect_tables(range_items, range_rects, page))) return true;
    if (services.line_tables && has_real_table(services.line_tables(range_items, range_lines, page))) return true;
    std::vector<DetectedTable> aligned =
        services.strict_tables ? services.strict_tables(range_items, services.body_size, false, text_width)
                               : find_table_regions_strict(range_items, services.body_size, false, text_width);
    if (has_real_table(aligned)) return true;
  }
  return false;
}

}  // namespace

float page_text_width(std::span<const TextItem> page_items) {
  float left = std::numeric_limits<float>::infinity();
  float right = -std::numeric_limits<float>::infinity();
  for (const TextItem& item : page_items) {
    // E.g. items at x 50 of width 100 and at x 300 of width 20 give 320 - 50 = 270.
    left = std::fmin(left, item.x);
    right = std::fmax(right, item.x + item.width);
  }
  float width = right - left;
  // With no items, left stays infinite and right negative infinite, so the width is not finite and
  // 1 is returned.
  return std::isfinite(width) ? std::fmax(width, 1.0f) : 1.0f;
}

TableAndColumnPages detect_document_tables(std::span<const TextItem> items, std::span<const TextItem> clean_items,
                                           std::span<const PdfRect> rects, std::span<const PdfLine> lines,
                                           const DocumentTableServices& services) {
  TableAndColumnPages out;
  std::map<uint32_t, std::vector<TextItem>> pages = by_page(items);
  std::map<uint32_t, std::vector<PdfRect>> page_rects = by_page(rects);
  std::map<uint32_t, std::vector<PdfLine>> page_lines = by_page(lines);
  // Static empty vectors give pages without rects or lines something for the const references to
  // bind to.
  static const std::vector<PdfRect> kNoRects;
  static const std::vector<PdfLine> kNoLines;
  for (const auto& [page, page_items] : pages) {
    auto r = page_rects.find(page);
    auto l = page_lines.find(page);
    if (page_has_table(page, page_items, r == page_rects.end() ? kNoRects : r->second,
                       l == page_lines.end() ? kNoLines : l->second, services)) {
      out.table_pages.push_back(page);
    }
  }

  std::map<uint32_t, std::vector<const TextItem*>> clean_by_page;
  for (const TextItem& item : clean_items) {
    // Items near a hint box are left out of the column search.
    if (services.near_hint_box && services.near_hint_box(item)) continue;
    clean_by_page[item.page].push_back(&item);
  }
  // Pages come from all items, so a page whose kept items are all gone is still searched, with an
  // empty list.
  for (const auto& entry : pages) {
    uint32_t page = entry.first;
    auto clean = clean_by_page.find(page);
    std::vector<const TextItem*> none;
    const auto& refs = clean == clean_by_page.end() ? none : clean->second;
    // On a page already found to hold a table, detect_columns runs with valleys_only set.
    bool valleys_only = std::binary_search(out.table_pages.begin(), out.table_pages.end(), page);
    if (layout::detect_columns(layout::ItemRefs(refs), page, valleys_only).size() >= 2) {
      out.multi_column_pages.push_back(page);
    }
  }
  out.has_tables_or_columns = !out.table_pages.empty() || !out.multi_column_pages.empty();
  return out;
}

}  // namespace pagewright::tables

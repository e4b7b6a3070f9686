#include "tables/document_tables.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "tables/detect_heuristic.h"

namespace pagewright::tables {

namespace {

bool has_real_table(const std::vector<DetectedTable>& tables) {
  return std::any_of(tables.begin(), tables.end(), [](const DetectedTable& t) { return !t.is_index; });
}

// A rectangle takes part in a column range when most of it lies inside, or when it is narrow
// against the range and overlaps it at all.
bool rect_in_range(const PdfRect& rect, const layout::ColumnRange& range) {
  float left = std::fmin(rect.x, rect.x + rect.width);
  float right = std::fmax(rect.x, rect.x + rect.width);
  float width = right - left;
  float overlap = std::fmin(right, range.x_max) - std::fmax(left, range.x_min);
  if (!(overlap > 0)) return false;
  return overlap >= 0.7f * width || width < 0.7f * (range.x_max - range.x_min);
}

bool line_in_range(const PdfLine& line, const layout::ColumnRange& range) {
  return std::fmax(line.x1, line.x2) > range.x_min && std::fmin(line.x1, line.x2) < range.x_max;
}

template <typename Record>
std::map<uint32_t, std::vector<Record>> by_page(std::span<const Record> records) {
  std::map<uint32_t, std::vector<Record>> out;
  for (const Record& r : records) out[r.page].push_back(r);
  return out;
}

bool page_has_table(uint32_t page, std::span<const TextItem> page_items, const std::vector<PdfRect>& page_rects,
                    const std::vector<PdfLine>& page_lines, const DocumentTableServices& services) {
  float text_width = page_text_width(page_items);
  constexpr float kLowest = -std::numeric_limits<float>::max();
  constexpr float kHighest = std::numeric_limits<float>::max();
  std::vector<layout::ColumnRange> ranges;
  if (services.column_split_hint) ranges = services.column_split_hint(page_items);
  bool whole_page = ranges.empty();
  if (whole_page) ranges.push_back({kLowest, kHighest});

  for (const auto& range : ranges) {
    std::vector<TextItem> range_items;
    for (const TextItem& item : page_items) {
      if (services.near_hint_box && services.near_hint_box(item)) continue;
      if (!whole_page && !(item.x >= range.x_min - 2.0f && item.x < range.x_max + 2.0f)) continue;
      range_items.push_back(item);
    }
    std::vector<PdfRect> range_rects;
    for (const PdfRect& rect : page_rects) {
      if (whole_page || rect_in_range(rect, range)) range_rects.push_back(rect);
    }
    std::vector<PdfLine> range_lines;
    for (const PdfLine& line : page_lines) {
      if (whole_page || line_in_range(line, range)) range_lines.push_back(line);
    }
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
    left = std::fmin(left, item.x);
    right = std::fmax(right, item.x + item.width);
  }
  float width = right - left;
  return std::isfinite(width) ? std::fmax(width, 1.0f) : 1.0f;
}

TableAndColumnPages detect_document_tables(std::span<const TextItem> items, std::span<const TextItem> clean_items,
                                           std::span<const PdfRect> rects, std::span<const PdfLine> lines,
                                           const DocumentTableServices& services) {
  TableAndColumnPages out;
  std::map<uint32_t, std::vector<TextItem>> pages = by_page(items);
  std::map<uint32_t, std::vector<PdfRect>> page_rects = by_page(rects);
  std::map<uint32_t, std::vector<PdfLine>> page_lines = by_page(lines);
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
    if (services.near_hint_box && services.near_hint_box(item)) continue;
    clean_by_page[item.page].push_back(&item);
  }
  for (const auto& entry : pages) {
    uint32_t page = entry.first;
    auto clean = clean_by_page.find(page);
    std::vector<const TextItem*> none;
    const auto& refs = clean == clean_by_page.end() ? none : clean->second;
    bool valleys_only = std::binary_search(out.table_pages.begin(), out.table_pages.end(), page);
    if (layout::detect_columns(layout::ItemRefs(refs), page, valleys_only).size() >= 2) {
      out.multi_column_pages.push_back(page);
    }
  }
  out.has_tables_or_columns = !out.table_pages.empty() || !out.multi_column_pages.empty();
  return out;
}

}  // namespace pagewright::tables

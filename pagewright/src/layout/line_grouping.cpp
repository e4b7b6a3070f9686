#include "layout/line_grouping.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "layout/column_lines.h"
#include "layout/columns.h"
#include "layout/furniture.h"
#include "layout/layout_log.h"
#include "layout/side_column.h"
#include "layout/single_column.h"

namespace pagewright::layout {

namespace {

std::string regions_text(const PageBoxes& chart_regions, uint32_t page) {
  auto found = chart_regions.find(page);
  if (found == chart_regions.end()) return "None";
  std::string out = "Some([";
  for (size_t i = 0; i < found->second.size(); ++i) {
    const CornerBox& b = found->second[i];
    const float corners[] = {b.x0, b.y0, b.x1, b.y1};
    std::string list = float_list_text(corners);
    if (i > 0) out += ", ";
    out += "(" + list.substr(1, list.size() - 2) + ")";
  }
  return out + "])";
}

bool inside_widened(const CornerBox& box, float x, float y) {
  return x >= box.x0 - 2.0f && x <= box.x1 + 2.0f && y >= box.y0 - 2.0f && y <= box.y1 + 2.0f;
}

struct PageColumns {
  std::vector<ColumnRange> ranges;
  // Two stacks of column text: read one after the other, however their lengths differ.
  bool stacks = false;
  // Or such stacks only under a block across the page: the block is read first, as one column.
  std::optional<ColumnsUnderABlock> under_block;
};

// A column that holds a few runs only: the ragged ends of its neighbour's lines, not text of
// its own.
bool has_thin_column(std::span<const ColumnRange> columns, ItemRefs items) {
  constexpr size_t kMinRuns = 8;
  std::vector<size_t> runs(columns.size(), 0);
  for (const TextItem* item : items) {
    const float centre = centre_x(*item);
    for (size_t k = 0; k < columns.size(); ++k) {
      if (centre >= columns[k].x_min && centre <= columns[k].x_max) {
        ++runs[k];
        break;
      }
    }
  }
  return std::any_of(runs.begin(), runs.end(), [](size_t n) { return n < kMinRuns; });
}

// Two stacks of column text beside a gutter that only a title block or a figure across the
// page crosses are read one after the other, whatever the valleys say: that no gap divides the
// page, that a column of side notes and the text beside it are a table whose rows run across
// both, or that the ragged ends of the text's lines are a column of their own.
PageColumns page_columns(ItemRefs items, uint32_t page, bool valleys_only) {
  constexpr float kSameGutter = 8.0f;
  std::vector<ColumnRange> columns = detect_columns(items, page, valleys_only);
  if (columns.size() == 2) {
    if (stacks_beside_gutter(items, page, columns[0].x_max)) return {std::move(columns), true};
    // A valley between the cells of a table over the columns, which the columns' lines cross.
    auto region = stacks_under_a_block(items, page);
    if (region && std::fabs(region->columns[0].x_max - columns[0].x_max) > kSameGutter)
      return {{}, false, std::move(region)};
    return {std::move(columns), false};
  }
  if (columns.size() <= 1 || has_thin_column(columns, items)) {
    if (auto stacks = stacked_columns(items, page)) return {std::move(*stacks), true};
    if (auto region = stacks_under_a_block(items, page)) return {{}, false, std::move(region)};
  }
  return {std::move(columns), false};
}

// The block across the page first, as one column, then the columns under it.
std::vector<TextLine> group_block_over_columns(std::vector<TextItem> page_items, const ColumnsUnderABlock& region,
                                               uint32_t page, float space_factor) {
  log_debug("page {}: a block across the page over two columns, cut at y={:.1f}", page, region.cut_y);
  auto below = std::stable_partition(page_items.begin(), page_items.end(),
                                     [&](const TextItem& item) { return !(item.y < region.cut_y); });
  std::vector<TextItem> column_items(std::make_move_iterator(below), std::make_move_iterator(page_items.end()));
  page_items.erase(below, page_items.end());
  std::vector<TextLine> out = group_single_column(std::move(page_items), space_factor);
  std::vector<TextLine> columns = group_column_page(std::move(column_items), region.columns, page, space_factor, true);
  std::move(columns.begin(), columns.end(), std::back_inserter(out));
  return out;
}

struct PageSettings {
  uint32_t page;
  float space_factor;
  bool valleys_only;
};

void group_page(std::vector<TextItem> page_items, const PageSettings& settings, const PageBoxes& chart_regions,
                const PageBoxes& image_boxes, std::vector<TextLine>& out);

// The text beside a side column is grouped as a page of its own; the side column's notes are
// read whole, each beside the paragraph of the column next to it that it stands by.
std::vector<TextLine> group_beside_side_column(std::vector<TextItem> page_items, const SideColumn& side,
                                               const PageSettings& settings, const PageBoxes& chart_regions,
                                               const PageBoxes& image_boxes) {
  const uint32_t page = settings.page;
  auto side_begin = std::stable_partition(page_items.begin(), page_items.end(),
                                          [&](const TextItem& item) { return !in_side_column(item, side); });
  std::vector<TextItem> side_items(std::make_move_iterator(side_begin), std::make_move_iterator(page_items.end()));
  page_items.erase(side_begin, page_items.end());

  PageBoxes text_images;
  std::vector<CornerBox> side_images;
  if (auto images = image_boxes.find(page); images != image_boxes.end()) {
    std::vector<CornerBox>& kept = text_images[page];
    for (const CornerBox& box : images->second) {
      const bool in_side = side.left ? std::fmax(box.x0, box.x1) <= side.gutter : std::fmin(box.x0, box.x1) >= side.gutter;
      (in_side ? side_images : kept).push_back(box);
    }
  }
  std::vector<const TextItem*> text_refs;
  for (const TextItem& item : page_items) text_refs.push_back(&item);
  const std::vector<ColumnRange> columns = detect_columns(ItemRefs(text_refs), page, settings.valleys_only);
  ColumnRange beside{-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
  if (!columns.empty()) beside = side.left ? columns.front() : columns.back();
  std::vector<TextLine> text;
  group_page(std::move(page_items), settings, chart_regions, text_images, text);
  return weave_side_notes(std::move(text), group_single_column(std::move(side_items), settings.space_factor), beside,
                          side_images);
}

void group_page(std::vector<TextItem> page_items, const PageSettings& settings, const PageBoxes& chart_regions,
                const PageBoxes& image_boxes, std::vector<TextLine>& out) {
  const uint32_t page = settings.page;
  auto append = [&out](std::vector<TextLine> lines) { std::move(lines.begin(), lines.end(), std::back_inserter(out)); };

  // Page numbers take no part in finding the columns.
  auto candidates = page_number_candidates(page_items);
  std::vector<const TextItem*> detection_items;
  detection_items.reserve(page_items.size());
  for (size_t i = 0; i < page_items.size(); ++i) {
    if (!candidates[i]) detection_items.push_back(&page_items[i]);
  }

  auto chart = chart_regions.find(page);
  // Chart text takes no part in finding the columns either.
  std::vector<const TextItem*> column_items = detection_items;
  if (chart != chart_regions.end() && !chart->second.empty()) {
    std::erase_if(column_items, [&](const TextItem* item) {
      const float x = item->x + item->width * 0.5f;
      return std::any_of(chart->second.begin(), chart->second.end(),
                         [&](const CornerBox& box) { return inside_widened(box, x, item->y); });
    });
  }
  if (auto side = find_side_column(column_items, page)) {
    append(group_beside_side_column(std::move(page_items), *side, settings, chart_regions, image_boxes));
    return;
  }

  std::optional<PageColumns> columns;
  if (chart == chart_regions.end()) {
    // The same call serves the image test and the grouping below.
    columns = page_columns(detection_items, page, settings.valleys_only);
    if (auto images = image_boxes.find(page); images != image_boxes.end()) {
      bool two_columns = columns->ranges.size() == 2;
      float split_x = two_columns ? columns->ranges[0].x_max : 0.0f;
      if (auto band = detect_image_flow(std::span<const TextItem>(page_items), images->second, two_columns, split_x)) {
        log_debug("page {}: image-anchored region graph split={:.1f} y=[{:.1f}..{:.1f}]", page, band->split_x,
                  band->y_bottom, band->y_top);
        for (RegionNode& node : build_region_nodes(std::move(page_items), *band)) {
          log_debug("page {}: region node {} items={}", page, region_kind_name(node.kind), node.items.size());
          append(group_single_column(std::move(node.items), settings.space_factor));
        }
        return;
      }
    }
  }
  if (log::enabled(log::Level::Debug)) {
    log_debug("page {}: grouping chart-aware={} regions={}", page, chart != chart_regions.end(),
              regions_text(chart_regions, page));
  }
  if (!columns) columns = page_columns(column_items, page, settings.valleys_only);
  if (columns->under_block) {
    append(group_block_over_columns(std::move(page_items), *columns->under_block, page, settings.space_factor));
    return;
  }
  if (columns->ranges.size() <= 1) {
    append(group_single_column(std::move(page_items), settings.space_factor));
    return;
  }
  append(group_column_page(std::move(page_items), columns->ranges, page, settings.space_factor, columns->stacks));
}

}  // namespace

std::vector<TextLine> group_into_lines(std::vector<TextItem> items, const std::map<uint32_t, float>& space_factors,
                                       const std::set<uint32_t>& valley_only_pages, const PageBoxes& chart_regions,
                                       const PageBoxes& image_boxes, bool strip_furniture) {
  if (items.empty()) return {};
  if (strip_furniture) items = strip_page_furniture(std::move(items));

  auto by_page = [](const TextItem& a, const TextItem& b) { return a.page < b.page; };
  if (!std::is_sorted(items.begin(), items.end(), by_page)) std::stable_sort(items.begin(), items.end(), by_page);

  std::vector<TextLine> lines;
  auto start = items.begin();
  while (start != items.end()) {
    uint32_t page = start->page;
    auto end = std::find_if(start, items.end(), [page](const TextItem& item) { return item.page != page; });
    std::vector<TextItem> page_items(std::make_move_iterator(start), std::make_move_iterator(end));
    auto factor = space_factors.find(page);
    PageSettings settings{page, factor == space_factors.end() ? 0.1f : factor->second,
                          valley_only_pages.contains(page)};
    group_page(std::move(page_items), settings, chart_regions, image_boxes, lines);
    start = end;
  }
  return lines;
}

std::vector<TextLine> group_lines(std::vector<TextItem> items, const std::map<uint32_t, float>& space_factors,
                                  const std::set<uint32_t>& valley_only_pages, const PageBoxes& chart_regions) {
  return group_into_lines(std::move(items), space_factors, valley_only_pages, chart_regions, {}, false);
}

std::vector<TextLine> group_lines_without_furniture(std::vector<TextItem> items,
                                                    const std::map<uint32_t, float>& space_factors,
                                                    const std::set<uint32_t>& valley_only_pages) {
  return group_into_lines(std::move(items), space_factors, valley_only_pages, {}, {}, true);
}

}  // namespace pagewright::layout

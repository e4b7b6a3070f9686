// The Markdown generation driver: items sorted into prose and images, tables found page by
// page, page furniture dropped, the rest grouped into lines and written.
#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "layout/furniture.h"
#include "log/log.h"
#include "markdown/convert.h"
#include "markdown/font_stats.h"
#include "markdown/margin_text.h"
#include "markdown/markdown.h"
#include "markdown/page_line_index.h"
#include "markdown/running_headers.h"
#include "markdown/table_candidates.h"
#include "markdown/tables_continued.h"
#include "tables/strict_table_memo.h"

namespace pagewright::markdown {

namespace {

// Log target used by the debug message about structure coverage.
constexpr std::string_view kTarget = "pagewright::markdown";

// `furniture` runs parallel to `prose`. `image_boxes` records every image's box, even when
// placeholders are off and `images` stays empty.
struct Partition {
  std::vector<TextItem> prose;  // Text and FormField items, input order
  std::vector<bool> furniture;  // the caller's flag of each prose item
  std::vector<TextItem> images;
  layout::PageBoxes image_boxes;
};

// `flags` is indexed by the item's position in the input. Link items are dropped, and an item past
// the end of `flags` counts as not furniture.
Partition partition(std::vector<TextItem> items, const MarkdownOptions& options, const std::vector<bool>* flags) {
  Partition p;
  for (size_t i = 0; i < items.size(); ++i) {
    TextItem& item = items[i];
    if (item.kind.is_image()) {
      p.image_boxes[item.page].push_back({item.x, item.y, item.x + item.width, item.y + item.height});
      if (options.image_placeholders) p.images.push_back(std::move(item));
    } else if (!item.kind.is_link()) {
      p.furniture.push_back(flags && i < flags->size() && (*flags)[i]);
      p.prose.push_back(std::move(item));
    }
  }
  return p;
}

template <typename Record>
std::map<uint32_t, std::vector<Record>> by_page(std::span<const Record> records) {
  std::map<uint32_t, std::vector<Record>> out;
  for (const Record& r : records) out[r.page].push_back(r);
  return out;
}

// Floored at 1, so an empty or zero-width extent never yields a zero or negative width.
float page_width(std::span<const TextItem> items) {
  auto [lo, hi] = items_extent(items);
  return std::fmax(hi - lo, 1.0f);
}

// "[Image: map]" has 12 characters, so substr(8, 3) gives "map". Text not wrapped in that form is
// used whole as the caption.
PlacedBlock image_block(const TextItem& item, const PageSplits& splits) {
  std::string_view text = item.text;
  std::string_view caption = text;
  if (text.size() > 8 && text.starts_with("[Image: ") && text.ends_with(']')) caption = text.substr(8, text.size() - 9);
  PlacedBlock block;
  block.markdown = fmt::format("![Image: {}](image)\n", caption);
  if (auto it = splits.chart.find(item.page); it != splits.chart.end()) block.chart_split = it->second;
  block.y = item.y;
  block.x = item.x;
  block.x_max = item.x + std::fmax(item.width, 0.0f);
  return block;
}

// Tagged roles that cover fewer than half of the prose items are not trusted.
const structure::McidRoles* covering_structure(const structure::McidRoles* roles, std::span<const TextItem> prose) {
  // With no roles or no prose, the roles are returned as given.
  if (!roles || prose.empty()) return roles;
  size_t covered = 0;
  for (const TextItem& item : prose) {
    if (!item.mcid) continue;
    auto page = roles->find(item.page);
    if (page != roles->end() && page->second.contains(*item.mcid)) ++covered;
  }
  float share = static_cast<float>(covered) / static_cast<float>(prose.size());
  if (log::enabled(log::Level::Debug))
    log::write(log::Level::Debug, kTarget,
               fmt::format("structure tree coverage: {}/{} items ({:.0f}%)", covered, prose.size(), share * 100.0f));
  // Example: 40 of 100 prose items covered gives a share of 0.4, so the structure tree is not
  // used.
  return share < 0.5f ? nullptr : roles;
}

}  // namespace

std::string generate_markdown(std::vector<TextItem> items, const MarkdownOptions& options,
                              std::span<const PdfRect> rects, std::span<const PdfLine> lines,
                              const MarkdownContext& context) {
  if (items.empty()) return {};
  Partition parts = partition(std::move(items), options, context.furniture_flags);
  const std::vector<TextItem>& prose = parts.prose;
  // `value_or` evaluates its argument first, so the font statistics are computed even when the
  // option supplies the size.
  const float body = options.body_font_size.value_or(compute_font_stats(prose).body_size);

  std::map<uint32_t, std::vector<size_t>> prose_by_page;
  for (size_t i = 0; i < prose.size(); ++i) prose_by_page[prose[i].page].push_back(i);
  TableHints computed_hints;
  // Hints are computed only when the caller gives none; `hints` then refers to one or the other.
  if (!context.table_hints) computed_hints = collect_table_hints(prose, rects, lines);
  const TableHints& hints = context.table_hints ? *context.table_hints : computed_hints;
  const auto rects_by_page = by_page(rects);
  const auto lines_by_page = by_page(lines);
  // These static empty lists give a stable reference to pages that have no records of a kind.
  static const std::vector<PdfRect> kNoShapes;
  const auto shapes_by_page = by_page(context.shapes ? std::span<const PdfRect>(*context.shapes) : std::span<const PdfRect>());
  static const std::vector<PdfRect> kNoRects;
  static const std::vector<PdfLine> kNoLines;
  static const std::vector<BoundingBox> kNoBoxes;
  TableDetectors detectors;
  if (tables::StrictTableMemo* memo = context.strict_tables) {
    detectors.strict = [memo](std::span<const TextItem> items, float body_size, bool skip, float width) {
      return memo->take(items, body_size, skip, width);
    };
  }

  PageSplits splits;
  std::unordered_set<size_t> consumed;
  BlockMap table_blocks;
  for (const auto& [page, indices] : prose_by_page) {
    // Extraction appends page after page, so a page's items are usually one stretch of the
    // prose list and need no copy.
    std::vector<TextItem> copies;
    std::span<const TextItem> page_items;
    // Page indices are ascending, so they are contiguous exactly when the span length equals their
    // count. Example: indices 5, 6, 7 give 7 - 5 + 1 = 3. `copies` must outlive `page_items` and
    // `entries` for this iteration.
    if (indices.back() - indices.front() + 1 == indices.size()) {
      page_items = std::span<const TextItem>(prose).subspan(indices.front(), indices.size());
    } else {
      copies.reserve(indices.size());
      for (size_t i : indices) copies.push_back(prose[i]);
      page_items = copies;
    }
    std::vector<PageEntry> entries;
    entries.reserve(indices.size());
    // Each entry pairs a prose index with a pointer into either `prose` or `copies`.
    for (size_t k = 0; k < indices.size(); ++k) entries.push_back({indices[k], &page_items[k]});
    auto hint_it = hints.find(page);
    const auto& page_hints = hint_it == hints.end() ? kNoBoxes : hint_it->second;
    auto rect_it = rects_by_page.find(page);
    const auto& page_rects = rect_it == rects_by_page.end() ? kNoRects : rect_it->second;
    auto line_it = lines_by_page.find(page);
    const auto& page_lines = line_it == lines_by_page.end() ? kNoLines : line_it->second;
    const float width = page_width(page_items);
    auto shape_it = shapes_by_page.find(page);
    const auto& page_shapes = shape_it == shapes_by_page.end() ? kNoShapes : shape_it->second;

    PageSplit split = split_page({page, page_items, page_hints, page_rects, page_lines});
    if (!split.side_by_side.empty()) splits.side_by_side[page] = split.side_by_side;
    if (split.chart_split) splits.chart[page] = *split.chart_split;
    auto image_it = parts.image_boxes.find(page);
    std::span<const layout::CornerBox> page_images;
    if (image_it != parts.image_boxes.end()) page_images = image_it->second;
    // Table detection records the prose indices it takes in `consumed` and the tables it builds in
    // `table_blocks`.
    find_page_tables({page, &split, page_items, entries, page_hints, body, width, context.tagged_tables, page_rects,
                      page_lines, &detectors, page_images, page_shapes},
                     consumed, table_blocks);
  }

  BlockMap image_blocks;
  // Image blocks are built after every page's split is known, because image_block reads the chart
  // split of its page.
  for (const TextItem& image : parts.images) image_blocks[image.page].push_back(image_block(image, splits));
  const structure::McidRoles* structure = covering_structure(context.structure, prose);

  std::vector<TextItem> kept;
  // A page counts as a text page if any unconsumed prose item lies on it, furniture included, in
  // addition to the pages the caller gives.
  std::set<uint32_t> text_pages = context.text_pages ? *context.text_pages : std::set<uint32_t>{};
  bool caller_furniture = context.furniture_flags != nullptr;
  kept.reserve(prose.size() - consumed.size());
  for (size_t i = 0; i < prose.size(); ++i) {
    if (consumed.contains(i)) continue;
    text_pages.insert(prose[i].page);
    if (caller_furniture && parts.furniture[i]) continue;
    kept.push_back(std::move(parts.prose[i]));
  }
  // Tables are joined across table-only pages before furniture removal, and joined over page
  // breaks afterwards against the lines that remain.
  join_continued_tables(table_blocks, text_pages);
  if (!caller_furniture) kept = layout::remove_page_furniture(std::move(kept), context.page_count).items;
  join_tables_over_breaks(table_blocks, kept);
  // Margin text is taken out before lines are grouped. It is added back only after running headers
  // are removed, so that step never sees it.
  MarginSplit margin = split_margin_text(std::move(kept));
  kept = std::move(margin.body);

  std::set<uint32_t> table_pages;
  for (const auto& [page, blocks] : table_blocks) {
    if (!blocks.empty()) table_pages.insert(page);
  }
  static const std::map<uint32_t, float> kNoFactors;
  const auto& factors = context.line_grouping_values ? *context.line_grouping_values : kNoFactors;
  // Pages with no side-by-side or chart split use plain line grouping; otherwise grouping follows
  // the split ranges.
  std::vector<TextLine> text_lines =
      splits.empty() ? layout::group_into_lines(std::move(kept), factors, table_pages, hints, parts.image_boxes, false)
                     : group_split_pages(std::move(kept), splits, {factors, table_pages, hints, parts.image_boxes});
  if (options.strip_running_headers) text_lines = remove_running_headers(std::move(text_lines), context.page_count);
  text_lines = with_margin_lines(std::move(text_lines), std::move(margin.margin_lines));

  // Pages split side by side or around a chart are passed to convert as one set.
  std::set<uint32_t> split_pages;
  for (const auto& [page, ranges] : splits.side_by_side) split_pages.insert(page);
  for (const auto& [page, split] : splits.chart) split_pages.insert(page);
  static const std::vector<structure::OutlineEntry> kNoOutline;
  return convert(std::move(text_lines), options, std::move(table_blocks), std::move(image_blocks), hints, split_pages,
                 structure, context.outline ? *context.outline : kNoOutline);
}

}  // namespace pagewright::markdown

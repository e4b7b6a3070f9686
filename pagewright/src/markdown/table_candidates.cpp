#include "markdown/table_candidates.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "log/log.h"
#include "markdown/figure_tables.h"
#include "markdown/font_stats.h"
#include "markdown/near_box.h"
#include "markdown/page_line_index.h"
#include "markdown/tables_across.h"
#include "tables/missed_columns.h"

namespace pagewright::markdown {

namespace {

constexpr std::string_view kTarget = "pagewright::markdown";

// The table search of one page: the page's blocks, the consumed set and the index chains from
// a detector's positions back to prose indices.
class PageTables {
 public:
  PageTables(const PageTableSearch& s, std::unordered_set<size_t>& consumed, BlockMap& blocks)
      : s_(s), consumed_(consumed), blocks_(blocks), near_boxes_(s.hint_boxes), drawing_{s.rects, s.lines, s.shapes} {}

  void search() {
    if (s_.split->was_split) ruled_across_regions();
    // What the regions' search may take back: this page's blocks so far and its open items.
    const size_t placed_before = table_count();
    std::vector<size_t> open;
    for (const PageEntry& e : s_.entries) {
      if (!consumed_.contains(e.prose_index)) open.push_back(e.prose_index);
    }
    // Tables in two regions may be halves of one table set across the gutter: searched again
    // over the whole page, a table whose rows run on past the gutter replaces them.
    if (search_regions() >= 2 && aligned_across_regions(placed_before, open)) search_regions();
    if (!has_tables()) thin_rect_tables();
    if (s_.split->was_split && !has_tables() && !s_.split->merged.indices.empty()) merged_band_retry();
  }

 private:
  // The regions searched one by one, without the items of tables found across them; returns
  // how many regions gave tables.
  size_t search_regions() {
    size_t with_tables = 0;
    for (const TableRegion& region : s_.split->regions) {
      if (region.indices.empty()) continue;
      const size_t before = table_count();
      if (across_.empty()) {
        search_region(region);
      } else {
        TableRegion rest;
        for (size_t p : region.indices) {
          if (p < s_.entries.size() && !across_.contains(s_.entries[p].prose_index)) rest.indices.push_back(p);
        }
        rest.rects = region.rects;
        rest.lines = region.lines;
        if (!rest.indices.empty()) search_region(rest);
      }
      if (table_count() > before) ++with_tables;
    }
    return with_tables;
  }

  size_t table_count() const {
    auto it = blocks_.find(s_.page);
    return it == blocks_.end() ? 0 : it->second.size();
  }

  bool has_tables() const { return table_count() != 0; }

  // Records a table whose positions index `list`, itself mapping to region positions of `region`.
  void record(const DetectedTable& table, std::span<const size_t> list, std::span<const size_t> region) {
    consume_table_items(table, list, region, s_.entries, consumed_);
    blocks_[s_.page].push_back(table_block(table, *s_.detectors, s_.split->chart_split));
  }

  // A table over prose items directly: its positions are prose indices of `prose`.
  void record_prose(const DetectedTable& table, std::span<const size_t> prose) {
    for (size_t k : table.item_indices) {
      if (k < prose.size()) consumed_.insert(prose[k]);
    }
    blocks_[s_.page].push_back(table_block(table, *s_.detectors, s_.split->chart_split));
  }

  bool near_hint(const TextItem& item) const { return near_boxes_.near(item); }

  // A ruled table with columns of text inside its cells: its rules were read short.
  bool misses_columns(const DetectedTable& t, std::span<const TextItem> items) const {
    if (!tables::misses_columns(t, items)) return false;
    if (log::enabled(log::Level::Debug))
      log::write(log::Level::Debug, kTarget,
                 fmt::format("page {}: rejected {}x{} ruled table with columns inside its cells", s_.page,
                             t.row_positions.size(), t.column_positions.size()));
    return true;
  }

  // Rules filled as thin bars are rules as much as stroked ones; but the axes and grid lines of
  // a chart drawn with boxes are filled bars too, so a table found with bars must not lie on
  // a chart's marks.
  struct Rules {
    std::vector<PdfLine> bars;
    std::vector<PdfLine> all;  // stroked lines, then bars
  };
  Rules rules_of(const TableRegion& region) const {
    Rules rules{thin_rect_rules(region.rects, s_.page), region.lines};
    rules.all.insert(rules.all.end(), rules.bars.begin(), rules.bars.end());
    return rules;
  }

  bool figure(const DetectedTable& t, std::span<const TextItem> items) const {
    return is_figure_or_formula(t, items, drawing_, s_.body_size, s_.page);
  }

  // The merged band's items that lie off every hint box, with their positions in the band.
  std::pair<std::vector<TextItem>, std::vector<size_t>> merged_items_off_hints() const {
    const TableRegion& merged = s_.split->merged;
    std::pair<std::vector<TextItem>, std::vector<size_t>> out;
    for (size_t k = 0; k < merged.indices.size(); ++k) {
      const TextItem& item = s_.items[merged.indices[k]];
      if (near_hint(item)) continue;
      out.first.push_back(item);
      out.second.push_back(k);
    }
    return out;
  }

  // A page divided into regions may have a ruled table drawn across the division: the regions
  // would each see a part of its rules. The drawing holds, so the ruled detector looks at the
  // whole page first and keeps the tables that reach well into more than one region.
  void ruled_across_regions() {
    const TableRegion& merged = s_.split->merged;
    auto [items, positions] = merged_items_off_hints();
    const Rules rules = rules_of(merged);
    for (const DetectedTable& t : s_.detectors->lines(items, rules.all, s_.page, true, true)) {
      if (t.column_positions.empty() || lies_on_drawing(t, items, merged.lines, s_.body_size, s_.page) ||
          figure(t, items))
        continue;
      if (!rules.bars.empty() &&
          lies_on_chart_marks(t, items, merged.rects, rules.all, s_.images, s_.body_size, s_.page))
        continue;
      if (misses_columns(t, items)) continue;
      const size_t reached = regions_reached(t);
      if (reached < 2) continue;
      if (log::enabled(log::Level::Debug))
        log::write(log::Level::Debug, kTarget,
                   fmt::format("page {}: ruled {}x{} table across {} regions", s_.page, t.row_positions.size(),
                               t.column_positions.size(), reached));
      consume_table_items(t, positions, merged.indices, s_.entries, across_);
      record(t, positions, merged.indices);
    }
  }

  // How many of the page's regions a table's columns reach well into.
  size_t regions_reached(const DetectedTable& t) const {
    if (t.column_positions.empty()) return 0;
    auto [lo, hi] = std::minmax_element(t.column_positions.begin(), t.column_positions.end());
    size_t reached = 0;
    for (const TableRegion& region : s_.split->regions) {
      std::vector<TextItem> members;
      for (size_t p : region.indices) {
        if (p < s_.items.size()) members.push_back(s_.items[p]);
      }
      const auto [left, right] = items_extent(members);
      const float overlap = std::fmin(*hi, right) - std::fmax(*lo, left);
      if (overlap > 0.5f * std::fmin(*hi - *lo, right - left)) ++reached;
    }
    return reached;
  }

  // The aligned tables of the whole page (without the ruled ones across it) whose rows run on
  // from one region into the next. When there are any, the regions' tables are taken back
  // (blocks and items) and these recorded instead; true then.
  bool aligned_across_regions(size_t placed_before, std::span<const size_t> open) {
    const TableRegion& merged = s_.split->merged;
    std::vector<size_t> region_of_page(s_.items.size(), kNoRegion);
    for (size_t r = 0; r < s_.split->regions.size(); ++r) {
      for (size_t p : s_.split->regions[r].indices) {
        if (p < region_of_page.size()) region_of_page[p] = r;
      }
    }
    auto [all_items, all_positions] = merged_items_off_hints();
    std::vector<TextItem> items;
    std::vector<size_t> positions, region_of;
    for (size_t k = 0; k < all_items.size(); ++k) {
      const size_t p = merged.indices[all_positions[k]];
      if (p < s_.entries.size() && across_.contains(s_.entries[p].prose_index)) continue;
      items.push_back(all_items[k]);
      positions.push_back(all_positions[k]);
      region_of.push_back(p < region_of_page.size() ? region_of_page[p] : kNoRegion);
    }
    std::vector<DetectedTable> found;
    for (DetectedTable& t : s_.detectors->strict(items, s_.body_size, false, s_.page_width)) {
      if (!runs_across_regions(t, items, region_of) ||
          lies_on_chart_marks(t, items, merged.rects, merged.lines, s_.images, s_.body_size, s_.page) ||
          figure(t, items))
        continue;
      if (log::enabled(log::Level::Debug))
        log::write(log::Level::Debug, kTarget,
                   fmt::format("page {}: aligned {}x{} table across the regions", s_.page, t.row_positions.size(),
                               t.column_positions.size()));
      found.push_back(std::move(t));
    }
    if (found.empty()) return false;
    if (auto it = blocks_.find(s_.page); it != blocks_.end()) it->second.resize(placed_before);
    for (size_t p : open) consumed_.erase(p);
    for (const DetectedTable& t : found) {
      consume_table_items(t, positions, merged.indices, s_.entries, across_);
      record(t, positions, merged.indices);
    }
    return true;
  }

  void search_region(const TableRegion& region) {
    const TableDetectors& d = *s_.detectors;
    // A region of the whole page is the page's own list; a band is gathered.
    const bool whole = region.indices.size() == s_.items.size();
    std::vector<TextItem> gathered_band;
    if (!whole) gathered_band = items_at(s_.items, region.indices);
    const std::span<const TextItem> items = whole ? s_.items : std::span<const TextItem>(gathered_band);
    std::vector<size_t> identity(items.size());
    std::iota(identity.begin(), identity.end(), size_t{0});
    std::unordered_set<size_t> claimed;
    if (!s_.hint_boxes.empty()) {
      for (size_t i = 0; i < items.size(); ++i) {
        if (near_hint(items[i])) claimed.insert(i);
      }
    }
    const size_t tagged = s_.tagged_tables ? s_.tagged_tables->size() : 0;
    if (tagged != 0) {
      for (const DetectedTable& t : d.struct_tables(items, *s_.tagged_tables, s_.page)) {
        if (static_cast<float>(t.item_indices.size()) / static_cast<float>(items.size()) < 0.5f) continue;
        claimed.insert(t.item_indices.begin(), t.item_indices.end());
        record(t, identity, region.indices);
      }
    }
    RectTables rect = d.rect_tables(items, region.rects, s_.page);
    for (const DetectedTable& t : rect.tables) {
      if (lies_on_drawing(t, items, region.lines, s_.body_size, s_.page, true) || figure(t, items)) continue;
      bool overlaps = !claimed.empty() && std::any_of(t.item_indices.begin(), t.item_indices.end(),
                                                      [&](size_t i) { return claimed.contains(i); });
      if (overlaps) continue;
      claimed.insert(t.item_indices.begin(), t.item_indices.end());
      record(t, identity, region.indices);
    }
    // A drawn grid is kept beside the tables found before it, as long as it takes none of their
    // items (nor of a chart region).
    const bool claimed_before_rules = !claimed.empty();
    const Rules rules = rules_of(region);
    for (const DetectedTable& t : d.lines(items, rules.all, s_.page, true, true)) {
      if (lies_on_drawing(t, items, region.lines, s_.body_size, s_.page) || figure(t, items)) continue;
      if (!rules.bars.empty() &&
          lies_on_chart_marks(t, items, region.rects, rules.all, s_.images, s_.body_size, s_.page))
        continue;
      if (misses_columns(t, items)) continue;
      if (claimed_before_rules && std::any_of(t.item_indices.begin(), t.item_indices.end(),
                                              [&](size_t i) { return claimed.contains(i); }))
        continue;
      claimed.insert(t.item_indices.begin(), t.item_indices.end());
      record(t, identity, region.indices);
    }
    if (claimed.empty()) {
      for (const RectCluster& cluster : rect.clusters) {
        std::vector<TextItem> gathered;
        std::vector<size_t> positions;
        for (size_t i = 0; i < items.size(); ++i) {
          const TextItem& item = items[i];
          if (item.y >= cluster.y_min - 15 && item.y <= cluster.y_max + 15 && item.x >= cluster.x_min - 15 &&
              item.x <= cluster.x_max + 15) {
            gathered.push_back(item);
            positions.push_back(i);
          }
        }
        if (auto t = d.item_group(gathered, cluster.boxes);
            t && !lies_on_chart_marks(*t, gathered, region.rects, region.lines, s_.images, s_.body_size, s_.page) &&
            !figure(*t, gathered)) {
          record(*t, positions, region.indices);
          claimed.insert(positions.begin(), positions.end());
        }
      }
    }
    StrictTableBand band{s_.split->chart_split.has_value(),
                         s_.split->was_split,
                         s_.body_size,
                         s_.page_width,
                         s_.page,
                         region.indices,
                         s_.entries,
                         s_.split->chart_split,
                         s_.detectors,
                         &consumed_,
                         &blocks_,
                         region.rects,
                         region.lines,
                         s_.images,
                         drawing_};
    auto place = [&](const std::vector<size_t>& positions) {
      place_strict_tables(band, items_at(items, positions), positions);
    };
    if (claimed.empty() && rect.clusters.empty()) {
      place_strict_tables(band, items, identity);
    } else {
      if (claimed.empty()) {
        // The bands of two clusters may overlap: an item an earlier band searched stays out of
        // the later ones, or a table in the overlap would be written twice.
        for (const RectCluster& cluster : rect.clusters) {
          std::vector<size_t> positions;
          for (size_t i = 0; i < items.size(); ++i) {
            if (!claimed.contains(i) && items[i].y >= cluster.y_min - 15 && items[i].y <= cluster.y_max + 15)
              positions.push_back(i);
          }
          place(positions);
          claimed.insert(positions.begin(), positions.end());
        }
      }
      std::vector<size_t> rest;
      for (size_t i = 0; i < items.size(); ++i) {
        if (!claimed.contains(i)) rest.push_back(i);
      }
      place(rest);
    }
    bool touched = std::any_of(region.indices.begin(), region.indices.end(), [&](size_t p) {
      return p < s_.entries.size() && consumed_.contains(s_.entries[p].prose_index);
    });
    if (region.rects.size() <= 5 && region.lines.size() < 4 && !touched) {
      if (auto t = d.column_tables(items, s_.page);
          t && !lies_on_chart_marks(*t, items, region.rects, region.lines, s_.images, s_.body_size, s_.page) &&
          !figure(*t, items))
        record(*t, identity, region.indices);
    }
  }

  static std::vector<TextItem> items_at(std::span<const TextItem> items, std::span<const size_t> positions) {
    std::vector<TextItem> out;
    out.reserve(positions.size());
    for (size_t i : positions) out.push_back(items[i]);
    return out;
  }

  void thin_rect_tables() {
    std::vector<PdfLine> rules = thin_rect_rules(s_.rects, s_.page);
    if (rules.size() <= 9) return;
    std::vector<TextItem> items;
    std::vector<size_t> prose;
    for (const PageEntry& e : s_.entries) {
      if (near_hint(*e.item)) continue;
      items.push_back(*e.item);
      prose.push_back(e.prose_index);
    }
    for (const DetectedTable& t : s_.detectors->lines(items, rules, s_.page, true, true)) {
      // On a divided page a table inside one region belongs with that region's lines; found
      // over the whole page it would be placed apart from them.
      if ((s_.split->was_split && regions_reached(t) < 2) || figure(t, items)) continue;
      record_prose(t, prose);
    }
  }

  void merged_band_retry() {
    const TableRegion& merged = s_.split->merged;
    if (log::enabled(log::Level::Debug))
      log::write(log::Level::Debug, kTarget,
                 fmt::format("page {}: merged-band retry ({} items, was_split={})", s_.page, merged.indices.size(),
                             s_.split->was_split));
    auto [items, positions] = merged_items_off_hints();
    bool skip_body_pass = s_.hint_boxes.empty() && s_.split->column_count >= 2;
    for (const DetectedTable& t : s_.detectors->strict(items, s_.body_size, skip_body_pass, s_.page_width)) {
      if (!s_.hint_boxes.empty() && chart_table_hypothesis(t)) {
        if (log::enabled(log::Level::Debug))
          log::write(log::Level::Debug, kTarget,
                     fmt::format("page {}: rejected {}x{} merged-band parallel-prose table hypothesis", s_.page,
                                 t.row_positions.size(), t.column_positions.size()));
        continue;
      }
      if (lies_on_chart_marks(t, items, merged.rects, merged.lines, s_.images, s_.body_size, s_.page) ||
          figure(t, items))
        continue;
      record(t, positions, merged.indices);
    }
  }

  const PageTableSearch& s_;
  std::unordered_set<size_t>& consumed_;
  BlockMap& blocks_;
  // Every item of the page is tested against the page's hint boxes, some more than once.
  const NearBoxIndex near_boxes_;
  // The prose indices that tables across the page's regions took.
  std::unordered_set<size_t> across_;
  const tables::PageDrawing drawing_;
};

}  // namespace

void find_page_tables(const PageTableSearch& search, std::unordered_set<size_t>& consumed, BlockMap& table_blocks) {
  PageTables(search, consumed, table_blocks).search();
}

std::vector<PdfLine> thin_rect_rules(std::span<const PdfRect> rects, uint32_t page) {
  std::vector<PdfLine> rules;
  for (const PdfRect& r : rects) {
    if (r.page != page) continue;
    float x = r.x, y = r.y, w = r.width, h = r.height;
    if (w < 0) x += w, w = -w;
    if (h < 0) y += h, h = -h;
    if (w >= 10 && h < 2)
      rules.push_back({x, y + h * 0.5f, x + w, y + h * 0.5f, page});
    else if (w < 2 && h >= 10)
      rules.push_back({x + w * 0.5f, y, x + w * 0.5f, y + h, page});
  }
  return rules;
}

size_t table_column_count(std::string_view markdown) {
  size_t first = markdown.find('\n');
  if (first == std::string_view::npos) return 0;
  std::string_view second = markdown.substr(first + 1);
  second = second.substr(0, second.find('\n'));
  if (second.empty() || second.find("---") == std::string_view::npos) return 0;
  size_t bars = static_cast<size_t>(std::count(second.begin(), second.end(), '|'));
  return bars == 0 ? 0 : bars - 1;
}

namespace {

// Every line after the header and separator rows, each with its "\n".
std::string data_rows(std::string_view text) {
  std::string out;
  size_t start = 0, line = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view piece = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (nl != std::string_view::npos && piece.ends_with('\r')) piece.remove_suffix(1);
    if (line++ >= 2) {
      out.append(piece);
      out.push_back('\n');
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

}  // namespace

void join_continued_tables(BlockMap& table_blocks, const std::set<uint32_t>& text_pages) {
  std::vector<uint32_t> pages;
  for (const auto& [page, blocks] : table_blocks) {
    if (!blocks.empty()) pages.push_back(page);
  }
  auto single_table = [&](uint32_t page) { return !text_pages.contains(page) && table_blocks[page].size() == 1; };
  for (size_t i = 0; i < pages.size();) {
    uint32_t first = pages[i];
    size_t columns = single_table(first) ? table_column_count(table_blocks[first].front().markdown) : 0;
    size_t j = i + 1;
    if (columns > 0) {
      while (j < pages.size() && pages[j] == pages[j - 1] + 1 && single_table(pages[j]) &&
             table_column_count(table_blocks[pages[j]].front().markdown) == columns)
        ++j;
    }
    if (j - i < 2) {
      ++i;
      continue;
    }
    std::string& text = table_blocks[first].front().markdown;
    for (size_t k = i + 1; k < j; ++k) {
      text += data_rows(table_blocks[pages[k]].front().markdown);
      table_blocks[pages[k]].clear();
    }
    i = j;
  }
  std::erase_if(table_blocks, [](const auto& entry) { return entry.second.empty(); });
}

}  // namespace pagewright::markdown

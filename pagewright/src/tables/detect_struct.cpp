/*
 * Builds tables for one page from tagged-structure tables by linking each tagged cell's
 * marked-content ids to the page's text items. detect_struct_tables indexes the page's items by
 * mcid once, then table_on_page keeps only the rows that touch this page, matches every cell to
 * its items and rejects tables with too few matches. A table with missing cells and a body-like
 * first row may be rebuilt by position; otherwise direct_table keeps the tagged grid.
 */
#include "tables/detect_struct.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "tables/index_shape.h"
#include "tables/item_pair.h"
#include "tables/table_log.h"

namespace pagewright::tables {

namespace {

using McidIndex = std::unordered_map<int64_t, std::vector<size_t>>;

bool has_ref_on_page(const structure::TaggedCell& cell, uint32_t page) {
  return std::any_of(cell.mcids.begin(), cell.mcids.end(), [page](const auto& ref) { return ref.second == page; });
}

// Collects the items for each of the cell's mcids on this page, orders them top to bottom (larger
// y first) and then left to right, and joins their texts with spaces. left is the smallest x and
// top the largest y; both stay empty when nothing matched.
MatchedCell match_cell(const structure::TaggedCell& cell, std::span<const TextItem> items, const McidIndex& index,
                       uint32_t page) {
  std::vector<size_t> found;
  for (const auto& [mcid, ref_page] : cell.mcids) {
    if (ref_page != page) continue;
    auto it = index.find(mcid);
    if (it != index.end()) found.insert(found.end(), it->second.begin(), it->second.end());
  }
  std::stable_sort(found.begin(), found.end(), [&](size_t a, size_t b) {
    const TextItem& ia = items[a];
    const TextItem& ib = items[b];
    if (ia.y > ib.y) return true;
    if (ia.y < ib.y) return false;
    return ia.x < ib.x;
  });
  MatchedCell out;
  for (size_t k = 0; k < found.size(); ++k) {
    const TextItem& item = items[found[k]];
    if (k > 0) out.text += ' ';
    out.text += item.text;
    out.left = out.left ? std::fmin(*out.left, item.x) : item.x;
    out.top = out.top ? std::fmax(*out.top, item.y) : item.y;
  }
  out.item_indices = std::move(found);
  return out;
}

// Indices can repeat when cells share an mcid, so they are sorted and deduplicated.
std::vector<size_t> sorted_unique(std::vector<size_t> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

// Highest top among the row's matched cells, or 0 when no cell matched any item.
float row_top(const std::vector<MatchedCell>& row) {
  std::optional<float> top;
  for (const auto& cell : row) {
    if (cell.top) top = top ? std::fmax(*top, *cell.top) : *cell.top;
  }
  return top.value_or(0.0f);
}

// Keeps the tagged layout; short rows are padded with empty strings, so a 2-cell row in a 3-column
// table gets one trailing "".
DetectedTable direct_table(const MatchedGrid& grid, size_t columns, std::vector<float> first_lefts) {
  std::vector<float> rows;
  CellRows cells;
  std::vector<size_t> indices;
  for (const auto& row : grid) {
    std::vector<std::string>& texts = cells.emplace_back();
    for (const auto& cell : row) {
      texts.push_back(cell.text);
      indices.insert(indices.end(), cell.item_indices.begin(), cell.item_indices.end());
    }
    texts.resize(std::max(columns, texts.size()));
    rows.push_back(row_top(row));
  }
  return make_table(std::move(first_lefts), std::move(rows), std::move(cells), sorted_unique(std::move(indices)));
}

std::optional<DetectedTable> table_on_page(const structure::TaggedTable& tagged, std::span<const TextItem> items,
                                           const McidIndex& index, uint32_t page) {
  std::vector<const std::vector<structure::TaggedCell>*> rows;
  for (const auto& row : tagged) {
    if (std::any_of(row.begin(), row.end(), [page](const auto& cell) { return has_ref_on_page(cell, page); })) {
      rows.push_back(&row);
    }
  }
  table_debug(kStructTarget, "page {}: struct table has {} rows on this page (from {} total)", page, rows.size(),
              tagged.size());
  // A table needs at least two rows and two columns on this page.
  if (rows.size() < 2) return std::nullopt;
  size_t columns = 0;
  for (const auto* row : rows) columns = std::max(columns, row->size());
  if (columns < 2) return std::nullopt;

  MatchedGrid grid;
  uint32_t total = 0;
  uint32_t matched = 0;
  for (const auto* row : rows) {
    auto& matched_row = grid.emplace_back();
    for (const auto& cell : *row) {
      ++total;
      matched_row.push_back(match_cell(cell, items, index, page));
      if (!matched_row.back().item_indices.empty()) ++matched;
    }
  }
  float ratio = total == 0 ? 0.0f : static_cast<float>(matched) / static_cast<float>(total);
  table_debug(kStructTarget, "page {}: struct table {}x{}, {}/{} cells matched ({:.0f}%)", page, rows.size(), columns,
              matched, total, ratio * 100.0f);
  // For example, 3 matched cells out of 12 gives 0.25, which is below 0.3, so the table is
  // dropped.
  if (total == 0 || ratio < 0.3f) return std::nullopt;

  // A row counts as incomplete when fewer of its cells have a position than there are columns,
  // which includes rows shorter than columns.
  bool incomplete = std::any_of(grid.begin(), grid.end(), [columns](const auto& row) {
    return static_cast<size_t>(std::count_if(row.begin(), row.end(),
                                             [](const MatchedCell& c) { return c.left.has_value(); })) < columns;
  });
  const auto& first_row = *rows.front();
  size_t header_cells =
      static_cast<size_t>(std::count_if(first_row.begin(), first_row.end(), [](const auto& c) { return c.header; }));
  // The first row is treated as body when fewer than half its cells are headers: 1 header among 3
  // cells gives 2 < 3.
  bool first_row_is_body = !first_row.empty() && 2 * header_cells < first_row.size();

  // Each column's left edge comes from the first row with a positioned cell in that column, else
  // 0.
  std::vector<float> first_lefts(columns, 0.0f);
  for (size_t j = 0; j < columns; ++j) {
    for (const auto& row : grid) {
      if (j < row.size() && row[j].left) {
        first_lefts[j] = *row[j].left;
        break;
      }
    }
  }

  // Very wide rows keep the tagged layout (see kMaxAlignedColumns).
  if (columns <= kMaxAlignedColumns && incomplete && first_row_is_body) {
    DetectedTable aligned = build_aligned_table(grid, columns, first_lefts);
    // The aligned layout is used only if it has rows, at least 3 column positions and a header
    // row; otherwise it falls back to the tagged grid.
    if (!aligned.row_positions.empty() && aligned.column_positions.size() >= 3 && find_header_row(aligned, items)) {
      return aligned;
    }
  }
  return direct_table(grid, columns, std::move(first_lefts));
}

}  // namespace

std::vector<DetectedTable> detect_struct_tables(std::span<const TextItem> items,
                                                std::span<const structure::TaggedTable> tables, uint32_t page) {
  std::vector<DetectedTable> out;
  if (tables.empty()) return out;
  McidIndex index;
  for (size_t i = 0; i < items.size(); ++i) {
    const TextItem& item = items[i];
    // Only items on this page that have an mcid and a finite position are indexed, so other items
    // never match a cell.
    if (item.page == page && item.mcid && has_finite_position(item)) index[*item.mcid].push_back(i);
  }
  for (const auto& tagged : tables) {
    if (auto table = table_on_page(tagged, items, index, page)) out.push_back(std::move(*table));
  }
  return out;
}

}  // namespace pagewright::tables

// Sheet cell store to table grid.

#include <algorithm>

#include <fmt/format.h>

#include "formats/sheet/sheet_grid.h"
#include "model/table_builder.h"
#include "shared/header_rows.h"
#include "shared/core/limits.h"

namespace ondrel::formats::sheet {

namespace {

using Inlines = std::vector<model::Inline>;

bool contains_sorted(const std::vector<std::uint32_t>& sorted, std::uint32_t value) {
  return std::binary_search(sorted.begin(), sorted.end(), value);
}

// The first index at or after `start` that does not belong to the run of consecutive hidden
// indices beginning exactly at `start`.
std::uint64_t first_visible(const std::vector<std::uint32_t>& hidden, std::uint32_t start) {
  auto it = std::lower_bound(hidden.begin(), hidden.end(), start);
  if (it == hidden.end() || *it != start) return start;
  // hidden[i] - i is constant across a consecutive run: find where that stops, by binary search.
  const auto begin_index = static_cast<std::uint64_t>(it - hidden.begin());
  auto lo = begin_index, hi = static_cast<std::uint64_t>(hidden.size());
  while (hi - lo > 1) {
    const auto mid = lo + (hi - lo) / 2;
    if (hidden[mid] - start == mid - begin_index) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return static_cast<std::uint64_t>(hidden[lo]) + 1;
}

std::vector<std::uint32_t> expand_hidden_columns(std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges) {
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::uint32_t> out;
  std::uint64_t mark = 0;
  for (const auto& [first, last] : ranges) {
    for (std::uint64_t c = std::max<std::uint64_t>(first, mark); c <= last; ++c) out.push_back(static_cast<std::uint32_t>(c));
    mark = std::max<std::uint64_t>(mark, static_cast<std::uint64_t>(last) + 1);
  }
  return out;
}

std::vector<std::uint32_t> visible_between(std::uint32_t from, std::uint32_t to, const std::vector<std::uint32_t>& hidden) {
  std::vector<std::uint32_t> out;
  for (std::uint64_t i = from; i <= to; ++i) {
    if (!contains_sorted(hidden, static_cast<std::uint32_t>(i))) out.push_back(static_cast<std::uint32_t>(i));
  }
  return out;
}

std::uint64_t count_below(const std::vector<std::uint32_t>& visible, std::uint32_t value) {
  return static_cast<std::uint64_t>(std::lower_bound(visible.begin(), visible.end(), value) - visible.begin());
}
std::uint64_t count_at_or_below(const std::vector<std::uint32_t>& visible, std::uint32_t value) {
  return static_cast<std::uint64_t>(std::upper_bound(visible.begin(), visible.end(), value) - visible.begin());
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t sum = a + b;
  return sum < a ? ~std::uint64_t{0} : sum;
}

struct Span {
  std::uint32_t cols;
  std::uint32_t rows;
};

}  // namespace

void set_cell_text(SheetCells& cells, std::uint32_t row, std::uint32_t column, std::string text) {
  if (text.empty()) return;
  cells.cells[cell_key(row, column)] = std::move(text);
}

Inlines cell_inlines(std::optional<std::string> text, const std::vector<SheetCheckbox>& checkboxes) {
  Inlines out;
  if (text) out.push_back(model::Inline::text(std::move(*text)));
  for (const auto& box : checkboxes) {
    if (!out.empty()) out.push_back(model::Inline::text(" "));
    out.push_back(model::Inline::checkbox(box.checked));
    if (!box.label.empty()) out.push_back(model::Inline::text(" " + box.label));
  }
  return out;
}

Result<std::optional<model::Table>> build_sheet_grid(SheetCells cells, std::uint64_t& grid_slots_used) {
  std::vector<std::uint32_t> hidden_rows(cells.hidden_rows.begin(), cells.hidden_rows.end());
  std::sort(hidden_rows.begin(), hidden_rows.end());
  const std::vector<std::uint32_t> hidden_cols = expand_hidden_columns(std::move(cells.hidden_column_ranges));

  // Cells with checkboxes become inlines now; plain texts stay in the store until they are
  // placed, so a large sheet is never held twice.
  std::unordered_map<std::uint64_t, Inlines> boxed;
  for (auto& [key, boxes] : cells.checkboxes) {
    if (key_row(key) >= sheet_rows || key_column(key) >= sheet_columns) continue;
    std::optional<std::string> text;
    if (auto it = cells.cells.find(key); it != cells.cells.end()) {
      text = std::move(it->second);
      cells.cells.erase(it);
    }
    boxed[key] = cell_inlines(std::move(text), boxes);
  }
  cells.checkboxes.clear();

  std::vector<MergeRegion> merges;
  for (const MergeRegion& m : cells.merges) {
    const std::uint64_t row = first_visible(hidden_rows, m.first_row);
    const std::uint64_t col = first_visible(hidden_cols, m.first_col);
    if (row > m.last_row || col > m.last_col) continue;
    merges.push_back(m);
    if (row == m.first_row && col == m.first_col) continue;
    const std::uint64_t from = cell_key(m.first_row, m.first_col);
    const std::uint64_t to = cell_key(static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(col));
    if (auto it = boxed.find(from); it != boxed.end()) {
      Inlines moved = std::move(it->second);
      boxed.erase(it);
      cells.cells.erase(to);
      boxed[to] = std::move(moved);
    } else if (auto text = cells.cells.find(from); text != cells.cells.end()) {
      std::string moved = std::move(text->second);
      cells.cells.erase(text);
      boxed.erase(to);
      cells.cells[to] = std::move(moved);
    }
  }

  bool any = false;
  std::uint32_t min_row = 0, max_row = 0, min_col = 0, max_col = 0;
  auto widen = [&](std::uint64_t key) {
    const std::uint32_t row = key_row(key), col = key_column(key);
    if (contains_sorted(hidden_rows, row) || contains_sorted(hidden_cols, col)) return;
    if (!any) {
      min_row = max_row = row;
      min_col = max_col = col;
      any = true;
      return;
    }
    min_row = std::min(min_row, row);
    max_row = std::max(max_row, row);
    min_col = std::min(min_col, col);
    max_col = std::max(max_col, col);
  };
  for (const auto& entry : boxed) widen(entry.first);
  for (const auto& entry : cells.cells) widen(entry.first);
  if (!any) return std::nullopt;

  std::vector<MergeRegion> kept;
  for (const MergeRegion& m : merges) {
    if (m.first_row <= max_row && m.last_row >= min_row && m.first_col <= max_col && m.last_col >= min_col) kept.push_back(m);
  }
  for (const MergeRegion& m : kept) {
    min_row = std::min(min_row, m.first_row);
    max_row = std::max(max_row, m.last_row);
    min_col = std::min(min_col, m.first_col);
    max_col = std::max(max_col, m.last_col);
  }

  const std::vector<std::uint32_t> rows = visible_between(min_row, max_row, hidden_rows);
  const std::vector<std::uint32_t> cols = visible_between(min_col, max_col, hidden_cols);
  if (rows.empty() || cols.empty()) return std::nullopt;

  grid_slots_used = saturating_add(grid_slots_used, static_cast<std::uint64_t>(rows.size()) * cols.size());
  if (grid_slots_used > limits::max_grid_slots) {
    return std::unexpected(
        resource_limit(Limit::max_grid_slots, fmt::format("workbook extent covers {} grid positions", grid_slots_used)));
  }

  std::unordered_map<std::uint64_t, Span> spans;
  std::unordered_set<std::uint64_t> covered;
  std::uint64_t merge_budget = 0;
  for (const MergeRegion& m : kept) {
    const std::uint64_t r0 = count_below(rows, m.first_row), r1 = count_at_or_below(rows, m.last_row);
    const std::uint64_t c0 = count_below(cols, m.first_col), c1 = count_at_or_below(cols, m.last_col);
    if (r1 <= r0 || c1 <= c0) continue;
    const std::uint64_t area = (r1 - r0) * (c1 - c0);
    if (area < 2) continue;
    merge_budget = saturating_add(merge_budget, area - 1);
    if (merge_budget > limits::max_expansion) {
      return std::unexpected(resource_limit(Limit::max_expansion, "merge region expansion exceeds the content budget"));
    }
    spans[cell_key(static_cast<std::uint32_t>(r0), static_cast<std::uint32_t>(c0))] =
        Span{static_cast<std::uint32_t>(c1 - c0), static_cast<std::uint32_t>(r1 - r0)};
    for (std::uint64_t r = r0; r < r1; ++r) {
      for (std::uint64_t c = c0; c < c1; ++c) {
        if (r == r0 && c == c0) continue;
        covered.insert(cell_key(static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c)));
      }
    }
  }

  model::TableBuilder builder(true);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    builder.start_row();
    for (std::size_t c = 0; c < cols.size(); ++c) {
      const std::uint64_t grid_key = cell_key(static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c));
      if (!covered.empty() && covered.contains(grid_key)) {
        auto pushed = builder.push_empty_cell();
        if (!pushed) return std::unexpected(pushed.error());
        continue;
      }
      model::Cell cell;
      const std::uint64_t sheet_key = cell_key(rows[r], cols[c]);
      if (auto it = boxed.find(sheet_key); it != boxed.end()) {
        cell.blocks.push_back(model::Block::paragraph(std::move(it->second)));
        boxed.erase(it);
      } else if (auto text = cells.cells.find(sheet_key); text != cells.cells.end()) {
        cell.blocks.push_back(model::Block::paragraph({model::Inline::text(std::move(text->second))}));
        cells.cells.erase(text);
      }
      if (auto it = spans.find(grid_key); it != spans.end()) {
        cell.col_span = std::max<std::uint32_t>(1, it->second.cols);
        cell.row_span = std::max<std::uint32_t>(1, it->second.rows);
      }
      auto pushed = builder.push_cell(std::move(cell));
      if (!pushed) return std::unexpected(pushed.error());
    }
  }
  auto table = builder.finish_table(model::TableKind::data);
  if (!table) return std::unexpected(table.error());
  if (table->grid.empty()) return std::nullopt;
  table->header_rows = infer_header_rows(table->grid, 0);
  return std::optional<model::Table>(std::move(*table));
}

void append_sheet_blocks(std::vector<model::Block>& blocks, std::optional<model::Table> table,
                         const std::string& sheet_name, bool with_heading) {
  if (!table) return;
  if (with_heading) blocks.push_back(model::Block::heading(2, {model::Inline::text(sheet_name)}));
  blocks.push_back(model::Block::table(std::move(*table)));
}

}  // namespace ondrel::formats::sheet

// Sheet cell store to table grid.

#include <algorithm>

#include <fmt/format.h>

#include "formats/sheet/sheet_grid.h"
#include "model/table_builder.h"
#include "shared/header_rows.h"
#include "shared/core/limits.h"
#include "shared/core/saturate.h"
#include "shared/core/utf8.h"

namespace ondrel::formats::sheet {

namespace {

using Inlines = std::vector<model::Inline>;

bool is_blank(std::string_view text) { return utf8::trim_white_space(text).empty(); }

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

struct Span {
  std::uint32_t cols;
  std::uint32_t rows;
};

using Texts = std::vector<std::pair<std::uint64_t, std::string>>;

// What each sheet position shows. The texts are sorted by position once; the few positions
// whose content is not a lone text (checkboxes) or that a merge moved are kept aside, and a
// position is in at most one of the three.
class SheetContent {
 public:
  explicit SheetContent(Texts texts) : texts_(std::move(texts)) { settle(); }

  // Takes the text at the position out of the content, if there is one.
  std::optional<std::string> take_text(std::uint64_t key) {
    if (auto it = moved_.find(key); it != moved_.end()) {
      std::string text = std::move(it->second);
      moved_.erase(it);
      return text;
    }
    if (Texts::iterator it = find(key); it != texts_.end()) {
      removed_.insert(key);
      return std::move(it->second);
    }
    return std::nullopt;
  }
  void put_text(std::uint64_t key, std::string text) {
    take_text(key);
    moved_[key] = std::move(text);
  }
  std::optional<Inlines> take_inlines(std::uint64_t key) {
    auto it = boxed_.find(key);
    if (it == boxed_.end()) return std::nullopt;
    Inlines inlines = std::move(it->second);
    boxed_.erase(it);
    return inlines;
  }
  void put_inlines(std::uint64_t key, Inlines inlines) {
    take_text(key);
    boxed_[key] = std::move(inlines);
  }

  // Every position that shows something: checkboxes, or a text that is not only white space.
  template <class Visit>
  void for_each_shown_key(Visit&& visit) const {
    for (const auto& entry : boxed_) visit(entry.first);
    for (const auto& [key, text] : moved_) {
      if (!is_blank(text)) visit(key);
    }
    for (const auto& [key, text] : texts_) {
      if ((removed_.empty() || !removed_.contains(key)) && !is_blank(text)) visit(key);
    }
  }

  // Walks positions in ascending order (row by row, then column), handing each position's
  // content to the builder: a lone text as a plain cell, checkboxes as a paragraph.
  class Cursor {
   public:
    explicit Cursor(SheetContent& content) : content_(content) {}
    Result<void> place(std::uint64_t key, model::TableBuilder& builder, std::optional<Span> span) {
      auto& texts = content_.texts_;
      while (next_ < texts.size() && texts[next_].first < key) ++next_;
      const bool stored = next_ < texts.size() && texts[next_].first == key;
      if (stored && !span && content_.boxed_.empty() && content_.moved_.empty() && content_.removed_.empty()) {
        return builder.push_plain_cell(std::move(texts[next_].second));  // the common cell
      }
      model::Cell cell;
      if (auto inlines = content_.boxed_.empty() ? std::nullopt : content_.take_inlines(key)) {
        cell.blocks.push_back(model::Block::paragraph(std::move(*inlines)));
      } else if (auto moved = content_.moved_.empty() ? content_.moved_.end() : content_.moved_.find(key);
                 moved != content_.moved_.end()) {
        cell = model::Cell::plain(std::move(moved->second));
      } else if (stored && (content_.removed_.empty() || !content_.removed_.contains(key))) {
        if (!span) return builder.push_plain_cell(std::move(texts[next_].second));
        cell = model::Cell::plain(std::move(texts[next_].second));
      }
      if (span) {
        cell.col_span = std::max<std::uint32_t>(1, span->cols);
        cell.row_span = std::max<std::uint32_t>(1, span->rows);
      }
      return builder.push_cell(std::move(cell));
    }

   private:
    SheetContent& content_;
    std::size_t next_ = 0;
  };

 private:
  // Sorted by position with the last text stored for each; sheets are nearly always written
  // in order, so this is usually one pass that finds nothing to do.
  void settle() {
    bool ordered = true;
    for (std::size_t i = 1; i < texts_.size() && ordered; ++i) ordered = texts_[i - 1].first < texts_[i].first;
    if (ordered) return;
    std::stable_sort(texts_.begin(), texts_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < texts_.size(); ++i) {
      if (i + 1 < texts_.size() && texts_[i + 1].first == texts_[i].first) continue;
      if (kept != i) texts_[kept] = std::move(texts_[i]);
      ++kept;
    }
    texts_.resize(kept);
  }

  Texts::iterator find(std::uint64_t key) {
    auto it = std::lower_bound(texts_.begin(), texts_.end(), key, [](const auto& entry, std::uint64_t k) { return entry.first < k; });
    if (it == texts_.end() || it->first != key || removed_.contains(key)) return texts_.end();
    return it;
  }

  Texts texts_;
  std::unordered_set<std::uint64_t> removed_;
  std::unordered_map<std::uint64_t, Inlines> boxed_;
  std::unordered_map<std::uint64_t, std::string> moved_;
};

}  // namespace

void set_cell_text(SheetCells& cells, std::uint32_t row, std::uint32_t column, std::string text) {
  if (text.empty()) return;
  auto& runs = cells.runs;
  if (runs.empty() || runs.back().row != row ||
      runs.back().first_column + static_cast<std::uint64_t>(runs.back().cells.size()) != column) {
    // The rows of a sheet are mostly alike: room for as many cells as the last run took. A run
    // that fell far short of the room it was given gives it back.
    std::size_t room = 0;
    if (!runs.empty()) {
      auto& last = runs.back().cells;
      if (last.capacity() > 2 * last.size()) last.shrink_to_fit();
      room = last.size();
    }
    runs.push_back(SheetRun{row, column, {}});
    runs.back().cells.reserve(room);
  }
  std::get<model::Cell>(runs.back().cells.emplace_back().value).text = std::move(text);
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

namespace {

Result<void> charge_extent(std::uint64_t& grid_slots_used, std::uint64_t rows, std::uint64_t columns) {
  grid_slots_used = saturating_add(grid_slots_used, rows * columns);
  if (grid_slots_used > limits::max_grid_slots) {
    return std::unexpected(
        resource_limit(Limit::max_grid_slots, fmt::format("workbook extent covers {} grid positions", grid_slots_used)));
  }
  return {};
}

Result<std::optional<model::Table>> finish_grid(model::TableBuilder& builder) {
  auto table = builder.finish_table(model::TableKind::data);
  if (!table) return std::unexpected(table.error());
  if (table->grid.empty()) return std::nullopt;
  table->header_rows = infer_header_rows(table->grid, 0);
  return std::optional<model::Table>(std::move(*table));
}

// Whether the general grid building below comes down to laying the runs out row by row: no
// merges, hidden rows or columns or checkboxes, and runs stored in order without overlap.
bool runs_are_the_grid(const SheetCells& cells) {
  if (!cells.merges.empty() || !cells.hidden_rows.empty() || !cells.hidden_column_ranges.empty() ||
      !cells.checkboxes.empty() || cells.runs.empty()) {
    return false;
  }
  // Blank texts at the ends of the runs could lie at the edges of the box, which the general
  // building leaves out.
  for (const SheetRun& run : cells.runs) {
    if (is_blank(std::get<model::Cell>(run.cells.front().value).text) ||
        is_blank(std::get<model::Cell>(run.cells.back().value).text)) {
      return false;
    }
  }
  for (std::size_t i = 1; i < cells.runs.size(); ++i) {
    const SheetRun& before = cells.runs[i - 1];
    const SheetRun& run = cells.runs[i];
    if (before.row > run.row ||
        (before.row == run.row && before.first_column + static_cast<std::uint64_t>(before.cells.size()) > run.first_column)) {
      return false;
    }
  }
  return true;
}

// The same table as the general building gives such a sheet, without moving a cell that is
// already where it belongs: a row stored as one run across the content's columns becomes a
// row of the table as it is.
Result<std::optional<model::Table>> lay_out_runs(std::vector<SheetRun> runs, std::uint64_t& grid_slots_used) {
  std::uint32_t min_col = runs.front().first_column;
  std::uint64_t max_col = 0;
  for (const SheetRun& run : runs) {
    min_col = std::min(min_col, run.first_column);
    max_col = std::max<std::uint64_t>(max_col, run.first_column + run.cells.size() - 1);
  }
  const std::uint32_t min_row = runs.front().row, max_row = runs.back().row;
  const std::uint64_t row_count = static_cast<std::uint64_t>(max_row) - min_row + 1;
  const std::uint64_t width = max_col - min_col + 1;
  if (auto charged = charge_extent(grid_slots_used, row_count, width); !charged) return std::unexpected(charged.error());

  model::TableBuilder builder(true);
  builder.reserve_rows(row_count);
  std::size_t next = 0;
  for (std::uint64_t row = min_row; row <= max_row; ++row) {
    std::size_t end = next;
    while (end < runs.size() && runs[end].row == row) ++end;
    std::vector<model::CellSlot> slots;
    if (end == next + 1 && runs[next].first_column == min_col && runs[next].cells.size() == width) {
      slots = std::move(runs[next].cells);
    } else {
      slots.resize(static_cast<std::size_t>(width));  // empty cells where nothing was stored
      for (std::size_t r = next; r < end; ++r) {
        for (std::size_t i = 0; i < runs[r].cells.size(); ++i) {
          slots[runs[r].first_column - min_col + i] = std::move(runs[r].cells[i]);
        }
      }
    }
    if (auto pushed = builder.push_row(std::move(slots)); !pushed) return std::unexpected(pushed.error());
    next = end;
  }
  return finish_grid(builder);
}

// Every stored text with its position, in the order stored.
Texts stored_texts(std::vector<SheetRun> runs) {
  Texts texts;
  std::size_t count = 0;
  for (const SheetRun& run : runs) count += run.cells.size();
  texts.reserve(count);
  for (SheetRun& run : runs) {
    for (std::size_t i = 0; i < run.cells.size(); ++i) {
      texts.emplace_back(cell_key(run.row, static_cast<std::uint32_t>(run.first_column + i)),
                         std::move(std::get<model::Cell>(run.cells[i].value).text));
    }
  }
  return texts;
}

}  // namespace

Result<std::optional<model::Table>> build_sheet_grid(SheetCells cells, std::uint64_t& grid_slots_used) {
  if (runs_are_the_grid(cells)) return lay_out_runs(std::move(cells.runs), grid_slots_used);
  std::vector<std::uint32_t> hidden_rows(cells.hidden_rows.begin(), cells.hidden_rows.end());
  std::sort(hidden_rows.begin(), hidden_rows.end());
  const std::vector<std::uint32_t> hidden_cols = expand_hidden_columns(std::move(cells.hidden_column_ranges));

  SheetContent content(stored_texts(std::move(cells.runs)));
  for (auto& [key, boxes] : cells.checkboxes) {
    if (key_row(key) >= sheet_rows || key_column(key) >= sheet_columns) continue;
    content.put_inlines(key, cell_inlines(content.take_text(key), boxes));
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
    if (auto inlines = content.take_inlines(from)) {
      content.put_inlines(to, std::move(*inlines));
    } else if (auto text = content.take_text(from)) {
      content.take_inlines(to);
      content.put_text(to, std::move(*text));
    }
  }

  bool any = false;
  std::uint32_t min_row = 0, max_row = 0, min_col = 0, max_col = 0;
  const bool anything_hidden = !hidden_rows.empty() || !hidden_cols.empty();
  // The box of what the sheet shows: rows and columns at its edges that show nothing (blank
  // texts, merged areas reaching past the content) stay out of the table and its budget.
  content.for_each_shown_key([&](std::uint64_t key) {
    const std::uint32_t row = key_row(key), col = key_column(key);
    if (anything_hidden && (contains_sorted(hidden_rows, row) || contains_sorted(hidden_cols, col))) return;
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
  });
  if (!any) return std::nullopt;

  std::vector<MergeRegion> kept;
  for (const MergeRegion& m : merges) {
    if (m.first_row <= max_row && m.last_row >= min_row && m.first_col <= max_col && m.last_col >= min_col) kept.push_back(m);
  }

  const std::vector<std::uint32_t> rows = visible_between(min_row, max_row, hidden_rows);
  const std::vector<std::uint32_t> cols = visible_between(min_col, max_col, hidden_cols);
  if (rows.empty() || cols.empty()) return std::nullopt;

  if (auto charged = charge_extent(grid_slots_used, rows.size(), cols.size()); !charged) {
    return std::unexpected(charged.error());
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
  builder.reserve_rows(rows.size());
  SheetContent::Cursor cursor(content);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    builder.start_row(cols.size());
    for (std::size_t c = 0; c < cols.size(); ++c) {
      const std::uint64_t grid_key = cell_key(static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c));
      if (!covered.empty() && covered.contains(grid_key)) {
        auto pushed = builder.push_empty_cell();
        if (!pushed) return std::unexpected(pushed.error());
        continue;
      }
      std::optional<Span> span;
      if (!spans.empty()) {
        if (auto it = spans.find(grid_key); it != spans.end()) span = it->second;
      }
      auto pushed = cursor.place(cell_key(rows[r], cols[c]), builder, span);
      if (!pushed) return std::unexpected(pushed.error());
    }
  }
  return finish_grid(builder);
}

void append_sheet_blocks(std::vector<model::Block>& blocks, std::optional<model::Table> table,
                         const std::string& sheet_name, bool with_heading) {
  if (!table) return;
  if (with_heading) blocks.push_back(model::Block::heading(2, {model::Inline::text(sheet_name)}));
  blocks.push_back(model::Block::table(std::move(*table)));
}

}  // namespace ondrel::formats::sheet

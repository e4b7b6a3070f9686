/*
 * Lays cells into a canonical grid while tracking pending spans in coverage_, which maps each
 * position a span will occupy to that span's origin. push_cell puts a cell at the next free
 * position of the current row. It first writes covered slots for positions that earlier spans
 * already claim, then shortens its own span at the first collision and records the positions it
 * now claims. finish_table writes the remaining coverage, drops blank trailing rows, clamps spans
 * to the grid and charges the padding of short rows. Every slot beyond a cell's own position is
 * charged against limits::max_expansion before it is created.
 */
#include "model/table_builder.h"

#include <algorithm>
#include <map>

#include "model/plain_text.h"
#include "shared/core/saturate.h"
#include "shared/core/utf8.h"

namespace ondrel::model {

namespace {

// A plain cell is blank when its trimmed text is empty. A block cell is blank only when every
// block is a paragraph of blank inlines, so any other block, even a rule, makes it non-blank, and
// a cell with no blocks is blank.
bool cell_is_blank(const Cell& cell) {
  if (cell.is_plain()) return utf8::trim_white_space(cell.text).empty();
  for (const auto& block : cell.blocks) {
    const auto* paragraph = block.get_if<Block::Paragraph>();
    if (!paragraph) return false;
    for (const auto& i : paragraph->content) {
      if (!inline_is_blank(i)) return false;
    }
  }
  return true;
}

}  // namespace

// Saturating addition keeps the counter from wrapping. Once the total passes the limit it stays
// there, so every later charge fails, even a charge of 0. Reaching the limit exactly is still
// accepted.
Result<void> TableBuilder::charge(std::uint64_t slots) {
  expansion_ = saturating_add(expansion_, slots);
  if (expansion_ > limits::max_expansion) {
    return std::unexpected(resource_limit(Limit::max_expansion, "table span expansion exceeds the content budget"));
  }
  return {};
}

void TableBuilder::start_row(std::size_t expected_slots) {
  rows_.emplace_back();
  if (expected_slots) rows_.back().reserve(expected_slots);
}

// Lets cells be pushed before any start_row by opening the first row implicitly.
void TableBuilder::ensure_row() {
  if (rows_.empty()) start_row();
}

// Zero spans are treated as 1. The charge is the area minus the cell itself, so 2 x 2 charges 3
// and 1 x 1 charges 0. It is taken before anything is placed, so a refused cell leaves the grid
// unchanged.
Result<void> TableBuilder::push_cell(Cell cell) {
  std::uint64_t rs = std::max<std::uint32_t>(cell.row_span, 1);
  std::uint64_t cs = std::max<std::uint32_t>(cell.col_span, 1);
  // The requested area is charged, even where collisions shorten it below.
  if (auto charged = charge(saturating_mul(rs, cs) - 1); !charged) return charged;
  ensure_row();
  std::uint64_t r = rows_.size() - 1;
  auto& row = rows_.back();
  if (coverage_.empty() && rs == 1 && cs == 1) {
    // Nothing pending to collide with: the common cell of a table without spans.
    cell.col_span = 1;
    cell.row_span = 1;
    row.push_back(CellSlot::origin(std::move(cell)));
    return {};
  }
  // Positions at the current column that an earlier row span claims become covered slots, one
  // after another, so the cell lands at the first free column.
  for (auto found = coverage_.find({r, row.size()}); found != coverage_.end(); found = coverage_.find({r, row.size()})) {
    row.push_back(CellSlot::covered_by(found->second.row, found->second.col));
    coverage_.erase(found);
  }
  std::uint64_t c = row.size();
  std::uint64_t w = cs;
  // The width stops at the first column in this row that is already claimed. For example, a 1 x 3
  // cell at column 0, with column 1 covered from above, keeps width 1.
  for (std::uint64_t j = 1; j < cs; ++j) {
    if (coverage_.contains({r, c + j})) {
      w = j;
      break;
    }
  }
  std::uint64_t h = rs;
  // The height stops at the first later row where any of the w columns is claimed. The `h == rs`
  // test ends the outer loop once the height has shrunk.
  for (std::uint64_t i = 1; i < rs && h == rs; ++i) {
    for (std::uint64_t t = 0; t < w; ++t) {
      if (coverage_.contains({r + i, c + t})) {
        h = i;
        break;
      }
    }
  }
  // The narrowing casts are safe because w and h never exceed the spans that came in as 32-bit
  // values.
  cell.col_span = static_cast<std::uint32_t>(w);
  cell.row_span = static_cast<std::uint32_t>(h);
  // The flag stays set once any placed cell spans; finish_table clamps spans only when it is set.
  spanned_ = spanned_ || w > 1 || h > 1;
  row.push_back(CellSlot::origin(std::move(cell)));
  // Every position of the final area except the origin is recorded. Positions in this same row are
  // written as covered slots by the next push or by finish_table.
  for (std::uint64_t i = 0; i < h; ++i) {
    for (std::uint64_t j = 0; j < w; ++j) {
      if (i == 0 && j == 0) continue;
      coverage_.emplace(Position{r + i, c + j}, Position{r, c});
    }
  }
  return {};
}

// The in-place path needs a current row, nothing pending and non-empty text. Every other case goes
// through push_cell, which returns the same placement.
Result<void> TableBuilder::push_plain_cell(std::string text) {
  if (!coverage_.empty() || rows_.empty() || text.empty()) return push_cell(Cell::plain(std::move(text)));
  // A 1 x 1 cell charges nothing and, with nothing pending, collides with nothing.
  std::get<Cell>(rows_.back().emplace_back().value).text = std::move(text);
  return {};
}

// A row is taken whole only when nothing is pending and every slot is an origin cell spanning at
// most 1 x 1. The spans are then set to 1, as push_cell would store them. Anything else opens a
// new row and places cell by cell. A covered slot in the input becomes push_empty_cell.
Result<void> TableBuilder::push_row(std::vector<CellSlot> row) {
  bool whole = coverage_.empty();
  for (const auto& slot : row) {
    const Cell* cell = slot.cell();
    whole = whole && cell && cell->col_span <= 1 && cell->row_span <= 1;
    if (!whole) break;
  }
  if (whole) {
    // 1 x 1 cells with nothing pending: placed where they stand, spans as push_cell stores them.
    for (auto& slot : row) {
      Cell* cell = slot.cell();
      cell->col_span = 1;
      cell->row_span = 1;
    }
    rows_.push_back(std::move(row));
    return {};
  }
  start_row(row.size());
  for (auto& slot : row) {
    if (Cell* cell = slot.cell()) {
      if (auto pushed = push_cell(std::move(*cell)); !pushed) return pushed;
    } else if (auto pushed = push_empty_cell(); !pushed) {
      // push_empty_cell returns Result<bool>, so its error is rewrapped for Result<void>.
      return std::unexpected(pushed.error());
    }
  }
  return {};
}

// A claimed position becomes a covered slot and costs nothing. Otherwise the filler, with spans 0
// and 0, is charged 1 because it is a slot no cell supplied.
Result<bool> TableBuilder::push_empty_cell() {
  ensure_row();
  std::uint64_t r = rows_.size() - 1;
  auto& row = rows_.back();
  if (auto found = coverage_.find({r, row.size()}); found != coverage_.end()) {
    row.push_back(CellSlot::covered_by(found->second.row, found->second.col));
    coverage_.erase(found);
    return true;
  }
  if (auto charged = charge(1); !charged) return std::unexpected(charged.error());
  row.push_back(CellSlot::origin(Cell{{}, 0, 0}));
  return false;
}

Result<Table> TableBuilder::finish_table(TableKind kind) {
  // Pending coverage, row by row in slot order; spans past the last row are settled by the
  // clamp below.
  std::map<std::uint64_t, std::vector<std::pair<std::uint64_t, Position>>> pending;
  // Coverage for rows that were never started is dropped here. The origin's span is cut to fit by
  // the clamp below.
  for (const auto& [at, origin] : coverage_) {
    if (at.row < rows_.size()) pending[at.row].emplace_back(at.col, origin);
  }
  coverage_.clear();
  for (auto& [r, entries] : pending) {
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    auto& row = rows_[r];
    for (const auto& [col, origin] : entries) {
      // A gap before a pending column is filled with charged fillers. For example: row 1 holds one
      // cell, and coverage is pending at column 2, so a filler goes at column 1 and the covered
      // slot at column 2.
      if (col > row.size()) {
        if (auto charged = charge(col - row.size()); !charged) return std::unexpected(charged.error());
        while (row.size() < col) row.push_back(CellSlot::origin(Cell{{}, 0, 0}));
      }
      row.push_back(CellSlot::covered_by(origin.row, origin.col));
    }
  }

  // Trailing rows are popped while every origin cell is blank and, unless keep_covered_rows_ is
  // set, covered slots count as blank too. An empty row is blank, and every row may go. Only
  // trailing rows are tested, so a blank row followed by content stays.
  while (!rows_.empty()) {
    const auto& last = rows_.back();
    bool blank = true;
    for (const auto& slot : last) {
      if (const auto* cell = slot.cell()) blank = cell_is_blank(*cell);
      else blank = !keep_covered_rows_;
      if (!blank) break;
    }
    if (!blank) break;
    rows_.pop_back();
  }

  // After rows are dropped, each span is cut to the rows below it and to the slots right of it in
  // its row. For example, a lone 2 x 2 cell left with one row keeps col_span 2 but drops to
  // row_span 1. Fillers keep their 0 spans under min.
  const std::uint64_t row_count = rows_.size();
  std::uint64_t width = 0;
  for (std::uint64_t r = 0; r < row_count; ++r) {
    auto& row = rows_[r];
    width = std::max<std::uint64_t>(width, row.size());
    if (!spanned_) continue;  // spans of 1 and 0 never exceed the grid
    for (std::uint64_t j = 0; j < row.size(); ++j) {
      if (auto* cell = row[j].cell()) {
        cell->row_span = static_cast<std::uint32_t>(std::min<std::uint64_t>(cell->row_span, row_count - r));
        cell->col_span = static_cast<std::uint32_t>(std::min<std::uint64_t>(cell->col_span, row.size() - j));
      }
    }
  }
  // The renderer pads short rows to the widest; that padding is output too.
  std::uint64_t padding = 0;
  // Rows stay unpadded in the grid; only the cost of padding them to the widest row is charged.
  for (const auto& row : rows_) padding = saturating_add(padding, width - row.size());
  if (auto charged = charge(padding); !charged) return std::unexpected(charged.error());

  Table table;
  // The grid is moved out and rows_ cleared, so no rows remain in the builder. expansion_ and
  // spanned_ are not reset.
  table.grid = std::move(rows_);
  rows_.clear();
  table.header_rows = 0;
  table.kind = kind;
  return table;
}

// Forces every cell to 1 x 1 and charges only the ragged-row padding. header_rows is set only when
// finish_table succeeds.
Result<Table> build_table(std::vector<std::vector<Cell>> rows, std::uint64_t header_rows, TableKind kind) {
  TableBuilder builder;
  for (auto& row : rows) {
    builder.start_row();
    for (auto& cell : row) {
      cell.col_span = 1;
      cell.row_span = 1;
      // 1 x 1 placements charge nothing, so this cannot fail.
      (void)builder.push_cell(std::move(cell));
    }
  }
  auto table = builder.finish_table(kind);
  if (table) table->header_rows = header_rows;
  return table;
}

}  // namespace ondrel::model

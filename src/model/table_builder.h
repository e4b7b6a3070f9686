#pragma once
// Builds the canonical table grid from a stream of cells with the spans the source declares:
// spans that collide with earlier spans are shortened, positions a span covers become covered
// slots, blank trailing rows go, spans are clamped to the grid.
//
// Every slot a span, a filler or the renderer's padding of short rows would create is charged
// to max_expansion, so a hostile span or a ragged table is refused before it is materialised.

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "model/document.h"
#include "shared/core/convert_error.h"

namespace ondrel::model {

class TableBuilder {
 public:
  // `keep_covered_rows`: a trailing row holding a covered slot is never dropped (merged
  // regions of spreadsheets).
  explicit TableBuilder(bool keep_covered_rows = false) : keep_covered_rows_(keep_covered_rows) {}

  // `expected_slots`: room to reserve in the new row when the reader knows its width.
  void start_row(std::size_t expected_slots = 0);
  void reserve_rows(std::size_t rows) { rows_.reserve(rows); }
  // Places the cell at the next free position of the current row.
  Result<void> push_cell(Cell cell);
  // The same for a 1 x 1 plain cell (Cell::plain), built in its place in the row.
  Result<void> push_plain_cell(std::string text);
  // Starts a row holding these origin cells, as start_row and push_cell for each would; a
  // reader that already holds a row of 1 x 1 cells hands it over whole.
  Result<void> push_row(std::vector<CellSlot> row);
  // Fills the next position without content: true when an earlier span covered it (a covered
  // slot was written), false when an empty filler cell (spans 0 and 0) was written.
  Result<bool> push_empty_cell();
  // header_rows is 0; the reader sets it afterwards.
  Result<Table> finish_table(TableKind kind);

  std::uint64_t expansion() const { return expansion_; }

 private:
  struct Position {
    std::uint64_t row;
    std::uint64_t col;
    bool operator==(const Position&) const = default;
  };
  struct PositionHash {
    std::size_t operator()(const Position& p) const noexcept {
      return std::hash<std::uint64_t>{}(p.row * 0x9E3779B97F4A7C15ull ^ p.col);
    }
  };

  Result<void> charge(std::uint64_t slots);
  void ensure_row();
  void write_pending_coverage(std::uint64_t row);

  std::vector<std::vector<CellSlot>> rows_;
  std::unordered_map<Position, Position, PositionHash> coverage_;
  std::uint64_t expansion_ = 0;
  bool spanned_ = false;  // some cell spans more than one position: spans may need clamping
  bool keep_covered_rows_;
};

// A table of cells that all span 1 x 1.
Result<Table> build_table(std::vector<std::vector<Cell>> rows, std::uint64_t header_rows, TableKind kind);

}  // namespace ondrel::model

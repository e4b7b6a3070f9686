#pragma once
// Tables described row by row by cell right boundaries and merge flags (RTF, Word 97) turned
// into the canonical table: columns from the boundaries of all rows, horizontal merges
// joined, vertical merges turned into row spans.

#include <cstdint>
#include <optional>
#include <vector>

#include "model/document.h"
#include "shared/core/convert_error.h"

namespace ondrel {

struct GridCell {
  std::vector<model::Block> blocks;
  std::int64_t right_edge = 0;  // the reader's unit
  bool merge_first = false;
  bool merge_continue = false;
  bool vmerge_first = false;
  bool vmerge_continue = false;
};

struct GridRow {
  std::vector<GridCell> cells;
  bool is_header = false;
};

// None for a table without rows; the only error is the span budget.
Result<std::optional<model::Block>> build_grid_table(std::vector<GridRow> rows);

}  // namespace ondrel

#pragma once
// Tagged tables for tests: rows of cells, each cell the marked-content ids it refers to on
// one page. Header-only; tests only.

#include <cstdint>
#include <vector>

#include "structure/structure_tree.h"

namespace pagewright::testpages {

// rows[r][c] lists the MCIDs of cell (r, c); `header_rows` rows at the top are TH cells.
inline structure::TaggedTable tagged_table(const std::vector<std::vector<std::vector<int64_t>>>& rows,
                                           uint32_t page = 1, size_t header_rows = 0) {
  structure::TaggedTable table;
  for (size_t r = 0; r < rows.size(); ++r) {
    auto& row = table.emplace_back();
    for (const auto& mcids : rows[r]) {
      structure::TaggedCell cell;
      for (int64_t mcid : mcids) cell.mcids.emplace_back(mcid, page);
      cell.header = r < header_rows;
      row.push_back(std::move(cell));
    }
  }
  return table;
}

}  // namespace pagewright::testpages

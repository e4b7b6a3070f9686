#pragma once
// The cell store every workbook reader fills for one sheet, and its conversion into one table
// of the document model: hidden rows and columns left out, merges turned into spans, the
// bounding box of the cells that show something kept (blank cells and merged areas at its edges
// left out), and that box charged to a budget the whole workbook shares.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/document.h"
#include "shared/core/convert_error.h"

namespace ondrel::formats::sheet {

inline constexpr std::uint32_t sheet_rows = 1'048'576;
inline constexpr std::uint32_t sheet_columns = 16'384;

struct SheetCheckbox {
  std::string label;
  bool checked = false;
};

struct MergeRegion {
  std::uint32_t first_row = 0;
  std::uint32_t first_col = 0;
  std::uint32_t last_row = 0;
  std::uint32_t last_col = 0;
};

inline std::uint64_t cell_key(std::uint32_t row, std::uint32_t column) {
  return (static_cast<std::uint64_t>(row) << 32) | column;
}
inline std::uint32_t key_row(std::uint64_t key) { return static_cast<std::uint32_t>(key >> 32); }
inline std::uint32_t key_column(std::uint64_t key) { return static_cast<std::uint32_t>(key); }

// Texts stored for consecutive columns of one row, as plain cells.
struct SheetRun {
  std::uint32_t row = 0;
  std::uint32_t first_column = 0;
  std::vector<model::CellSlot> cells;
};

struct SheetCells {
  // The display texts in the order the reader stored them, a later text for a position
  // replacing an earlier one. A sheet is nearly always written row by row, so its texts fall
  // into runs that build_sheet_grid can take over whole as the table's rows.
  std::vector<SheetRun> runs;
  std::unordered_map<std::uint64_t, std::vector<SheetCheckbox>> checkboxes;
  std::vector<MergeRegion> merges;
  std::unordered_set<std::uint32_t> hidden_rows;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> hidden_column_ranges;
};

// Stores a non-empty text, replacing an earlier one; an empty text changes nothing.
void set_cell_text(SheetCells& cells, std::uint32_t row, std::uint32_t column, std::string text);

// None when the sheet shows nothing. Errors are ResourceLimit only.
Result<std::optional<model::Table>> build_sheet_grid(SheetCells cells, std::uint64_t& grid_slots_used);

std::vector<model::Inline> cell_inlines(std::optional<std::string> text, const std::vector<SheetCheckbox>& checkboxes);

// The heading-and-table blocks of one sheet, appended when the grid gave a table.
void append_sheet_blocks(std::vector<model::Block>& blocks, std::optional<model::Table> table,
                         const std::string& sheet_name, bool with_heading);

}  // namespace ondrel::formats::sheet

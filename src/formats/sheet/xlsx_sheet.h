#pragma once
// One SpreadsheetML worksheet part read into a cell store. The part is scanned as a stream of
// tags rather than built into a tree: a sheet of a million cells would hold several million
// nodes, and only a handful of element kinds matter here.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/sheet/cell_display.h"
#include "formats/sheet/repeated_text.h"
#include "formats/sheet/sheet_grid.h"
#include "shared/core/convert_error.h"

namespace ondrel::formats::sheet {

struct XlsxBook {
  bool date1904 = false;
  std::vector<std::string> shared_strings;
  std::vector<NumberFormatSlot> slots;
};

// None when the part's root element is not a SpreadsheetML worksheet. Nesting deeper than
// the XML depth limit, or shared strings shown again beyond the workbook's budget (charged to
// `repeated`), is a ResourceLimit error.
Result<std::optional<SheetCells>> read_xlsx_sheet(std::string_view part_bytes, const XlsxBook& book,
                                                  RepeatedText& repeated);

}  // namespace ondrel::formats::sheet

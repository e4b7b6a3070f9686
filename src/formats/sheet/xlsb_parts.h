#pragma once
// The parts of a binary workbook read on their own: shared strings, styles and one sheet.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/sheet/cell_display.h"
#include "formats/sheet/repeated_text.h"
#include "formats/sheet/sheet_grid.h"
#include "shared/core/bytes.h"
#include "shared/core/convert_error.h"

namespace ondrel::formats::sheet {

struct XlsbBook {
  bool date1904 = false;
  std::vector<std::string> shared_strings;
  std::vector<NumberFormatSlot> slots;
};

Result<std::vector<std::string>> read_xlsb_shared_strings(ByteView bytes);
Result<std::vector<NumberFormatSlot>> read_xlsb_styles(ByteView bytes);
// None (with a warning) when the sheet's records fail; a cut-off last record keeps what came
// before it. Errors are ResourceLimit only; shared strings shown again are charged to `repeated`.
Result<std::optional<SheetCells>> read_xlsb_sheet(ByteView bytes, const XlsbBook& book, std::string_view sheet_name,
                                                  RepeatedText& repeated);

}  // namespace ondrel::formats::sheet

#pragma once
// The workbook readers: one entry that picks the reader by content (compound file, XML or
// binary package), and what the three readers share.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "formats/sheet/cell_display.h"
#include "model/document.h"
#include "shared/core/bytes.h"
#include "shared/core/convert_error.h"

namespace ondrel::package {
class Archive;
class Relationships;
}  // namespace ondrel::package

namespace ondrel {
// Every workbook format (XLS, XLSX, XLSM, XLSB).
Result<model::Document> read_workbook(ByteView data);
}  // namespace ondrel

namespace ondrel::formats::sheet {

inline constexpr std::string_view xlsx_log_target = "ondrel::formats::sheet::xlsx";
inline constexpr std::string_view xls_log_target = "ondrel::formats::sheet::xls";
inline constexpr std::string_view xlsb_log_target = "ondrel::formats::sheet::xlsb";
inline constexpr std::string_view controls_log_target = "ondrel::formats::sheet::controls";

inline constexpr std::string_view shared_strings_rel_type =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
inline constexpr std::string_view styles_rel_type =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";

Result<model::Document> read_xlsx(package::Archive& archive, const std::string& main_part);
Result<model::Document> read_xlsb(package::Archive& archive, const std::string& main_part);
Result<model::Document> read_xls(ByteView data);

// The version ("Excel 4 (BIFF4)") when the bytes start with the BOF record of a workbook
// older than Excel 5, whose records these readers do not know.
std::optional<std::string_view> old_biff_version(ByteView stream);
ConvertError unsupported_biff(std::string_view version);

// The secondary part of that relationship type, or default_name beside the main part.
std::string find_workbook_part(const package::Relationships& rels, std::string_view main_part,
                               std::string_view relationship_type, std::string_view default_name);

// A custom code of that id, else the built-in one; null (General) when neither parses.
NumberFormatSlot resolve_number_format(std::uint32_t id, const std::map<std::uint32_t, std::string>& custom);

// Resolves each cell format's id once per distinct id; formats with one id share the result.
std::vector<NumberFormatSlot> resolve_format_slots(const std::vector<std::uint32_t>& format_ids,
                                                   const std::map<std::uint32_t, std::string>& custom);

// The checkbox form controls of one XLSX or XLSB sheet, by anchor cell.
struct SheetCells;
Result<void> read_sheet_checkboxes(package::Archive& archive, const std::string& sheet_part, SheetCells& cells);

}  // namespace ondrel::formats::sheet

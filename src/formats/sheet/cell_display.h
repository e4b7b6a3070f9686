#pragma once
// The display text of one cell value: numbers through the cell's number format (General,
// decimals, dates in either date system, times, elapsed durations) and texts through the
// format's text section.

#include <memory>
#include <string>
#include <string_view>

#include "formats/sheet/number_format.h"

namespace ondrel::formats::sheet {

// A cell format's parsed number format; null means General.
using NumberFormatSlot = std::shared_ptr<const NumberFormat>;

std::string format_number_cell(const NumberFormatSlot& slot, double value, bool date1904);
std::string format_text_cell(const NumberFormatSlot& slot, std::string_view text);
// 15 significant digits, then the shortest decimal that reads back: "0.3", 1e20 in full,
// 3e-104 as "3E-104" (general_number_text, with a shortcut for the values sheets mostly hold).
std::string format_general_number(double value);
std::string format_time_of_day(double value);

}  // namespace ondrel::formats::sheet

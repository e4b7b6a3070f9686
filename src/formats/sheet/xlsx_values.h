#pragma once
// Value syntax of SpreadsheetML attributes: unsigned numbers, booleans, cell references and
// numeric cell values.

#include <cstdint>
#include <optional>
#include <string_view>

namespace ondrel::formats::sheet {

// Decimal digits after trimming, an optional leading "+", no overflow.
std::optional<std::uint32_t> parse_u32(std::string_view text);
std::optional<std::uint64_t> parse_u64(std::string_view text);
bool parse_bool_attribute(std::string_view text);

struct CellRef {
  std::uint32_t row = 0;
  std::uint32_t column = 0;
};
// "B7" -> row 6, column 1; "$B$7", "B", "7" or columns past XFD are invalid.
std::optional<CellRef> parse_cell_ref(std::string_view text);

// A decimal number with sign, fraction and exponent, or inf, infinity, NaN in any case.
std::optional<double> parse_cell_number(std::string_view text);

}  // namespace ondrel::formats::sheet

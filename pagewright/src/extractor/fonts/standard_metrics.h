#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "extractor/fonts/standard_metrics_data.h"

namespace pagewright::fonts {

struct WidthTable {
  const WidthEntry* entries;
  size_t size;
};

// The built-in width table for a standard font name (or a common substitute).
std::optional<WidthTable> base14_width_table(std::string_view base_font);
// The built-in encoding of Symbol or ZapfDingbats, the character of each code (0 where a code
// has none); none for any other font.
using SymbolicEncoding = std::array<char32_t, 256>;
std::optional<SymbolicEncoding> symbolic_builtin_encoding(std::string_view base_font);
std::optional<uint32_t> table_width(const WidthTable& table, char32_t c);

}  // namespace pagewright::fonts

#pragma once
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
// The character of a code in the built-in encoding of Symbol or ZapfDingbats.
std::optional<char32_t> symbolic_builtin_unicode(std::string_view base_font, uint8_t code);
std::optional<uint32_t> table_width(const WidthTable& table, char32_t c);

}  // namespace pagewright::fonts

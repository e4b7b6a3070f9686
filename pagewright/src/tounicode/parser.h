#pragma once
// Tolerant reader of ToUnicode CMap streams (the text CMap language).

#include <optional>
#include <string>
#include <string_view>

#include "tounicode/bcmap.h"
#include "tounicode/cmap.h"

namespace pagewright::tounicode {

// None when the stream yields no entry of its own.
std::optional<ToUnicodeCMap> parse_tounicode_cmap(std::string_view stream_bytes);
// A bfchar/bfrange destination: hex digits read as Latin-1 (one byte) or UTF-16BE.
std::optional<std::string> decode_dest_hex(std::string_view token);
// A source code token: optional "+", hex digits, value at most 0xFFFF.
std::optional<uint16_t> parse_hex_u16(std::string_view token);

}  // namespace pagewright::tounicode

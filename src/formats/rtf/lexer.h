#pragma once
// RTF tokens straight from the raw bytes. Nothing is decoded here: code pages, Unicode escapes
// and pictures belong to the parser.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ondrel::formats::rtf {

enum class RtfTokenKind : std::uint8_t { group_open, group_close, control_word, control_symbol, hex_byte, text_byte, binary };

struct RtfToken {
  RtfTokenKind kind = RtfTokenKind::text_byte;
  std::string_view name;            // control word name, or the binary payload
  std::optional<std::int32_t> parameter;
  std::uint8_t byte = 0;            // symbol, hex byte or text byte
};

struct RtfLexer {
  std::string_view input;
  std::size_t position = 0;
};

std::optional<RtfToken> rtf_next_token(RtfLexer& lexer);

// Bodies of every group that starts with \name (or \*\name), in the order the groups end.
std::vector<std::string_view> find_destination_groups(std::string_view input, std::string_view name);

}  // namespace ondrel::formats::rtf

#pragma once
// UTF-8 handling shared by the readers: validation, lossy repair and code-point stepping.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ondrel::utf8 {

inline constexpr char32_t replacement = 0xFFFD;

// True when the bytes are well-formed UTF-8 (no surrogates, no overlongs, nothing past U+10FFFF).
bool is_valid(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD, one per maximal subpart.
std::string repair(std::string_view bytes);

// Decodes one code point at `pos` (advanced past it); ill-formed input gives U+FFFD and
// advances over its maximal subpart.
char32_t next(std::string_view bytes, std::size_t& pos);

void append(std::string& out, char32_t cp);

// The Unicode White_Space property.
bool is_white_space(char32_t cp);

// Trims White_Space characters from both ends.
std::string_view trim_white_space(std::string_view text);

}  // namespace ondrel::utf8

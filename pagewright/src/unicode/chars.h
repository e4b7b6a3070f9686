#pragma once
// UTF-8 walking and the Unicode character classes the PDF stages share.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pagewright::unicode {

constexpr char32_t kReplacement = 0xFFFD;

namespace detail {
// The slow paths of the inline functions below: a sequence of more than one byte, and the
// character classes of everything beyond ASCII.
char32_t next_multibyte_char(std::string_view s, size_t& pos);
bool is_white_space_beyond_ascii(char32_t c);
bool is_alphabetic_beyond_ascii(char32_t c);
bool is_numeric_beyond_ascii(char32_t c);
bool is_lowercase_beyond_ascii(char32_t c);
bool is_uppercase_beyond_ascii(char32_t c);
std::string_view trim_start_decoding(std::string_view s);
std::string_view trim_end_decoding(std::string_view s);
// An ASCII byte that is no white space: a whole character, whatever surrounds it.
inline bool is_ascii_non_space(char byte) {
  const auto b = static_cast<unsigned char>(byte);
  return b < 0x80 && b != ' ' && (b < 0x09 || b > 0x0D);
}
}  // namespace detail

// Decodes one scalar value at `pos` and advances it; invalid sequences give U+FFFD
// and advance by one byte. Inline: most text is ASCII and every stage walks it.
inline char32_t next_char(std::string_view s, size_t& pos) {
  const auto c0 = static_cast<unsigned char>(s[pos]);
  if (c0 < 0x80) {
    ++pos;
    return c0;
  }
  return detail::next_multibyte_char(s, pos);
}
std::u32string to_u32(std::string_view s);
void append_utf8(std::string& out, char32_t c);
std::string to_utf8(std::u32string_view s);
// Bytes read as UTF-8, each invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

size_t char_count(std::string_view s);
inline bool is_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return detail::is_white_space_beyond_ascii(c);
}
inline bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return detail::is_alphabetic_beyond_ascii(c);
}
inline bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return detail::is_numeric_beyond_ascii(c);
}
inline bool is_lowercase(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  return detail::is_lowercase_beyond_ascii(c);
}
inline bool is_uppercase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return detail::is_uppercase_beyond_ascii(c);
}

// Letter: ASCII letter, or alphabetic from U+00AA on.
inline bool is_letter(char32_t c) {
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return c >= 0xAA && is_alphabetic(c);
}
inline bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
// The value of a hexadecimal digit (either case), or -1.
inline int hex_digit_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}
// The 66 code points Unicode keeps out of text for good: U+FDD0..U+FDEF and the last two of
// every plane (U+FFFE, U+FFFF, U+1FFFE, ... U+10FFFF).
inline bool is_noncharacter(char32_t c) { return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE; }

// Inline: most texts start and end with an ASCII character that is no blank, and need no
// decoding.
inline std::string_view trim_start(std::string_view s) {
  if (!s.empty() && detail::is_ascii_non_space(s.front())) return s;
  return detail::trim_start_decoding(s);
}
inline std::string_view trim_end(std::string_view s) {
  if (!s.empty() && detail::is_ascii_non_space(s.back())) return s;
  return detail::trim_end_decoding(s);
}
inline std::string_view trim(std::string_view s) { return trim_end(trim_start(s)); }
inline bool is_blank(std::string_view s) { return trim_start(s).empty(); }
// First/last scalar of a text; 0 when empty.
char32_t first_char(std::string_view s);
char32_t last_char(std::string_view s);

std::string nfkc(std::string_view s);
// Full Unicode lower-casing (root locale); ASCII-only texts take a fast path.
std::string to_lower(std::string_view s);

// The 27 characters Windows-1252 assigns to 0x80..0x9F; 0 for the five unassigned bytes.
char32_t cp1252_high(uint8_t byte);

}  // namespace pagewright::unicode

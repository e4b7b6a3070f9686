#pragma once
// Texts in the forms messages and files use: quoted strings, URLs, lists, durations and times,
// and the hexadecimal digits of escapes.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillary::runtime {

// A double-quoted text with backslash escapes; printable Unicode stays as it is and bytes that
// are not UTF-8 become \x escapes.
std::string quote(std::string_view text);

// A URL as error texts and logs show it: scheme, host, port and path. A user name and password
// before "@", the query and the fragment may carry credentials and never appear.
std::string display_url(std::string_view url);

// The value of a hexadecimal digit of either case; -1 for any other character.
constexpr int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A list as its elements separated by single blanks inside square brackets: [a b c].
std::string format_list(const std::vector<std::string>& items);

// "1m30s", "1h0m0s", "1.5s", "250ms", "0s".
std::string format_duration(std::chrono::nanoseconds d);

// RFC 3339 with up to nine fractional digits, trailing zeros dropped. Local time with its
// offset, or "Z" when `utc` is set or the local offset is zero.
std::string format_rfc3339(std::chrono::system_clock::time_point t, bool utc = false);
std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view text);

}  // namespace quillary::runtime

/*
 * Reads a version text as three integers after an optional leading 'v', and orders two texts by
 * comparing their numbers in turn; versionGreater answers false when either side fails to parse.
 */
#include "update/version.h"

#include <charconv>

namespace quillary::update {

std::optional<std::array<long long, 3>> ParseVersion(std::string_view s) {
  // Only one 'v' is dropped, so "vv1.2.3" fails at the digit check below.
  if (!s.empty() && s.front() == 'v') s.remove_prefix(1);
  std::array<long long, 3> out{};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (s.empty() || s.front() != '.') return std::nullopt;
      s.remove_prefix(1);
    }
    std::size_t digits = 0;
    while (digits < s.size() && s[digits] >= '0' && s[digits] <= '9') ++digits;
    // An empty number gives none, as in "1..2" or "x1.2.3".
    if (digits == 0) return std::nullopt;
    // A value beyond long long makes from_chars report result_out_of_range, so a 20-digit number
    // gives none.
    auto [end, ec] = std::from_chars(s.data(), s.data() + digits, out[i]);
    if (ec != std::errc()) return std::nullopt;  // a number too large to compare
    s.remove_prefix(digits);
  }
  // Text after the third number, such as "-rc1", is never read.
  return out;
}

bool versionGreater(std::string_view a, std::string_view b) {
  auto x = ParseVersion(a);
  auto y = ParseVersion(b);
  // An unparsable side is never greater, so "latest" against "0.0.1" is false both ways.
  if (!x || !y) return false;
  for (int i = 0; i < 3; ++i) {
    if ((*x)[i] != (*y)[i]) return (*x)[i] > (*y)[i];
  }
  // Equal triples are not greater; "1.2.3-beta" against "1.2.3" is therefore false both ways.
  return false;
}

}  // namespace quillary::update

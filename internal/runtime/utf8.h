#pragma once
// UTF-8 checks shared by quoting, JSON output and text truncation.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quillary::runtime {

// The code point at the start of `text` and its length in bytes; nullopt for a byte that does
// not start a well-formed sequence (overlong forms and surrogates included).
std::optional<std::pair<char32_t, size_t>> decode_utf8(std::string_view text);

// `text` with every ill-formed byte replaced by U+FFFD.
std::string valid_utf8(std::string_view text);

void append_utf8(std::string& out, char32_t c);

// The first `n` characters of `text` followed by "…" when it has more; a byte that is not
// well-formed UTF-8 counts as one character.
std::string truncate_runes(std::string_view text, size_t n);

}  // namespace quillary::runtime

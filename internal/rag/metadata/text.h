#pragma once
// Unicode text helpers of the metadata package: code points, white space, CJK counts.

#include <string>
#include <string_view>
#include <vector>

namespace quillary::rag::metadata {

std::u32string to_runes(std::string_view s);
std::string from_runes(std::u32string_view r);
size_t rune_count(std::string_view s);

bool is_space(char32_t c);
bool isCJK(char32_t c);
bool containsCJK(std::string_view s);

// Without leading and trailing Unicode white space (U+3000 and U+00A0 included).
std::string trim(std::string_view s);
// The pieces between runs of Unicode white space.
std::vector<std::string> fields(std::string_view s);
std::string to_lower(std::string_view s);
std::string replace_all(std::string s, std::string_view from, std::string_view to);

}  // namespace quillary::rag::metadata

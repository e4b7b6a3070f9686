#pragma once
// Text helpers of the reference check: trimming, width folding, the comparison form of names
// and titles, and a bounded edit distance.

#include <cstddef>
#include <string>
#include <string_view>

namespace quillary::refcheck {

// Without Unicode white space (the ideographic space included) at both ends.
std::string_view trimSpace(std::string_view text);
// Without any of the characters of `set` at the start / at both ends.
std::string_view trimLeftChars(std::string_view text, std::u32string_view set);
std::string_view trimChars(std::string_view text, std::u32string_view set);

// Full-width ASCII forms (U+FF01..U+FF5E) and the ideographic space folded to ASCII.
std::string foldWidth(std::string_view text);

// The comparison form: width folded, only letters and decimal digits kept, lower-cased.
std::u32string norm(std::string_view text);

// The Levenshtein distance over characters, or `cap` + 1 when it is larger than `cap`. Only
// a band of the table is filled, so the cost is linear in the lengths.
size_t editDistance(std::u32string_view a, std::u32string_view b, size_t cap);

}  // namespace quillary::refcheck

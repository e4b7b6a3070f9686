#pragma once
// Accents that a page draws as marks of their own, set over (or under) a letter.

#include <string>

namespace pagewright::unicode {

// The combining mark of a spacing accent ("´" gives U+0301), or the mark itself for the arrow
// of a vector and the enclosing circle, which TeX draws as glyphs; 0 when `c` is no accent.
char32_t combining_accent(char32_t c);
// `base` carrying the combining `mark`, as one character where Unicode has one ("e" and
// U+0301 give "é"). A dotless i or j takes a mark above as i and j do ("ı" and U+0302 give "î").
std::string with_accent(char32_t base, char32_t mark);

}  // namespace pagewright::unicode

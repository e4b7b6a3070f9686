#pragma once
// Text clean-up that every reader applies the same way.

#include <string>
#include <string_view>

namespace ondrel {

// Document text before it becomes a text inline: tab kept; LF, CR and CR LF one space each;
// no-break space a space; soft hyphen, zero-width space, BOM and other controls dropped.
std::string clean_text(std::string_view text);

// Every run of Unicode white space becomes one U+0020; nothing is trimmed.
std::string collapse_whitespace(std::string_view text);

// The text without spaces, ',', '_' and no-break spaces (before testing for a number).
std::string strip_digit_separators(std::string_view text);

// Names of formats and containers: ASCII letters compared without case, other bytes as they are.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);
std::string ascii_lowercase(std::string_view text);

}  // namespace ondrel

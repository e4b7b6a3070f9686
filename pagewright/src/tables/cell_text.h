#pragma once
// Small text tests on cell strings shared by the table code. Words are maximal runs of
// characters that are not Unicode white space; a letter is an ASCII letter or an
// alphabetic character from U+00AA on; digits are ASCII only.

#include <string_view>

#include "unicode/chars.h"

namespace pagewright::tables {

inline bool is_ascii_digit_byte(char c) { return c >= '0' && c <= '9'; }
bool has_letter(std::string_view text);
bool is_all_ascii_digits(std::string_view text);
inline bool is_empty_cell(std::string_view text) { return unicode::is_blank(text); }

// Calls f(word) for each word of the text, in order.
template <typename F>
void for_each_word(std::string_view text, F&& f) {
  size_t pos = 0;
  size_t word_start = std::string_view::npos;
  while (pos < text.size()) {
    size_t at = pos;
    bool space = unicode::is_white_space(unicode::next_char(text, pos));
    if (space && word_start != std::string_view::npos) {
      f(text.substr(word_start, at - word_start));
      word_start = std::string_view::npos;
    } else if (!space && word_start == std::string_view::npos) {
      word_start = at;
    }
  }
  if (word_start != std::string_view::npos) f(text.substr(word_start));
}

// The first word; empty when the text has none.
std::string_view first_word(std::string_view text);

}  // namespace pagewright::tables

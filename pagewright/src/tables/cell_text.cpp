#include "tables/cell_text.h"

#include <algorithm>

namespace pagewright::tables {

bool has_letter(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    if (unicode::is_letter(unicode::next_char(text, pos))) return true;
  }
  return false;
}

bool is_all_ascii_digits(std::string_view text) { return std::all_of(text.begin(), text.end(), is_ascii_digit_byte); }

std::string_view first_word(std::string_view text) {
  std::string_view t = unicode::trim_start(text);
  size_t pos = 0;
  while (pos < t.size()) {
    size_t at = pos;
    if (unicode::is_white_space(unicode::next_char(t, pos))) return t.substr(0, at);
  }
  return t;
}

}  // namespace pagewright::tables

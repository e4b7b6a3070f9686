/*
 * Character tests on cell text that walk UTF-8 with unicode::next_char or check ASCII bytes, plus
 * the spacing test cell_text uses to decide whether two adjacent runs join without a space.
 */
#include "tables/cell_text.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace pagewright::tables {

bool has_letter(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    if (unicode::is_letter(unicode::next_char(text, pos))) return true;
  }
  return false;
}

// True for empty text, so a caller that needs a digit must test for emptiness first, as
// dotted_number_pieces does.
bool is_all_ascii_digits(std::string_view text) { return std::all_of(text.begin(), text.end(), is_ascii_digit_byte); }

size_t count_alpha_words(std::string_view text) {
  size_t count = 0;
  for_each_word(text, [&](std::string_view w) {
    if (has_letter(w)) ++count;
  });
  return count;
}

std::string_view first_word(std::string_view text) {
  std::string_view t = unicode::trim_start(text);
  size_t pos = 0;
  while (pos < t.size()) {
    size_t at = pos;
    if (unicode::is_white_space(unicode::next_char(t, pos))) return t.substr(0, at);
  }
  return t;
}

// Example: «3.10.4» gives 3; «1234», «3.» and an empty word give 0.
size_t dotted_number_pieces(std::string_view word) {
  size_t pieces = 0;
  size_t start = 0;
  while (true) {
    size_t dot = word.find('.', start);
    std::string_view piece = word.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (piece.empty() || piece.size() > 3 || !is_all_ascii_digits(piece)) return 0;
    ++pieces;
    if (dot == std::string_view::npos) return pieces;
    start = dot + 1;
  }
}

char32_t first_alphabetic(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = unicode::next_char(text, pos);
    if (unicode::is_alphabetic(c)) return c;
  }
  return 0;
}

bool has_listed_ascii_word(std::string_view text, std::span<const std::string_view> words) {
  bool found = false;
  std::string lowered;
  for_each_ascii_word(text, [&](std::string_view word) {
    // Once a match is found, the remaining words are skipped.
    if (found) return;
    lowered.assign(word);
    for (char& c : lowered) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    found = std::find(words.begin(), words.end(), lowered) != words.end();
  });
  return found;
}

bool starts_with_ascii_folded(std::string_view text, std::string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (size_t i = 0; i < lower_prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_prefix[i]) return false;
  }
  return true;
}

// False when previous has no positive width, either text is empty, or white space already stands
// at the join. On one baseline (within 0.5) the gap must lie strictly between -0.3 and 0.1 of the
// smaller size, so for size 10 between -3 and 1. Otherwise the smaller size must be under 0.85 of
// the larger and the shift under 0.6 of it: sizes 10 and 7 with a shift of 3 allow a gap below
// 1.4.
bool joins_without_space(const TextItem& previous, const TextItem& next) {
  if (!(previous.width > 0) || previous.text.empty() || next.text.empty() ||
      unicode::is_white_space(unicode::last_char(previous.text)) || unicode::is_white_space(unicode::first_char(next.text)))
    return false;
  const float gap = next.x - (previous.x + previous.width);
  const float small = std::fmin(previous.font_size, next.font_size), large = std::fmax(previous.font_size, next.font_size);
  if (std::fabs(next.y - previous.y) < 0.5f) return gap < 0.1f * small && gap > -0.3f * small;
  const bool script = small < 0.85f * large && std::fabs(next.y - previous.y) < 0.6f * large;
  return script && gap < 0.2f * small && gap > -0.3f * small;
}

}  // namespace pagewright::tables

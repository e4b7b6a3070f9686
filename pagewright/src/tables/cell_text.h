#pragma once
// Small text tests on cell strings shared by the table code. Words are maximal runs of
// characters that are not Unicode white space; a letter is an ASCII letter or an
// alphabetic character from U+00AA on; digits are ASCII only.

#include <span>
#include <string_view>
#include <vector>

#include "types/records.h"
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

// Calls f(word) for each maximal run of ASCII letters and apostrophes, in order; every
// other character separates words.
template <typename F>
void for_each_ascii_word(std::string_view text, F&& f) {
  auto in_word = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '\''; };
  size_t start = 0;
  while (start < text.size()) {
    while (start < text.size() && !in_word(text[start])) ++start;
    size_t end = start;
    while (end < text.size() && in_word(text[end])) ++end;
    if (end > start) f(text.substr(start, end - start));
    start = end;
  }
}

// True when some ASCII word of the text, with its letters lowered, is in `words` (lower case).
bool has_listed_ascii_word(std::string_view text, std::span<const std::string_view> words);

// All words, in order.
inline std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  for_each_word(text, [&](std::string_view w) { words.push_back(w); });
  return words;
}

// The text begins with `lower_prefix` (given in lower case) once ASCII letters are folded.
bool starts_with_ascii_folded(std::string_view text, std::string_view lower_prefix);

// The words holding at least one letter.
size_t count_alpha_words(std::string_view text);

// The first word; empty when the text has none.
std::string_view first_word(std::string_view text);

// The number of "."-separated pieces of a dotted number such as «3.10.4», each of one to
// three digits; 0 when some piece is not (an empty piece included).
size_t dotted_number_pieces(std::string_view word);

// The first letter (alphabetic character) of the text; 0 when it has none.
char32_t first_alphabetic(std::string_view text);

// Whether `next`, the run after `previous` in a cell, goes on `previous`'s word without a
// space: set against it on its baseline (a symbol in a face of its own between two words,
// «⊕dir(d,s)», a figure printed in pieces), or raised or lowered beside it in a smaller size
// («M³I»).
bool joins_without_space(const TextItem& previous, const TextItem& next);

}  // namespace pagewright::tables

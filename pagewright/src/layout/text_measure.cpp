/*
 * Classifies and counts the characters of item text and gives simple extents of a line's items for
 * the layout stages. Bytes below 0x80 are tested directly, and only bytes of 0x80 or above go
 * through the UTF-8 decoder. The script counts feed the right-to-left test. The word count tracks
 * whether the scan is inside a run of non-space characters.
 */
#include "layout/text_measure.h"

#include <cmath>

#include "unicode/chars.h"

namespace pagewright::layout {

// Tests membership in four fixed code point ranges. A character outside them counts as not
// right-to-left even when it is no letter.
bool is_rtl_char(char32_t c) {
  return (c >= 0x0590 && c <= 0x085F) || (c >= 0x08A0 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
         (c >= 0xFE70 && c <= 0xFEFF);
}

bool is_wide_script_char(char32_t c) {
  return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0x3040 && c <= 0x309F) ||
         (c >= 0x30A0 && c <= 0x30FF) || (c >= 0x3130 && c <= 0x318F) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

namespace {

bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }
// Setting bit 0x20 folds upper case onto lower, so 'A' (0x41) becomes 0x61 and passes. '@' (0x40)
// becomes 0x60 and '[' (0x5B) becomes 0x7B, so both fail.
bool is_ascii_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

}  // namespace

std::string_view trimmed(std::string_view text) { return unicode::trim(text); }

void ScriptCounts::add(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    auto byte = static_cast<unsigned char>(text[pos]);
    // ASCII letters count as other letters; ASCII digits, spaces and punctuation count toward
    // neither field.
    if (byte < 0x80) {
      if (is_ascii_letter(byte)) ++other_letters;
      ++pos;
      continue;
    }
    // next_char moves pos past the whole encoded character. Wide-script letters count toward
    // neither field, so text in those scripts alone leaves both at zero and is never right-to-left
    // dominant.
    char32_t c = unicode::next_char(text, pos);
    if (is_rtl_char(c)) {
      ++rtl;
    } else if (unicode::is_letter(c) && !is_wide_script_char(c)) {
      ++other_letters;
    }
  }
}

bool is_rtl_dominant(ItemRefs items) {
  ScriptCounts counts;
  for (const TextItem* item : items) counts.add(item->text);
  return counts.rtl_dominant();
}

WordLetterCount count_words_letters(std::string_view text) {
  WordLetterCount count;
  bool in_word = false;
  size_t pos = 0;
  while (pos < text.size()) {
    auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      ++pos;
      if (is_ascii_space(byte)) {
        in_word = false;
        continue;
      }
      // Any non-space starts a word, punctuation included: "a, b" gives 2 words and 2 letters.
      if (!in_word) ++count.words;
      in_word = true;
      if (is_ascii_letter(byte)) ++count.letters;
      continue;
    }
    char32_t c = unicode::next_char(text, pos);
    if (unicode::is_white_space(c)) {
      in_word = false;
      continue;
    }
    if (!in_word) ++count.words;
    in_word = true;
    if (unicode::is_letter(c)) ++count.letters;
    // A wide-script letter is counted both here and in letters.
    if (is_wide_script_char(c)) ++count.wide_script;
  }
  return count;
}

std::string truncate_chars(std::string_view text, size_t n) {
  size_t pos = 0;
  // n counts characters, not bytes; a text of fewer than n characters comes back whole.
  for (size_t i = 0; i < n && pos < text.size(); ++i) unicode::next_char(text, pos);
  return std::string(text.substr(0, pos));
}

float line_left(const TextLine& line) {
  float left = INFINITY;
  for (const TextItem& item : line.items) left = std::fmin(left, item.x);
  return left;
}

float largest_size(const TextLine& line) {
  float size = 0;
  for (const TextItem& item : line.items) size = std::fmax(size, item.font_size);
  return size;
}

}  // namespace pagewright::layout

#pragma once
// Measures of items and texts shared by the layout stages: extents, script counts,
// word and letter counts.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "types/records.h"

namespace pagewright::layout {

// Items are handled by reference throughout the layout stages; no item is copied for a test.
using ItemRefs = std::span<const TextItem* const>;

inline float effective_width(const TextItem& item) { return item_extent_width(item); }
inline float right_edge(const TextItem& item) { return item.x + effective_width(item); }
inline float centre_x(const TextItem& item) { return item.x + effective_width(item) * 0.5f; }

// The smallest x of a line's items; infinity for a line without items.
float line_left(const TextLine& line);
// The largest size of a line's items; 0 for a line without items.
float largest_size(const TextLine& line);

bool is_rtl_char(char32_t c);
// Hangul, kana, CJK ideographs and symbols, half- and full-width forms.
bool is_wide_script_char(char32_t c);

struct ScriptCounts {
  size_t rtl = 0;
  // Letters that are neither right-to-left nor wide-script.
  size_t other_letters = 0;
  void add(std::string_view text);
  bool rtl_dominant() const { return rtl > 0 && rtl > other_letters; }
};

bool is_rtl_dominant(ItemRefs items);

struct WordLetterCount {
  size_t words = 0;
  size_t letters = 0;
  size_t wide_script = 0;
};
// Words are the pieces between runs of white space.
WordLetterCount count_words_letters(std::string_view text);

// The text without white space at either end; ASCII ends are handled without decoding.
std::string_view trimmed(std::string_view text);

// The first n characters of a text, cut at a character boundary.
std::string truncate_chars(std::string_view text, size_t n);

}  // namespace pagewright::layout

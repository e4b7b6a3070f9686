/*
 * Marks a grid as display math when two or more of its cells hold a piece of a tall bracket, brace
 * or integral sign, scanning each cell's characters.
 */
#include "tables/display_math.h"

#include "unicode/chars.h"

namespace pagewright::tables {

namespace {

bool is_bracket_piece(char32_t c) { return (c >= 0x239B && c <= 0x23B1) || c == 0x2320 || c == 0x2321; }

bool holds_piece(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    // Relies on unicode::next_char moving pos past the character it returns.
    if (is_bracket_piece(unicode::next_char(text, pos))) return true;
  }
  return false;
}

}  // namespace

bool holds_bracket_pieces(const CellRows& cells) {
  size_t holding = 0;
  for (const auto& row : cells) {
    for (const std::string& cell : row) {
      // Returns at the second holding cell; a single cell is not enough.
      if (holds_piece(cell) && ++holding >= 2) return true;
    }
  }
  return false;
}

}  // namespace pagewright::tables

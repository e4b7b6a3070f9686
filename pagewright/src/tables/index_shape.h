#pragma once
// Whether a "table" is really a table of contents or an index (entries with page
// references, dot leaders, section numbers), and the page-reference parsers it needs.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "tables/detected_table.h"

namespace pagewright::tables {

bool looks_like_index(const CellRows& rows);
// At least four non-empty cells, a quarter of them of the form "Chapter 1 ... 12".
bool has_inline_leaders(const CellRows& rows);
// Up to four digits, or a canonical lowercase-or-uppercase Roman numeral.
std::optional<uint32_t> parse_page_number(std::string_view text);
// Canonical numerals of i, v, x, l and c, at most eight letters.
std::optional<uint32_t> parse_roman_numeral(std::string_view text);

struct AlphaWordCount {
  uint64_t words = 0;
  uint64_t rows = 0;
};
// Over rows whose first cell holds a letter: the words of that cell holding a letter.
AlphaWordCount first_cell_alpha_words(const CellRows& rows);
uint64_t count_non_decreasing_pairs(std::span<const uint32_t> values);

}  // namespace pagewright::tables

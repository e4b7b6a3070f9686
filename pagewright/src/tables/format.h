#pragma once
// GitHub-Flavored Markdown text of a detected table, and the text tests it decides by.

#include <cstddef>
#include <string>
#include <string_view>

#include "tables/detected_table.h"

namespace pagewright::tables {

// Blank rows are dropped, footnote rows go below the table, rows that continue the
// wrapped text of the row above are folded into it; an index prints one
// "entry<TAB>page" line per row instead of a grid. Empty when nothing is printable.
std::string table_to_markdown(const DetectedTable& table);

// «1)», «12.», «3:», «2-» at the start; digits alone are no prefix.
bool has_number_prefix(std::string_view text);
bool first_letter_is_upper(std::string_view text);
// A short capitalised or numbered caption-like text of one to six words.
bool looks_like_label(std::string_view text);
// False for an empty text and for a run of dots used as a leader.
bool is_not_dot_leader(std::string_view text);

}  // namespace pagewright::tables

#pragma once
// Running headers and footers repeated across pages, removed from the grouped lines.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "types/records.h"

namespace pagewright::markdown {

// Lines whose text (page numbers at either end left out) recurs near the top or bottom of at
// least 30 % of the pages (3 at least) at a steady height go from every page after the first
// that shows them, with everything on their baseline. Fewer than three pages: unchanged.
std::vector<TextLine> remove_running_headers(std::vector<TextLine> lines, uint32_t page_count);

// White space runs made single spaces, then leading and trailing digits and spaces cut once:
// "12 Annual Report 2021" gives "Annual Report".
std::string normalize_header_text(std::string_view text);
// Starts like a heading or a list item: "#", "- ", "* ", "• ", or a digit with ". " or ") "
// somewhere in the text.
bool starts_with_block_marker(std::string_view text);
// Every character is the first one (a rule of dashes or dots).
bool is_single_char_run(std::string_view text);

}  // namespace pagewright::markdown

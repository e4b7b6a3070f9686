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
// that shows them, with everything on their baseline; the first page's are marked furniture.
// A shorter text counts when a changing page number goes with it. Fewer than three pages:
// unchanged.
std::vector<TextLine> remove_running_headers(std::vector<TextLine> lines, uint32_t page_count);

// A header's text and the page number printed with it.
struct HeaderText {
  std::string text;
  // The digits cut from either end, with a page counter ("3 / 21"); empty when none.
  std::string number;
};

// White space runs made single spaces, then leading digits, a trailing page counter ("3 / 21",
// "3 of 21") and trailing digits cut once: "12 Annual Report 2021" gives "Annual Report" with
// the number "122021".
HeaderText split_header_text(std::string_view text);
std::string normalize_header_text(std::string_view text);
// Starts like a heading or a list item: "#", "- ", "* ", "• ", or a digit with ". " or ") "
// somewhere in the text.
bool starts_with_block_marker(std::string_view text);
// Every character is the first one (a rule of dashes or dots).
bool is_single_char_run(std::string_view text);

}  // namespace pagewright::markdown

#pragma once
// What the Markdown passes read of a whole line: its plain text, where it starts, how much
// of it is bold.

#include <span>
#include <string>
#include <vector>

#include "types/records.h"

namespace pagewright::markdown {

// The line's text without markup, trimmed.
std::string plain_text(const TextLine& line);
// The plain text of every line.
std::vector<std::string> plain_texts(std::span<const TextLine> lines);
// The first item's x; 0 for a line without items.
float first_x(const TextLine& line);
// Every item is bold; a line without items is not.
bool all_bold(const TextLine& line);
// At least half of the characters of the items' trimmed texts are bold (none when there are
// no characters).
bool is_bold_dominant(const TextLine& line);
// Two neighbouring items, in x order, 24 points or more apart: a table row, or text in two
// columns.
bool has_wide_gap(const TextLine& line);

// The line ends in an equation number («(12)», «(4a)», «(2.3)») set apart at the margin, two
// body sizes or more right of the rest, or is that number alone: the end of a displayed
// formula.
bool ends_with_equation_number(const TextLine& line, float body_size);

}  // namespace pagewright::markdown

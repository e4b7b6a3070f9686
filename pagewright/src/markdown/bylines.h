#pragma once
// Lines about the people behind a paper, wherever they are read: author lists, their
// affiliation notes and mail. However large or apart they are set, they are never headings.

#include <span>
#include <string>
#include <string_view>

#include "markdown/heading.h"

namespace pagewright::markdown {

// The line opens with a raised mark ("¹Department of…", "¹Note that…"): an affiliation or a
// note. A mark before an element's symbol is its mass number ("¹³C NMR spectra"), not a note's:
// the word after an affiliation's mark is a word.
bool opens_with_mark(const TextLine& line, std::string_view text);

// Figures, commas and the signs of notes only ("1,2", "*", "†"): an affiliation's or a note's
// mark.
bool is_mark_text(std::string_view text);

// "van", "de", "der"... (lower case): words of a name that are not capitalised.
bool is_name_particle(std::string_view lowered);

// Names separated by commas or "and", two to five capitalised words each (initials and
// particles allowed), at least two of them: "Mara Jensen, Tomas Okafor and Li Wen". Marks
// glued to the names ("Jensen,1", "Okafor²", "Berg*") are left out.
bool reads_as_name_list(std::string_view text);

// Names, departments, addresses and mail capitalise every word but "of", "and" or "van"; a
// subtitle or running text has words in lower case ("Structures on county roads").
bool capitalised_like_names(std::string_view text);

// Author lines (a name list carrying two raised affiliation marks or more), lines that open with such a
// mark (an affiliation or a note), lines with a mail address, and lines that go on a list whose
// line right above them, or its half left of a gutter, in their face and size, ended on a comma
// (the next line or the other half of an author list).
LineSet find_byline_lines(std::span<const TextLine> lines, std::span<const std::string> texts);

}  // namespace pagewright::markdown

#pragma once
// Paragraphs set apart only by an indent on their first line, without space between them.

#include <span>
#include <string>
#include <vector>

#include "types/records.h"

namespace pagewright::markdown {

// Which lines open a paragraph by their first-line indent: in a run of lines at line spacing,
// a full line that starts one indent (half a body size to three) right of the run's left edge,
// between two lines at the edge at the run's pitch, right after a line that ends a paragraph
// (short of the right edge, or on a sentence's end), and that reads as a sentence's start.
// Formulas, list items, code lines, runs of hanging entries and centred lines never open one.
std::vector<bool> find_indented_paragraph_starts(std::span<const TextLine> lines, std::span<const std::string> texts,
                                                 const std::vector<bool>& code_lines,
                                                 const std::vector<bool>& hanging_entry_starts, float body_size,
                                                 float paragraph_gap);

}  // namespace pagewright::markdown

#pragma once
// A footnote, a figure's text and caption, or margin text that the reading order puts between
// two parts of one paragraph (at the foot of a column, the paragraph going on at the top of the
// next column or page) is written after the paragraph ends.

#include <span>
#include <string>
#include <vector>

#include "types/records.h"

namespace pagewright::markdown {

// For each line, whether it breaks a paragraph that goes on after it and is to be held until
// that paragraph ends. `texts` are the lines' plain texts.
std::vector<bool> floats_inside_paragraphs(std::span<const TextLine> lines, std::span<const std::string> texts,
                                           float body_size, float paragraph_gap);

// The lines of a figure: short plain lines set right above a figure's caption on its page (its
// labels), up to running text, a styled or numbered title, or another caption, and rows of
// labels spread across the figure with the short lines between two such rows. They are never
// headings.
std::vector<size_t> find_figure_text(std::span<const TextLine> lines, std::span<const std::string> texts,
                                     float body_size);
// The lines right under a bold caption or one set apart by size, at line spacing and in its
// face: a legend that goes with the caption, never a heading.
std::vector<size_t> find_caption_legends(std::span<const TextLine> lines, std::span<const std::string> texts,
                                         float body_size);

// The text so far stops mid-sentence: it ends in a letter, a comma, a hyphen or "%".
bool ends_mid_sentence(std::string_view text);
// The text so far breaks off inside a sentence that `next` takes up: it stops mid-sentence, or
// it closes a bracket and `next` goes on in lower case ("…their distributions P(t|e)" / "are
// to those of…").
bool left_open_for(std::string_view text, std::string_view next);
// Ends with a sentence's or a lead-in's mark (". ! ? : ;"), emphasis closers aside.
bool ends_sentence(std::string_view text);

// `line` goes on with a sentence: set in the body size and starting in lower case, or with a
// number whose next word is in lower case.
bool goes_on_sentence(const TextLine& line, std::string_view text, float body_size);

}  // namespace pagewright::markdown

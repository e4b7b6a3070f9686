#pragma once
// Body lines that look like titles but lead into text: a run-in head left alone on its line
// (a theorem follows it), a theorem's label running into a statement of one line, and a
// sentence that leads into a display formula.

#include <span>
#include <string>

#include "markdown/heading.h"

namespace pagewright::markdown {

// Lines of those three kinds, never headings. A run-in head counts only in the style of the
// heads run into their paragraphs elsewhere in the document.
LineSet find_lead_lines(std::span<const TextLine> lines, std::span<const std::string> texts, float body_size);

}  // namespace pagewright::markdown

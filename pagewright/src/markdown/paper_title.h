#pragma once
// The paper's title on its first page: one heading, the first, whatever stands above it (a
// journal's label, its issue, the affiliations), over as many lines as it takes and in
// whatever sizes its lines are set.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "types/records.h"

namespace pagewright::markdown {

// The line opens the paper's text: a numbered title, or "Abstract", "Introduction",
// "Keywords"… (a run-in one too, "Abstract—We show", and letters set apart, "A B S T R A C T").
bool opens_paper_text(std::string_view text);

// The text opens with a section's number ("2", "IV.", "3.1"), not a letter that may be the
// article of a title ("A Study of…").
bool numbers_a_section(std::string_view text);

// The lines [first, last] of the first page's title, in reading order: the line set in the
// largest type (from 1.2 times the body, or bold from 1.05 times) before the page's text
// opens ("Abstract", "1 Introduction"), with the lines that run on over or under it at its
// pitch, in its weight and at least four fifths of its size.
std::optional<std::pair<size_t, size_t>> find_title_lines(std::span<const TextLine> lines,
                                                          std::span<const std::string> texts, float body_size);

// The title's lines joined into one line.
std::vector<TextLine> merge_title_lines(std::vector<TextLine> lines, float body_size);

}  // namespace pagewright::markdown

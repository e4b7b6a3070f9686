#pragma once
// Merges of lines before they are written: drop caps, wrapped heading lines, and short runs
// of bold body-size lines (a wrapped bold heading becomes one line).

#include <span>
#include <utility>
#include <vector>

#include "markdown/markdown.h"

namespace pagewright::markdown {

// A large initial (its own line, or the first item of the line it sits on) put back in front
// of its paragraph's first word; the initial itself goes.
std::vector<TextLine> merge_drop_caps(std::vector<TextLine> lines, float body_size);
// Lines that go on a heading of the same level, or a bold title in lower case, appended to
// the line they continue.
std::vector<TextLine> merge_wrapped_lines(std::vector<TextLine> lines, float body_size,
                                          std::span<const float> heading_sizes, const structure::McidRoles* structure);
// The items of the line below appended to `line` as its text goes on: after a space, or
// completing a word broken at the line end ("con-" / "sidered" gives "considered").
void append_next_line(TextLine& line, std::vector<TextItem> next);
// Quick verdict (heading or not, level 1 to 6) from a heading tag, or from the size of the
// first item against the body and the heading sizes.
std::pair<bool, int> line_heading_level(const TextLine& line, float body_size, std::span<const float> heading_sizes,
                                        const structure::McidRoles* structure);

// A bold line: items all bold, of one size (within 0.5) from 0.95 to under 1.2 times the body.
bool is_bold_line(const TextLine& line, float body_size);
// End (exclusive) of the bold run starting at `start`: consecutive bold lines of one page,
// each below the previous within the paragraph gap and within 40 units of its x.
size_t bold_run_end(std::span<const TextLine> lines, size_t start, float body_size, float paragraph_gap);
// Words of the lines [first, end), counting stops once `enough` is reached.
size_t run_word_count(std::span<const TextLine> lines, size_t first, size_t end, size_t enough);
// Runs of two or three bold lines under 16 words that stand alone (no line just above or
// below) or start with a dotted section number become one line.
std::vector<TextLine> merge_bold_lines(std::vector<TextLine> lines, float body_size, float paragraph_gap);

// PW_NO_MERGE is set to a valid UTF-8 value (empty counts); read on every call.
bool no_merge_requested();

}  // namespace pagewright::markdown

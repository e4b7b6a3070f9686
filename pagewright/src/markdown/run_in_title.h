#pragma once
// Numbered titles run into their paragraph: "2.1.1 Tagged stones. The camera network…" set
// with the title in italic or bold, or "1) Retries: A gauge…" under Roman sections. The title
// becomes a heading of its own and the rest of the line opens the paragraph.

#include <cstddef>
#include <optional>
#include <string>

#include "types/records.h"

namespace pagewright::markdown {

struct RunInTitle {
  size_t items = 0;   // the line's leading items that hold the title
  std::string text;   // the title without its closing "." or ":"
};

// A lead run into its paragraph: the leading items in italic or bold that the next item is not
// set in, ending in "." or ":", at most ten words ("Keywords:", "Long-form summaries."). A line
// that opens with one is never a heading as a whole.
std::optional<RunInTitle> run_in_lead(const TextLine& line);

// A lead that opens with a numbering of two levels or more, or (after Roman numbered sections,
// `roman_sections`) with a number closed by ")".
std::optional<RunInTitle> run_in_title(const TextLine& line, bool roman_sections);

}  // namespace pagewright::markdown

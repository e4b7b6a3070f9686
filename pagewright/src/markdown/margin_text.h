#pragma once
// Text printed in a page's side margins, outside its text block: a stamp set up the page
// ("arXiv:... [cs.CL] 22 Jul 2022") and a label repeated at one place on many pages
// ("JCAP10(2008)003"). It is page furniture: never a heading and never inside a paragraph.
// Line numbers down a margin are dropped.

#include <vector>

#include "types/records.h"

namespace pagewright::markdown {

struct MarginSplit {
  std::vector<TextItem> body;
  // One line each, after its page's text: every stamp, and the first page's copy of a label.
  std::vector<TextLine> margin_lines;
};

MarginSplit split_margin_text(std::vector<TextItem> items);

// Adds each margin line after the last line of its page (lines ordered by page).
std::vector<TextLine> with_margin_lines(std::vector<TextLine> lines, std::vector<TextLine> margin_lines);

// Every item runs up or down the page.
bool is_rotated_line(const TextLine& line);

}  // namespace pagewright::markdown

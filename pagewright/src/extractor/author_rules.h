#pragma once
// Rules that stand for words: the rule a reference list sets in place of the authors of the
// entry before ("[2] ———, “Title,”").

#include <cstdint>
#include <vector>

#include "types/records.h"

namespace pagewright::extractor {

// A thin rule on a line's baseline with no text over it, the line's text going on right after
// it with a comma or a full stop, gets a "———" item of its own, drawn before that text, so the
// entry's label and its text do not run together.
void add_author_rule_dashes(std::vector<TextItem>& items, const std::vector<PdfRect>& rects, uint32_t page);

}  // namespace pagewright::extractor

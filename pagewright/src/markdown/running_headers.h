#pragma once
// Running headers and footers repeated across pages, removed from the grouped lines.

#include <cstdint>
#include <vector>

#include "types/records.h"

namespace pagewright::markdown {

// Lines unchanged until the repeated-line pass is part of the library; the page numbers and
// numbered headers the layout stage finds are already gone.
std::vector<TextLine> remove_running_headers(std::vector<TextLine> lines, uint32_t page_count);

}  // namespace pagewright::markdown

#include "markdown/running_headers.h"

namespace pagewright::markdown {

std::vector<TextLine> remove_running_headers(std::vector<TextLine> lines, uint32_t) { return lines; }

}  // namespace pagewright::markdown

/*
 * Keeps each page's OCR reasons in the order first added, never listing one twice.
 */
#include "types/page_reasons.h"

#include <algorithm>

namespace pagewright {

void add_page_reason(PageReasons& reasons, uint32_t page, std::string_view reason) {
  auto& list = reasons[page];
  if (std::find(list.begin(), list.end(), reason) == list.end()) list.emplace_back(reason);
}

}  // namespace pagewright

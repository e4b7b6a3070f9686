#pragma once
// Why pages need OCR: page number -> reasons ("scanned", "no_text", "vector_text",
// "suspected_garbled_text"), pages in ascending order.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pagewright {

using PageReasons = std::map<uint32_t, std::vector<std::string>>;

// Adds the reason to the page's list unless the list already holds it.
void add_page_reason(PageReasons& reasons, uint32_t page, std::string_view reason);

}  // namespace pagewright

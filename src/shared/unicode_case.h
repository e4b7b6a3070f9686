#pragma once
// Unicode case mapping for comparisons and slugs.

#include <string>
#include <string_view>

namespace ondrel {

// The full lower-case mapping of the whole text (one character may become several).
std::string unicode_lower(std::string_view text);

}  // namespace ondrel

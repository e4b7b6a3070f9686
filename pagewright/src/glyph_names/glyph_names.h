#pragma once
// Unicode value of a glyph name: the glyph lists, a few TeX and producer names, "uniXXXX"
// and "uXXXX[XX]" forms, and names with a suffix after a period.

#include <optional>
#include <string_view>
#include <unordered_map>

namespace pagewright::glyph_names {

using GlyphNameMap = std::unordered_map<std::string_view, char32_t>;

// Built once per process (thread-safe) at the first call; read-only afterwards.
std::optional<char32_t> glyph_name_to_unicode(std::string_view name);
// The glyph lists and the extra names, without the final producer overrides.
GlyphNameMap build_glyph_list();

}  // namespace pagewright::glyph_names

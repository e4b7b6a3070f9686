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
// The ordinary character that a private-use value of the glyph list stands for: small
// capitals and old-style figures, the pieces of large delimiters and the like. None for
// other values.
std::optional<char32_t> standard_for_private_use(char32_t c);

}  // namespace pagewright::glyph_names

#pragma once
#include <cstddef>

namespace pagewright::glyph_names {

struct GlyphListEntry {
  const char* name;
  char32_t value;
};

// The Adobe Glyph List's single-code-point names, then the Zapf Dingbats names a1..a206.
extern const GlyphListEntry kGlyphList[];
extern const size_t kGlyphListSize;
// Names TeX's fonts give glyphs that the Adobe list lacks ("prime", "epsilon1", "lscript").
extern const GlyphListEntry kTexGlyphList[];
extern const size_t kTexGlyphListSize;

}  // namespace pagewright::glyph_names

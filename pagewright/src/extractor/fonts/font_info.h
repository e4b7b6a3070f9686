#pragma once
// Per-font metrics that measure shown strings. No reader types here: the content
// interpreter's hot path only needs these.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pagewright::tounicode {
struct CidCMap;
}

namespace pagewright::fonts {

struct FontInfo {
  // Glyph widths in glyph units, by one-byte code (simple fonts) or CID (Type0).
  std::unordered_map<uint16_t, uint16_t> widths;
  // Glyph units to text space: |FontMatrix[0]| for simple fonts, else 0.001.
  float scale = 0.001f;
  uint16_t default_width = 0;
  bool two_byte = false;
  // A two-byte font whose encoding CMap also has one-byte codes (GBK-EUC-H): it splits the
  // shown bytes into codes, and maps each code to the CID its width is given for.
  std::shared_ptr<const tounicode::CidCMap> mixed_codes;

  // Width of the space code (32) when the font gives one, else 250.
  uint16_t space_width() const;
  bool has_space_width() const;
  // Width of one code (one byte, or two bytes big-endian in a two-byte font), the default
  // width for codes without one.
  uint16_t code_width(uint16_t code) const;
};

// Font resource name -> metrics.
using FontTable = std::unordered_map<std::string, FontInfo>;
// One-byte code -> character, from a font's Differences.
using CodeMap = std::unordered_map<uint8_t, char32_t>;

// The character codes of a shown string: its bytes, big-endian byte pairs, or, in a font
// with codes of both lengths, as its encoding's code space splits them.
std::vector<uint16_t> split_codes(std::string_view bytes, const FontInfo& font);
// The bytes of a font with codes of both lengths rewritten as one byte pair per code, so
// that two-byte maps keyed by those codes read them.
std::string widen_codes(std::string_view bytes, const FontInfo& font);

// Sum and count of the non-zero glyph widths (glyph units) of a string's codes.
void add_glyph_widths(std::string_view bytes, const FontInfo& font, double& sum, size_t& count);

// Advance of a shown string in unscaled text space (before horizontal scaling).
float string_width(std::string_view bytes, const FontInfo& font, float font_size, float char_spacing,
                   float word_spacing);

}  // namespace pagewright::fonts

#include "extractor/fonts/font_info.h"

namespace pagewright::fonts {

uint16_t FontInfo::space_width() const {
  if (auto it = widths.find(32); it != widths.end() && it->second > 0) return it->second;
  return 250;
}

bool FontInfo::has_space_width() const {
  auto it = widths.find(32);
  return it != widths.end() && it->second > 0;
}

uint16_t FontInfo::code_width(uint16_t code) const {
  auto it = widths.find(code);
  return it != widths.end() ? it->second : default_width;
}

void add_glyph_widths(std::string_view bytes, const FontInfo& font, double& sum, size_t& count) {
  auto add = [&](uint16_t code) {
    if (uint16_t w = font.code_width(code); w > 0) {
      sum += w;
      ++count;
    }
  };
  if (font.two_byte) {
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
      add(static_cast<uint16_t>((static_cast<uint8_t>(bytes[i]) << 8) | static_cast<uint8_t>(bytes[i + 1])));
  } else {
    for (unsigned char b : bytes) add(b);
  }
}

float string_width(std::string_view bytes, const FontInfo& font, float font_size, float char_spacing,
                   float word_spacing) {
  float sum = 0;
  size_t n = 0;
  size_t spaces = 0;
  auto width_of = [&](uint16_t code) { return static_cast<float>(font.code_width(code)); };
  if (font.two_byte) {
    n = bytes.size() / 2;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      uint16_t code = static_cast<uint16_t>((static_cast<uint8_t>(bytes[i]) << 8) | static_cast<uint8_t>(bytes[i + 1]));
      sum += width_of(code);
      if (code == 32) ++spaces;
    }
  } else {
    n = bytes.size();
    for (unsigned char b : bytes) {
      sum += width_of(b);
      if (b == 32) ++spaces;
    }
  }
  return word_spacing * static_cast<float>(spaces) +
         (char_spacing * static_cast<float>(n) + font_size * (sum * font.scale));
}

}  // namespace pagewright::fonts

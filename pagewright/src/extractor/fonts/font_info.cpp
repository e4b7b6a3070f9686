/*
 * Measures shown strings for a FontInfo. for_each_code splits bytes into character codes, and
 * split_codes, widen_codes, add_glyph_widths and the mixed-code branch of string_width all use it,
 * so they agree on where codes begin and end. code_width resolves each code to a width, going
 * through the CID map first in fonts with codes of both lengths. string_width then adds the
 * font-size-scaled widths to character and word spacing.
 */
#include "extractor/fonts/font_info.h"

#include "tounicode/bcmap.h"

namespace pagewright::fonts {

uint16_t FontInfo::space_width() const {
  // A zero width counts as missing, so a space given width 0 also gets 250.
  if (auto it = widths.find(32); it != widths.end() && it->second > 0) return it->second;
  return 250;
}

bool FontInfo::has_space_width() const {
  auto it = widths.find(32);
  return it != widths.end() && it->second > 0;
}

uint16_t FontInfo::code_width(uint16_t code) const {
  if (mixed_codes) {
    auto cid = mixed_codes->map.find(code);
    // A code the CID map lacks gets the default width without a lookup in widths.
    if (cid == mixed_codes->map.end()) return default_width;
    code = cid->second;
  }
  auto it = widths.find(code);
  return it != widths.end() ? it->second : default_width;
}

namespace {

// Calls `f` with each character code of a shown string in turn, without building a list:
// TJ arrays measure their strings this way on every show.
template <typename F>
void for_each_code(std::string_view bytes, const FontInfo& font, F&& f) {
  for (size_t i = 0; i < bytes.size();) {
    auto b = static_cast<uint8_t>(bytes[i]);
    // In a mixed font, a byte opens a pair only if it is a lead byte and not itself a one-byte
    // code. For "A\xB1\xBE", 0x41 stands alone and 0xB1 joins 0xBE into 0xB1BE.
    bool pair = font.mixed_codes ? font.mixed_codes->lead_bytes.test(b) && !font.mixed_codes->one_byte_codes.test(b)
                                 : font.two_byte;
    if (pair && i + 1 < bytes.size()) {
      f(static_cast<uint16_t>((b << 8) | static_cast<uint8_t>(bytes[i + 1])));
      i += 2;
    } else {
      // A lone byte of a two-byte font ends the string: it is no code.
      if (!pair) f(static_cast<uint16_t>(b));
      ++i;
    }
  }
}

}  // namespace

std::vector<uint16_t> split_codes(std::string_view bytes, const FontInfo& font) {
  std::vector<uint16_t> codes;
  codes.reserve(bytes.size());
  for_each_code(bytes, font, [&](uint16_t code) { codes.push_back(code); });
  return codes;
}

std::string widen_codes(std::string_view bytes, const FontInfo& font) {
  std::string out;
  for_each_code(bytes, font, [&](uint16_t code) {
    // Big-endian: the one-byte code 0x41 becomes the bytes 00 41.
    out.push_back(static_cast<char>(code >> 8));
    out.push_back(static_cast<char>(code & 0xFF));
  });
  return out;
}

void add_glyph_widths(std::string_view bytes, const FontInfo& font, double& sum, size_t& count) {
  for_each_code(bytes, font, [&](uint16_t code) {
    // Zero widths are left out of both the sum and the count.
    if (uint16_t w = font.code_width(code); w > 0) {
      sum += w;
      ++count;
    }
  });
}

float string_width(std::string_view bytes, const FontInfo& font, float font_size, float char_spacing,
                   float word_spacing) {
  float sum = 0;
  size_t n = 0;
  size_t spaces = 0;
  auto width_of = [&](uint16_t code) { return static_cast<float>(font.code_width(code)); };
  if (font.mixed_codes) {
    for_each_code(bytes, font, [&](uint16_t code) {
      sum += width_of(code);
      ++n;
      if (code == 32) ++spaces;
    });
  } else if (font.two_byte) {
    // n counts whole pairs, so a trailing odd byte adds neither width nor character spacing: three
    // bytes make n = 1.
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
  // Example: "A B" with A and B at 667, the space absent (default 0), size 10 and word spacing 2
  // gives 2*1 + 10*(1334*0.001) = 15.34. Code 32 counts as a space at any code length, including
  // the pair 00 20.
  return word_spacing * static_cast<float>(spaces) +
         (char_spacing * static_cast<float>(n) + font_size * (sum * font.scale));
}

}  // namespace pagewright::fonts

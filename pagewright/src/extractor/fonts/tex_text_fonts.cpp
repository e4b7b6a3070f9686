#include <algorithm>
#include <array>
#include <set>

#include "extractor/fonts/loading.h"

namespace pagewright::fonts {

namespace {

// TeX's text encoding (OT1) where it is no ASCII: Greek capitals, the f-ligatures, dotless
// letters, accents drawn as glyphs of their own, and the quotes and dashes. 0x20 (the stroke
// of ł) has no character of its own.
constexpr std::array<char32_t, 0x21> kOt1Low = {
    0x0393, 0x0394, 0x0398, 0x039B, 0x039E, 0x03A0, 0x03A3, 0x03A5, 0x03A6, 0x03A8, 0x03A9,  // Γ … Ω
    0xFB00, 0xFB01, 0xFB02, 0xFB03, 0xFB04,                                                  // ff fi fl ffi ffl
    0x0131, 0x0237, 0x0060, 0x00B4, 0x02C7, 0x02D8, 0x00AF, 0x02DA, 0x00B8,                  // ı ȷ ` ´ ˇ ˘ ¯ ˚ ¸
    0x00DF, 0x00E6, 0x0153, 0x00F8, 0x00C6, 0x0152, 0x00D8, 0};                              // ß æ œ ø Æ Œ Ø

std::optional<char32_t> ot1_character(uint8_t code) {
  if (code < kOt1Low.size()) return kOt1Low[code] ? std::optional<char32_t>(kOt1Low[code]) : std::nullopt;
  switch (code) {
    case 0x22: return 0x201D;
    case 0x27: return 0x2019;
    case 0x3C: return 0x00A1;
    case 0x3E: return 0x00BF;
    case 0x5C: return 0x201C;
    case 0x5E: return 0x02C6;
    case 0x5F: return 0x02D9;
    case 0x60: return 0x2018;
    case 0x7B: return 0x2013;
    case 0x7C: return 0x2014;
    case 0x7D: return 0x02DD;
    case 0x7E: return 0x02DC;
    case 0x7F: return 0x00A8;
    default: return std::nullopt;
  }
}

// The codes of a Differences array whose glyph is named by the code itself: its byte ("/#0b"
// at 11, "/e" at 101) or a letter and its number ("/a101"). None when some name is another
// code's byte: then the names mean something and are read as names.
std::optional<std::set<uint8_t>> self_named_codes(Handle diffs) {
  std::set<uint8_t> codes;
  size_t others = 0;
  bool meaningful = false;
  for_each_difference(diffs, [&](uint8_t code, const std::string& glyph) {
    if (glyph.size() == 1) {
      meaningful = static_cast<uint8_t>(glyph[0]) != code;
      if (!meaningful) codes.insert(code);
    } else if (auto number = numbered_name(glyph); number && *number == code) {
      codes.insert(code);
    } else {
      ++others;
    }
    return !meaningful;
  });
  if (meaningful || codes.size() < 8 || others * 4 > codes.size()) return std::nullopt;
  return codes;
}

std::optional<float> glyph_width(const std::unordered_map<uint16_t, uint16_t>& widths, uint8_t code) {
  auto it = widths.find(code);
  if (it == widths.end() || it->second == 0) return std::nullopt;
  return static_cast<float>(it->second);
}

// Evidence that the codes are a TeX text font's and not its math italic, symbols or
// extension fonts, which name their glyphs the same way and keep Greek, arrows or delimiter
// pieces at the same codes: digits and sentence punctuation where ASCII has them, lower-case
// letters, digits of one width (tabular figures) and a full stop narrower than a digit (a
// typewriter font, whose full stop is as wide, puts arrows and quotes at these codes).
bool looks_like_tex_text(const std::set<uint8_t>& codes, const std::unordered_map<uint16_t, uint16_t>& widths) {
  std::vector<float> digits;
  for (uint8_t d = '0'; d <= '9'; ++d) {
    if (!codes.contains(d)) continue;
    auto w = glyph_width(widths, d);
    if (!w) return false;
    digits.push_back(*w);
  }
  if (digits.size() < 3) return false;
  auto [low, high] = std::minmax_element(digits.begin(), digits.end());
  if (*high - *low > 0.05f * *high) return false;
  std::optional<float> stop;
  for (uint8_t p : {uint8_t{'.'}, uint8_t{','}}) {
    if (codes.contains(p) && !stop) stop = glyph_width(widths, p);
  }
  if (!stop || *stop > 0.75f * *high) return false;
  size_t lower = 0;
  for (uint8_t c = 'a'; c <= 'z'; ++c) lower += codes.contains(c) ? 1 : 0;
  return lower >= 5;
}

}  // namespace

void add_tex_text_codes(Handle font, Handle encoding, EncodingDifferences& out) {
  if (!objects::is_name(font.getKey("/Subtype"), "Type3")) return;
  auto diffs = objects::deref_array(encoding.getKey("/Differences"));
  if (!diffs) return;
  auto codes = self_named_codes(*diffs);
  if (!codes) return;
  auto metrics = load_simple_font_metrics(font);
  if (!metrics || !looks_like_tex_text(*codes, metrics->widths)) return;
  for (uint8_t code : *codes) {
    if (auto c = ot1_character(code)) out.code_to_unicode[code] = *c;
  }
}

}  // namespace pagewright::fonts

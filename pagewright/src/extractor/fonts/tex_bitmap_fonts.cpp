#include <algorithm>
#include <array>
#include <charconv>
#include <map>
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

// TeX's symbol encoding (OMS) where it is no ASCII: operators, relations, arrows, the prime,
// delimiters and signs. 0x36 (the negation slash) and 0x37 (the stem of ↦) are pieces with no
// character of their own; 0x41 to 0x5A are calligraphic capitals, read as the letters.
constexpr std::array<char32_t, 0x80> kOms = {
    0x2212, 0x22C5, 0x00D7, 0x2217, 0x00F7, 0x22C4, 0x00B1, 0x2213,  // − ⋅ × ∗ ÷ ⋄ ± ∓
    0x2295, 0x2296, 0x2297, 0x2298, 0x2299, 0x25EF, 0x2218, 0x2219,  // ⊕ ⊖ ⊗ ⊘ ⊙ ◯ ∘ ∙
    0x224D, 0x2261, 0x2286, 0x2287, 0x2264, 0x2265, 0x2AAF, 0x2AB0,  // ≍ ≡ ⊆ ⊇ ≤ ≥ ⪯ ⪰
    0x223C, 0x2248, 0x2282, 0x2283, 0x226A, 0x226B, 0x227A, 0x227B,  // ∼ ≈ ⊂ ⊃ ≪ ≫ ≺ ≻
    0x2190, 0x2192, 0x2191, 0x2193, 0x2194, 0x2197, 0x2198, 0x2243,  // ← → ↑ ↓ ↔ ↗ ↘ ≃
    0x21D0, 0x21D2, 0x21D1, 0x21D3, 0x21D4, 0x2196, 0x2199, 0x221D,  // ⇐ ⇒ ⇑ ⇓ ⇔ ↖ ↙ ∝
    0x2032, 0x221E, 0x2208, 0x220B, 0x25B3, 0x25BD, 0,      0,       // ′ ∞ ∈ ∋ △ ▽
    0x2200, 0x2203, 0x00AC, 0x2205, 0x211C, 0x2111, 0x22A4, 0x22A5,  // ∀ ∃ ¬ ∅ ℜ ℑ ⊤ ⊥
    0x2135, 'A',    'B',    'C',    'D',    'E',    'F',    'G',     // ℵ
    'H',    'I',    'J',    'K',    'L',    'M',    'N',    'O',
    'P',    'Q',    'R',    'S',    'T',    'U',    'V',    'W',
    'X',    'Y',    'Z',    0x222A, 0x2229, 0x228E, 0x2227, 0x2228,  // ∪ ∩ ⊎ ∧ ∨
    0x22A2, 0x22A3, 0x230A, 0x230B, 0x2308, 0x2309, '{',    '}',     // ⊢ ⊣ ⌊ ⌋ ⌈ ⌉
    0x27E8, 0x27E9, '|',    0x2016, 0x2195, 0x21D5, '\\',   0x2240,  // ⟨ ⟩ | ‖ ↕ ⇕ \ ≀
    0x221A, 0x2A3F, 0x2207, 0x222B, 0x2294, 0x2293, 0x2291, 0x2292,  // √ ⨿ ∇ ∫ ⊔ ⊓ ⊑ ⊒
    0x00A7, 0x2020, 0x2021, 0x00B6, 0x2663, 0x2662, 0x2661, 0x2660,  // § † ‡ ¶ ♣ ♢ ♡ ♠
};

// The glyphs of a Differences array named by their code itself: its byte ("/#0b" at 11, "/e"
// at 101) or a letter and its number ("/a101"), by code; `others` counts the names of any other
// kind. None when some name is another code's byte: then the names mean something and are
// read as names.
struct CodeNamedGlyphs {
  std::map<uint8_t, std::string> names;
  size_t others = 0;
};
std::optional<CodeNamedGlyphs> code_named_glyphs(Handle diffs) {
  CodeNamedGlyphs out;
  bool meaningful = false;
  for_each_difference(diffs, [&](uint8_t code, const std::string& glyph) {
    if (glyph.size() == 1) {
      meaningful = static_cast<uint8_t>(glyph[0]) != code;
      if (!meaningful) out.names[code] = glyph;
    } else if (auto number = numbered_name(glyph); number && *number == code) {
      out.names[code] = glyph;
    } else {
      ++out.others;
    }
    return !meaningful;
  });
  if (meaningful) return std::nullopt;
  return out;
}

// Enough glyphs named by their codes to read the codes as a TeX encoding's.
std::optional<std::set<uint8_t>> self_named_codes(const CodeNamedGlyphs& glyphs) {
  if (glyphs.names.size() < 8 || glyphs.others * 4 > glyphs.names.size()) return std::nullopt;
  std::set<uint8_t> codes;
  for (const auto& [code, name] : glyphs.names) codes.insert(code);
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

// What a Type 3 glyph's procedure declares of itself: its advance and the box of its ink
// ("wx wy llx lly urx ury d1").
struct InkBox {
  double advance = 0, llx = 0, lly = 0, urx = 0, ury = 0;
};
std::optional<InkBox> declared_ink(Handle font, const std::string& glyph) {
  auto procs = objects::deref_dict(font.getKey("/CharProcs"));
  if (!procs) return std::nullopt;
  auto stream = objects::deref_stream(procs->getKey("/" + glyph));
  if (!stream) return std::nullopt;
  std::string data;
  if (objects::read_stream(*stream, data, false) != objects::StreamRead::Ok) return std::nullopt;
  std::array<double, 6> operands{};
  size_t count = 0, pos = 0;
  auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; };
  while (pos < data.size()) {
    while (pos < data.size() && blank(data[pos])) ++pos;
    size_t end = pos;
    while (end < data.size() && !blank(data[end])) ++end;
    std::string_view token(data.data() + pos, end - pos);
    pos = end;
    if (token.empty()) break;
    if (token == "d1") {
      if (count != 6) return std::nullopt;
      return InkBox{operands[0], operands[2], operands[3], operands[4], operands[5]};
    }
    if (count == 6) return std::nullopt;
    if (token.front() == '+') token.remove_prefix(1);
    double v = 0;
    auto [rest, error] = std::from_chars(token.data(), token.data() + token.size(), v);
    if (error != std::errc() || rest != token.data() + token.size()) return std::nullopt;
    operands[count++] = v;
  }
  return std::nullopt;
}

// TeX's prime, which its symbol font keeps at the code of "0": a short stroke, less than half
// as wide as it is tall, that stops short of the baseline, to be raised. Every font's digit
// zero stands on the baseline and is wider; the pieces of large delimiters at that code in
// the extension font are far taller than their advance.
bool drawn_as_prime(const InkBox& ink) {
  const double width = ink.urx - ink.llx, height = ink.ury - ink.lly;
  return width > 0 && 2 * width < height && height < 2 * ink.advance && (ink.lly > 0 || ink.ury < 0);
}

}  // namespace

void add_tex_font_codes(Handle font, Handle encoding, EncodingDifferences& out) {
  if (!objects::is_name(font.getKey("/Subtype"), "Type3")) return;
  auto diffs = objects::deref_array(encoding.getKey("/Differences"));
  if (!diffs) return;
  auto glyphs = code_named_glyphs(*diffs);
  if (!glyphs) return;
  if (auto codes = self_named_codes(*glyphs)) {
    auto metrics = load_simple_font_metrics(font);
    if (metrics && looks_like_tex_text(*codes, metrics->widths)) {
      for (uint8_t code : *codes) {
        if (auto c = ot1_character(code)) out.code_to_unicode[code] = *c;
      }
      return;
    }
  }
  // A font whose "0" is drawn as the prime is TeX's symbol font, however few of its glyphs a
  // document uses: its codes are read as that encoding has them.
  auto zero = glyphs->names.find('0');
  if (zero == glyphs->names.end()) return;
  auto ink = declared_ink(font, zero->second);
  if (!ink || !drawn_as_prime(*ink)) return;
  for (const auto& [code, name] : glyphs->names) {
    if (code < kOms.size() && kOms[code] != 0) out.code_to_unicode[code] = kOms[code];
  }
}

}  // namespace pagewright::fonts

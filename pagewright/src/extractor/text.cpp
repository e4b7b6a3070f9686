#include "extractor/text.h"

#include <algorithm>

#include "text_utils/text_utils.h"
#include "unicode/chars.h"

namespace pagewright::extractor {

std::string strip_control_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 && u != '\t' && u != '\n' && u != '\r') continue;
    out.push_back(c);
  }
  return out;
}

std::string remove_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ' ') out.push_back(c);
  return out;
}

namespace {

bool is_presentation_form(char32_t c) { return (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFE); }
bool is_ascii_alnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_punct(char32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// Reverses visually ordered text into logical order, keeping embedded left-to-right
// words (ASCII letters and digits) readable.
std::u32string logical_order(const std::u32string& s) {
  if (std::none_of(s.begin(), s.end(), is_ascii_alnum)) return std::u32string(s.rbegin(), s.rend());
  std::vector<bool> ltr(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (is_ascii_alnum(c)) ltr[i] = true;
    else if (is_ascii_punct(c)) {
      if (i > 0 && is_ascii_alnum(s[i - 1])) ltr[i] = true;
      else if (i + 1 < s.size()) ltr[i] = is_ascii_alnum(s[i + 1]);
      else ltr[i] = false;
    } else {
      ltr[i] = false;
    }
  }
  std::vector<std::u32string> segments;
  std::vector<bool> seg_ltr;
  for (size_t i = 0; i < s.size(); ++i) {
    if (segments.empty() || seg_ltr.back() != ltr[i]) {
      segments.emplace_back();
      seg_ltr.push_back(ltr[i]);
    }
    segments.back().push_back(s[i]);
  }
  std::u32string out;
  for (size_t k = segments.size(); k-- > 0;) {
    if (seg_ltr[k]) out += segments[k];
    else out.append(segments[k].rbegin(), segments[k].rend());
  }
  return out;
}

}  // namespace

std::string normalize_run_text(std::string_view text) {
  // Most runs are plain ASCII: nothing to map but control characters.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return strip_control_chars(text);
  std::string base = strip_control_chars(text);
  bool has_forms = false;
  {
    size_t pos = 0;
    while (pos < base.size() && !has_forms) has_forms = is_presentation_form(unicode::next_char(base, pos));
  }
  if (has_forms) base = unicode::nfkc(base);
  std::u32string out;
  out.reserve(base.size());
  size_t pos = 0;
  while (pos < base.size()) {
    char32_t c = unicode::next_char(base, pos);
    switch (c) {
      case 0x2060: case 0xFEFF: case 0x200B: case 0x200C: case 0x200D: case 0x00AD: continue;
      case 0xFB00: out += U"ff"; continue;
      case 0xFB01: out += U"fi"; continue;
      case 0xFB02: out += U"fl"; continue;
      case 0xFB03: out += U"ffi"; continue;
      case 0xFB04: out += U"ffl"; continue;
      case 0xFB05: case 0xFB06: out += U"st"; continue;
      default: break;
    }
    if (c >= 0x2000 && c <= 0x200A) c = ' ';
    out.push_back(c);
  }
  if (has_forms) out = logical_order(out);
  return unicode::to_utf8(out);
}

std::string decode_text_string(std::string_view bytes) {
  if (bytes.size() >= 2 && static_cast<uint8_t>(bytes[0]) == 0xFE && static_cast<uint8_t>(bytes[1]) == 0xFF)
    return text_utils::utf16_to_string_lossy(text_utils::be_u16_units(bytes.substr(2)));
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes) unicode::append_utf8(out, b);
  return out;
}

std::optional<float> shown_string_width(const std::vector<Operand>& operands, const fonts::FontInfo& font,
                                        float font_size, float char_spacing, float word_spacing) {
  if (operands.empty() || !operands[0].string_bytes()) return std::nullopt;
  return fonts::string_width(operands[0].bytes, font, font_size, char_spacing, word_spacing);
}

}  // namespace pagewright::extractor

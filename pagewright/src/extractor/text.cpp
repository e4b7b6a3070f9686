#include "extractor/text.h"

#include <algorithm>

#include "glyph_names/glyph_names.h"
#include "layout/text_measure.h"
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

bool is_presentation_form(char32_t c) {
  return ((c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFE)) && !unicode::is_noncharacter(c);
}
using layout::is_rtl_char;
bool is_ascii_alnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// Letters of left-to-right scripts and digits of every script keep their drawn order.
bool keeps_order(char32_t c) {
  if (c < 0x80) return is_ascii_alnum(c);
  if (is_rtl_char(c)) return c >= 0x0660 && c <= 0x0669;  // Arabic-Indic digits read left to right
  return unicode::is_letter(c) || unicode::is_numeric(c);
}
bool is_ascii_punct(char32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
}

// Glyphs drawn left to right, turned into reading order: with a right-to-left base the
// stretches of left-to-right words and numbers are put in reverse order and keep their own,
// everything else is reversed; with a left-to-right base only the right-to-left stretches
// are reversed in place.
std::u32string logical_order(const std::u32string& s, bool rtl_base) {
  if (rtl_base && std::none_of(s.begin(), s.end(), keeps_order)) return std::u32string(s.rbegin(), s.rend());
  std::vector<bool> ltr(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (keeps_order(c)) ltr[i] = true;
    else if (is_ascii_punct(c)) {
      if (i > 0 && keeps_order(s[i - 1])) ltr[i] = true;
      else if (i + 1 < s.size()) ltr[i] = keeps_order(s[i + 1]);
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
  auto emit = [&](size_t k) {
    bool reverse = !seg_ltr[k] && (rtl_base || std::any_of(segments[k].begin(), segments[k].end(), is_rtl_char));
    if (reverse) out.append(segments[k].rbegin(), segments[k].rend());
    else out += segments[k];
  };
  if (rtl_base) {
    for (size_t k = segments.size(); k-- > 0;) emit(k);
  } else {
    for (size_t k = 0; k < segments.size(); ++k) emit(k);
  }
  return out;
}

// At least as many right-to-left letters as letters of other scripts.
bool rtl_dominant(const std::u32string& s) {
  size_t rtl = 0, other = 0;
  for (char32_t c : s) {
    if (is_rtl_char(c)) ++rtl;
    else if (unicode::is_letter(c)) ++other;
  }
  return rtl > 0 && rtl >= other;
}

std::string normalize(std::string_view text, bool visual_order) {
  // Most runs are plain ASCII: nothing to map but control characters.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return strip_control_chars(text);
  std::string base = strip_control_chars(text);
  bool has_forms = false, has_rtl = false;
  {
    size_t pos = 0;
    while (pos < base.size()) {
      char32_t c = unicode::next_char(base, pos);
      has_forms = has_forms || is_presentation_form(c);
      has_rtl = has_rtl || is_rtl_char(c);
    }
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
    // A noncharacter is never text, whatever map let it through.
    if (unicode::is_noncharacter(c)) continue;
    if (c >= 0x2000 && c <= 0x200A) c = ' ';
    else if (auto standard = glyph_names::standard_for_private_use(c)) c = *standard;
    out.push_back(c);
  }
  // Shown right-to-left glyphs come in the order they are drawn, left to right; presentation
  // forms mark that order in ActualText too.
  if (has_forms) out = logical_order(out, true);
  else if (visual_order && has_rtl) out = logical_order(out, rtl_dominant(out));
  return unicode::to_utf8(out);
}

}  // namespace

std::string normalize_run_text(std::string_view text) { return normalize(text, true); }
std::string normalize_actual_text(std::string_view text) { return normalize(text, false); }

bool says_nothing_of_glyphs(std::string_view actual_text) {
  bool junk = false;
  for (size_t pos = 0; pos < actual_text.size();) {
    const char32_t c = unicode::next_char(actual_text, pos);
    if (c == 0xFFFD || ((c < 0x20 || (c >= 0x7F && c <= 0x9F)) && !unicode::is_white_space(c))) {
      junk = true;
    } else if (!unicode::is_white_space(c)) {
      return false;
    }
  }
  return junk;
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

/*
 * Turns character codes into UTF-8 text through a ToUnicodeCMap. A code is looked up first in
 * char_map and then in the ranges, which are binary-searched by start. A value that is a
 * noncharacter, a surrogate or beyond U+10FFFF counts as a miss. decode_with_cmap splits a byte
 * string into one- or two-byte codes and returns nothing when most of them miss. with_fallback
 * fills the gaps of one map from another, and renumber_cmap_codes flattens a map to codes 1, 2, 3
 * and so on.
 */
#include "tounicode/cmap.h"

#include <algorithm>
#include <map>

#include "unicode/chars.h"

namespace pagewright::tounicode {

namespace {

bool is_scalar(uint32_t v) { return v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF); }

// A map that gives a noncharacter (U+FFFF for the glyphs a producer could not name) or
// nothing for a code has no text for it: the code is a miss, so the font's glyph names
// and the other fallbacks get their turn, and no noncharacter reaches the text.
bool is_character(uint32_t v) { return is_scalar(v) && !unicode::is_noncharacter(v); }

// An empty entry is not text, so its code falls through to the ranges.
bool is_text(std::string_view s) {
  if (s.empty()) return false;
  // Every noncharacter starts with a byte of 0xEF or above in UTF-8.
  if (std::none_of(s.begin(), s.end(), [](char c) { return static_cast<uint8_t>(c) >= 0xEF; })) return true;
  size_t pos = 0;
  while (pos < s.size())
    if (unicode::is_noncharacter(unicode::next_char(s, pos))) return false;
  return true;
}

bool contains_replacement(std::string_view s) { return s.find("\xEF\xBF\xBD") != std::string_view::npos; }

// The scalar value a range gives for `code`, or 0xFFFFFFFF.
uint32_t range_value(const ToUnicodeCMap& map, uint16_t code) {
  const auto& r = map.ranges;
  if (r.empty()) return 0xFFFFFFFF;
  // Last range whose start equals the code, else the first whose start exceeds it.
  auto upper = std::upper_bound(r.begin(), r.end(), code, [](uint16_t c, const CodeRange& x) { return c < x.start; });
  size_t p = static_cast<size_t>(upper - r.begin());
  if (p > 0 && r[p - 1].start == code) p = p - 1;
  auto matches = [&](const CodeRange& x) -> uint32_t {
    if (x.start <= code && code <= x.end) {
      uint32_t v = x.base + static_cast<uint32_t>(code - x.start);
      if (is_character(v)) return v;
    }
    return 0xFFFFFFFF;
  };
  // Only the range at p and the one before it are tried. A range whose end is below its start
  // contains no code.
  if (p < r.size()) {
    if (uint32_t v = matches(r[p]); v != 0xFFFFFFFF) return v;
  }
  if (p > 0) {
    if (uint32_t v = matches(r[p - 1]); v != 0xFFFFFFFF) return v;
  }
  return 0xFFFFFFFF;
}

// Appends the mapped text unless it holds U+FFFD; false on a miss or a replacement.
bool append_clean(const ToUnicodeCMap& map, uint16_t code, std::string& out) {
  // A char_map entry holding U+FFFD is a miss outright; it does not fall through to the ranges.
  if (auto it = map.char_map.find(code); it != map.char_map.end() && is_text(it->second)) {
    if (contains_replacement(it->second)) return false;
    out += it->second;
    return true;
  }
  uint32_t v = range_value(map, code);
  if (v == 0xFFFFFFFF || v == 0xFFFD) return false;
  unicode::append_utf8(out, v);
  return true;
}

}  // namespace

// Unlike append_clean, this accepts U+FFFD. An entry that is not text falls through to the ranges.
bool cmap_lookup_into(const ToUnicodeCMap& map, uint16_t code, std::string& out) {
  if (auto it = map.char_map.find(code); it != map.char_map.end() && is_text(it->second)) {
    out += it->second;
    return true;
  }
  uint32_t v = range_value(map, code);
  if (v == 0xFFFFFFFF) return false;
  unicode::append_utf8(out, v);
  return true;
}

// The sum is not deduplicated: a code in both char_map and a range counts twice.
size_t ToUnicodeCMap::covered_codes() const {
  size_t codes = char_map.size();
  for (const CodeRange& r : ranges)
    if (r.end >= r.start) codes += static_cast<size_t>(r.end - r.start) + 1;
  return codes;
}

std::optional<std::string> cmap_lookup(const ToUnicodeCMap& map, uint16_t code) {
  std::string out;
  if (!cmap_lookup_into(map, code, out)) return std::nullopt;
  return out;
}

std::string decode_with_cmap(const ToUnicodeCMap& map, std::string_view bytes) {
  std::string out;
  size_t misses = 0;
  size_t n = 0;
  // In one-byte mode a missed byte of 0x20 or above is still emitted as the code point of the same
  // value, but it is counted as a miss. Control bytes are dropped.
  if (map.code_byte_length == 1) {
    n = bytes.size();
    for (unsigned char b : bytes) {
      if (append_clean(map, b, out)) continue;
      ++misses;
      if (b >= 0x20) unicode::append_utf8(out, b);
    }
  } else {
    n = bytes.size() / 2;
    // Codes are big-endian pairs. A trailing odd byte is ignored.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      uint16_t code = static_cast<uint16_t>((static_cast<uint8_t>(bytes[i]) << 8) | static_cast<uint8_t>(bytes[i + 1]));
      if (append_clean(map, code, out)) continue;
      bool printable = code == 0x09 || code == 0x0A || (code >= 0x20 && !(code >= 0x7F && code <= 0x9F));
      // With passthrough, a printable code that is not a surrogate becomes its own code point and
      // is not counted as a miss.
      if (map.passthrough && !(code >= 0xD800 && code <= 0xDFFF) && printable) {
        unicode::append_utf8(out, code);
        continue;
      }
      ++misses;
    }
  }
  // More than half missed gives empty text. For example, 3 misses in 4 codes gives empty text (3 >
  // 2), while 2 misses keep the output.
  if (n > 0 && misses > n / 2) return std::string();
  return out;
}

// Adds fallback entries only for codes that the map cannot resolve. Range entries are walked into
// char_map one by one, up to 65,536 codes across all ranges, skipping values that are not
// characters. emplace leaves any existing char_map entry for the code in place.
ToUnicodeCMap with_fallback(ToUnicodeCMap map, const ToUnicodeCMap& fallback) {
  std::string probe;
  auto add = [&](uint16_t code, std::string text) {
    probe.clear();
    if (!cmap_lookup_into(map, code, probe)) map.char_map.emplace(code, std::move(text));
  };
  for (const auto& [code, text] : fallback.char_map) add(code, text);
  size_t walked = 0;
  for (const CodeRange& r : fallback.ranges) {
    for (uint32_t code = r.start; code <= r.end && walked < 65536; ++code, ++walked) {
      const uint32_t v = r.base + (code - r.start);
      if (!is_character(v)) continue;
      std::string text;
      unicode::append_utf8(text, v);
      add(static_cast<uint16_t>(code), std::move(text));
    }
  }
  return map;
}

// Ranges are expanded first, stopping after 65,536 codes. Their values are checked only for being
// scalar, so noncharacters are kept. The result has no ranges.
ToUnicodeCMap renumber_cmap_codes(const ToUnicodeCMap& map) {
  std::map<uint16_t, std::string> codes;
  size_t walked = 0;
  for (const auto& r : map.ranges) {
    if (r.end < r.start) continue;
    bool stop = false;
    for (uint32_t code = r.start; code <= r.end; ++code) {
      if (walked >= 65536) {
        stop = true;
        break;
      }
      ++walked;
      uint32_t v = r.base + (code - r.start);
      if (is_scalar(v)) {
        std::string text;
        unicode::append_utf8(text, v);
        codes[static_cast<uint16_t>(code)] = std::move(text);
      }
    }
    if (stop) break;
  }
  // A char_map entry replaces the range text for the same code.
  for (const auto& [code, text] : map.char_map) codes[code] = text;
  ToUnicodeCMap out;
  out.code_byte_length = map.code_byte_length;
  // New codes follow the ascending old codes. For example, old codes 0x20, 0x41 and 0x100 become
  // 1, 2 and 3.
  uint32_t next = 1;
  for (auto& [code, text] : codes) {
    out.char_map.emplace(static_cast<uint16_t>(next), std::move(text));
    ++next;
  }
  return out;
}

}  // namespace pagewright::tounicode

/*
 * UTF-8 helpers that decode into char32_t code points, work on those, and encode back. Malformed
 * bytes become U+FFFD, so any round trip through to_runes replaces invalid input. Whitespace means
 * ICU's Unicode White_Space property, which covers U+3000 as well as ASCII spaces.
 */
#include "rag/metadata/text.h"

#include <unicode/uchar.h>

#include "runtime/utf8.h"

namespace quillary::rag::metadata {

std::u32string to_runes(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  while (!s.empty()) {
    auto d = runtime::decode_utf8(s);
    if (!d) {
      // Each undecodable byte yields one U+FFFD, and decoding resumes at the next byte.
      out.push_back(U'\uFFFD');
      s.remove_prefix(1);
      continue;
    }
    out.push_back(d->first);
    s.remove_prefix(d->second);
  }
  return out;
}

std::string from_runes(std::u32string_view r) {
  std::string out;
  out.reserve(r.size());
  for (char32_t c : r) runtime::append_utf8(out, c);
  return out;
}

size_t rune_count(std::string_view s) { return to_runes(s).size(); }

bool is_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

// The ranges are CJK Unified Ideographs, Extension A and Compatibility Ideographs. Kana, Hangul
// and CJK punctuation do not count.
bool isCJK(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF);
}

bool containsCJK(std::string_view s) {
  for (char32_t c : to_runes(s))
    if (isCJK(c)) return true;
  return false;
}

std::string trim(std::string_view s) {
  std::u32string r = to_runes(s);
  size_t b = 0, e = r.size();
  while (b < e && is_space(r[b])) ++b;
  while (e > b && is_space(r[e - 1])) --e;
  return from_runes(std::u32string_view(r).substr(b, e - b));
}

std::vector<std::string> fields(std::string_view s) {
  std::vector<std::string> out;
  std::u32string cur;
  for (char32_t c : to_runes(s)) {
    if (is_space(c)) {
      if (!cur.empty()) out.push_back(from_runes(cur));
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  if (!cur.empty()) out.push_back(from_runes(cur));
  return out;
}

std::string to_lower(std::string_view s) {
  std::u32string r = to_runes(s);
  for (char32_t& c : r) c = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
  return from_runes(r);
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  // An empty search string returns the input unchanged rather than inserting `to` everywhere.
  if (from.empty()) return s;
  std::string out;
  size_t pos = 0;
  for (size_t hit; (hit = s.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(s, pos, hit - pos);
    out.append(to);
  }
  out.append(s, pos, std::string::npos);
  return out;
}

}  // namespace quillary::rag::metadata

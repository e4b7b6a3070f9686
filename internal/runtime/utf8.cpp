/*
 * Decodes, re-encodes, repairs and truncates UTF-8 text. valid_utf8 and truncate_runes step
 * through input with decode_utf8. On success they advance by the decoded length, and on failure by
 * a single byte, so one bad byte never swallows the bytes after it.
 */
#include "runtime/utf8.h"

namespace quillary::runtime {

std::optional<std::pair<char32_t, size_t>> decode_utf8(std::string_view s) {
  if (s.empty()) return std::nullopt;
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c0 = b(0);
  if (c0 < 0x80) return std::pair<char32_t, size_t>{c0, 1};
  size_t len;
  char32_t cp;
  char32_t min;
  // The lead byte picks the length, keeps its payload bits and sets the smallest code point that
  // length may hold. For example, 0xC3 0xA9 starts at 0x03, then becomes (0x03 << 6) | 0x29 =
  // 0xE9.
  if ((c0 & 0xe0) == 0xc0) {
    len = 2, cp = c0 & 0x1f, min = 0x80;
  } else if ((c0 & 0xf0) == 0xe0) {
    len = 3, cp = c0 & 0x0f, min = 0x800;
  } else if ((c0 & 0xf8) == 0xf0) {
    len = 4, cp = c0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  // A sequence cut off by the end of the view fails rather than reading past it.
  if (s.size() < len) return std::nullopt;
  for (size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xc0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b(i) & 0x3f);
  }
  // Rejects overlong forms, values past U+10FFFF and surrogates. For example, 0xC0 0x80 decodes to
  // 0, which is below the two-byte minimum 0x80.
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return std::nullopt;
  return std::pair<char32_t, size_t>{cp, len};
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

std::string valid_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    auto d = decode_utf8(s.substr(i));
    if (!d) {
      out += "\xef\xbf\xbd";
      ++i;
    } else {
      out.append(s.substr(i, d->second));
      i += d->second;
    }
  }
  return out;
}

std::string truncate_runes(std::string_view text, size_t n) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++chars) {
    // Reached only while bytes remain, so text of exactly n characters leaves the loop and comes
    // back without an ellipsis.
    if (chars == n) return std::string(text.substr(0, i)) + "…";
    auto cp = decode_utf8(text.substr(i));
    i += cp ? cp->second : 1;
  }
  return std::string(text);
}

}  // namespace quillary::runtime

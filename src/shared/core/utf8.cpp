/*
 * Implements UTF-8 validation, repair, decoding, encoding and white-space trimming around one
 * classifier, sequence_length, which checks the lead byte and the allowed range of each
 * continuation byte. is_valid, repair and next all step through input with it. On ill-formed input
 * they advance by the reported maximal-subpart length, so every byte is consumed once and each
 * step makes progress. trim_white_space builds on next from both ends.
 */
#include "shared/core/utf8.h"

namespace ondrel::utf8 {

namespace {

// Length of the well-formed sequence starting at pos, or 0 with `subpart` set to the number
// of bytes of its maximal ill-formed prefix (at least 1).
std::size_t sequence_length(std::string_view s, std::size_t pos, std::size_t& subpart) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  subpart = 1;
  if (b0 < 0x80) return 1;
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  // 0xC0, 0xC1, 0xF5 and above, and bare continuation bytes 0x80 to 0xBF are never leads, so they
  // fall through to the else branch and fail with subpart 1.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    // Narrowed first-continuation ranges reject overlongs after E0 and F0, surrogates after ED,
    // and code points past U+10FFFF after F4.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i <= need; ++i) {
    // Running out of input keeps the bytes checked so far as the subpart. For "\xE2\x82" the loop
    // accepts 0x82, sets subpart 2, then returns 0.
    if (pos + i >= s.size()) return 0;
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if (b < lo || b > hi) return 0;
    // Only the first continuation byte has a narrowed range, and later ones accept 0x80 to 0xBF.
    lo = 0x80;
    hi = 0xBF;
    subpart = i + 1;
  }
  return need + 1;
}

}  // namespace

bool is_valid(std::string_view bytes) {
  std::size_t pos = 0;
  const std::size_t n = bytes.size();
  while (pos < n) {
    // Fast path over ASCII, eight bytes at a time.
    while (pos + 8 <= n) {
      std::uint64_t word;
      // Loads eight possibly unaligned bytes at once. Any set high bit means a non-ASCII byte in
      // the word, so the byte-wise loop below takes over.
      __builtin_memcpy(&word, bytes.data() + pos, 8);
      if (word & 0x8080808080808080ull) break;
      pos += 8;
    }
    if (pos >= n) break;
    // ASCII bytes before the first non-ASCII byte of the stopped word are stepped singly.
    if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
      ++pos;
      continue;
    }
    std::size_t subpart;
    std::size_t len = sequence_length(bytes, pos, subpart);
    if (len == 0) return false;
    pos += len;
  }
  return true;
}

std::string repair(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t subpart;
    std::size_t len = sequence_length(bytes, pos, subpart);
    if (len == 0) {
      out += "\xEF\xBF\xBD";
      pos += subpart;
    } else {
      out.append(bytes.substr(pos, len));
      pos += len;
    }
  }
  return out;
}

char32_t next(std::string_view bytes, std::size_t& pos) {
  std::size_t subpart;
  std::size_t len = sequence_length(bytes, pos, subpart);
  // Uses the same subpart rule as repair, so callers decoding with next see one replacement
  // wherever repair writes one.
  if (len == 0) {
    pos += subpart;
    return replacement;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + pos);
  pos += len;
  // The masks strip the lead's length bits and each continuation's top two bits. For example, C3
  // A9 gives (0x03 << 6) | 0x29 = 0xE9.
  switch (len) {
    case 1: return p[0];
    case 2: return (char32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    case 3: return (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    default:
      return (char32_t(p[0] & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
             (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
  }
}

void append(std::string& out, char32_t cp) {
  // Surrogates and values past U+10FFFF have no UTF-8 form, so they are written as the replacement
  // code point.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = replacement;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_white_space(char32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  // Most texts start and end with a printable ASCII character: nothing to trim.
  auto plain_ascii = [](char c) { return c > 0x20 && c < 0x7F; };
  // A printable non-space ASCII byte at both ends can't begin or end white space, so nothing needs
  // trimming.
  if (text.empty() || (plain_ascii(text.front()) && plain_ascii(text.back()))) return text;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t pos = begin;
    if (!is_white_space(next(text, pos))) break;
    begin = pos;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    std::size_t pos = start;
    char32_t cp = next(text, pos);
    // If decoding from start does not end exactly at end, the tail is not one well-formed
    // white-space code point, so trimming stops there.
    if (pos != end || !is_white_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace ondrel::utf8

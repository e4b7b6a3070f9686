/*
 * Decodes and encodes UTF-8 by hand and leaves character classes, NFKC and lower-casing beyond
 * ASCII to ICU. Each bad sequence gives U+FFFD and advances one byte. The header's inline
 * functions reach next_multibyte_char only for lead bytes from 0x80 on, and the trimming helpers
 * only when an end is not an ASCII non-space byte.
 */
#include "unicode/chars.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace pagewright::unicode {

char32_t detail::next_multibyte_char(std::string_view s, size_t& pos) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  // The lead byte fixes the length and its payload bits; min is the smallest value that length may
  // carry, so overlong forms fail.
  unsigned char c0 = p[pos];
  int len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if ((c0 & 0xE0) == 0xC0) {
    len = 2, cp = c0 & 0x1F, min = 0x80;
  } else if ((c0 & 0xF0) == 0xE0) {
    len = 3, cp = c0 & 0x0F, min = 0x800;
  } else if ((c0 & 0xF8) == 0xF0) {
    len = 4, cp = c0 & 0x07, min = 0x10000;
  } else {
    // A stray continuation byte, or a byte from 0xF8 on, starts nothing.
    ++pos;
    return kReplacement;
  }
  // A sequence cut short by the end of the text is refused the same way, leaving its continuation
  // bytes to be read on their own.
  if (pos + len > n) {
    ++pos;
    return kReplacement;
  }
  for (int i = 1; i < len; ++i) {
    unsigned char ci = p[pos + i];
    if ((ci & 0xC0) != 0x80) {
      ++pos;
      return kReplacement;
    }
    // C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, which is é.
    cp = (cp << 6) | (ci & 0x3F);
  }
  // C0 80 decodes to 0, below min 0x80, and is refused, as are surrogates and values past
  // U+10FFFF.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return kReplacement;
  }
  pos += len;
  return cp;
}

std::u32string to_u32(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t pos = 0;
  while (pos < s.size()) out.push_back(next_char(s, pos));
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  // A value that is no Unicode scalar is written as U+FFFD, never as bytes no decoder accepts.
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string to_utf8(std::u32string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) append_utf8(out, c);
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t before = pos;
    // Invalid sequences advance by one byte; a genuine U+FFFD takes three.
    if (next_char(bytes, pos) == kReplacement && pos - before == 1) return false;
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  bool ascii = true;
  for (unsigned char c : bytes) {
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  }
  // All-ASCII input is already valid UTF-8 and is copied as it stands.
  if (ascii) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  size_t pos = 0;
  while (pos < bytes.size()) append_utf8(out, next_char(bytes, pos));
  return out;
}

// Counts bytes that are not continuation bytes: "é" (C3 A9) counts once, and a stray continuation
// byte counts nothing.
size_t char_count(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

bool detail::is_white_space_beyond_ascii(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}
bool detail::is_alphabetic_beyond_ascii(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}
bool detail::is_numeric_beyond_ascii(char32_t c) {
  // Any numeric type counts, so fractions and other numeric signs pass as well as digits.
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}
bool detail::is_lowercase_beyond_ascii(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}
bool detail::is_uppercase_beyond_ascii(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE);
}

std::string_view detail::trim_start_decoding(std::string_view s) {
  size_t pos = 0;
  while (pos < s.size()) {
    size_t at = pos;
    if (!is_white_space(next_char(s, pos))) return s.substr(at);
  }
  return s.substr(s.size());
}

std::string_view detail::trim_end_decoding(std::string_view s) {
  size_t end = s.size();
  while (end > 0) {
    size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    size_t pos = start;
    if (!is_white_space(next_char(s, pos))) break;
    end = start;
  }
  return s.substr(0, end);
}

char32_t first_char(std::string_view s) {
  if (s.empty()) return 0;
  size_t pos = 0;
  return next_char(s, pos);
}

char32_t last_char(std::string_view s) {
  if (s.empty()) return 0;
  size_t start = s.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  return next_char(s, start);
}

std::string nfkc(std::string_view s) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* norm = icu::Normalizer2::getNFKCInstance(status);
  // Without the ICU normaliser, or when normalising fails, the text comes back unchanged.
  if (U_FAILURE(status)) return std::string(s);
  icu::UnicodeString in = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  icu::UnicodeString out = norm->normalize(in, status);
  if (U_FAILURE(status)) return std::string(s);
  std::string result;
  out.toUTF8String(result);
  return result;
}

std::string to_lower(std::string_view s) {
  bool ascii = true;
  for (unsigned char c : s) ascii = ascii && c < 0x80;
  std::string out(s);
  if (ascii) {
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  // The root locale applies no language's rules, so "I" lowers to "i" in any text.
  text.toLower(icu::Locale::getRoot());
  out.clear();
  text.toUTF8String(out);
  return out;
}

char32_t cp1252_high(uint8_t byte) {
  static constexpr char32_t kTable[32] = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  // Only bytes 0x80..0x9F index the table; every other byte gives 0.
  if (byte < 0x80 || byte > 0x9F) return 0;
  return kTable[byte - 0x80];
}

}  // namespace pagewright::unicode

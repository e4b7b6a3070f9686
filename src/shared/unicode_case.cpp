/*
 * Lower-cases text using full Unicode mappings. Pure ASCII input takes a byte-wise fast path.
 * Other input is decoded from UTF-8 to UTF-16, lowered by ICU with the root locale, then
 * re-encoded to UTF-8.
 */
#include "shared/unicode_case.h"

#include <unicode/ustring.h>

#include <vector>

#include "shared/core/utf8.h"

namespace ondrel {

std::string unicode_lower(std::string_view text) {
  // Any byte of 0x80 or above sends the text through ICU. Otherwise only A to Z change.
  bool ascii = true;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  std::vector<UChar> wide;
  wide.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = utf8::next(text, pos);
    if (cp > 0xFFFF) {
      // Code points above U+FFFF become a surrogate pair. U+1F600 gives 0xF600 after subtracting
      // 0x10000, which makes 0xD83D and 0xDE00.
      wide.push_back(static_cast<UChar>(0xD800 + ((cp - 0x10000) >> 10)));
      wide.push_back(static_cast<UChar>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      wide.push_back(static_cast<UChar>(cp));
    }
  }
  // Full mappings can grow the text (U+0130 becomes two characters).
  std::vector<UChar> lowered(wide.size() * 3 + 1);
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()), wide.data(),
                                static_cast<int32_t>(wide.size()), "", &status);
  // If ICU reports an error, the input is returned unchanged.
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (int32_t i = 0; i < length; ++i) {
    char32_t cp = lowered[i];
    // A high surrogate followed by another unit is recombined with it into one code point before
    // re-encoding.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < length) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (lowered[i + 1] - 0xDC00);
      ++i;
    }
    utf8::append(out, cp);
  }
  return out;
}

}  // namespace ondrel

#include <memory>

#include <unicode/ucnv.h>

#include "formats/csv/csv.h"
#include "shared/core/utf8.h"

namespace ondrel::formats::csv {

namespace {

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// Malformed input becomes U+FFFD through the converter's substitution. Converted in chunks so
// a large file never holds a UTF-16 copy of itself.
std::string decode_with(const char* charset, std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(charset, &status));
  if (U_FAILURE(status)) return utf8::repair(bytes);
  std::string out;
  out.reserve(bytes.size());
  constexpr std::size_t chunk = 16384;
  UChar units[chunk];
  char16_t high_surrogate = 0;  // a pair split across two chunks
  const char* source = bytes.data();
  const char* const source_end = bytes.data() + bytes.size();
  while (true) {
    UChar* target = units;
    status = U_ZERO_ERROR;
    ucnv_toUnicode(converter.get(), &target, units + chunk, &source, source_end, nullptr, true, &status);
    for (const UChar* unit = units; unit != target; ++unit) {
      const char16_t u = *unit;
      if (high_surrogate != 0) {
        const char16_t high = high_surrogate;
        high_surrogate = 0;
        if (u >= 0xDC00 && u <= 0xDFFF) {
          utf8::append(out, 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (u - 0xDC00));
          continue;
        }
        utf8::append(out, utf8::replacement);
      }
      if (u >= 0xD800 && u <= 0xDBFF) {
        high_surrogate = u;
      } else if (u >= 0xDC00 && u <= 0xDFFF) {
        utf8::append(out, utf8::replacement);
      } else {
        utf8::append(out, u);
      }
    }
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    if (U_FAILURE(status)) return utf8::repair(bytes);
    break;
  }
  if (high_surrogate != 0) utf8::append(out, utf8::replacement);
  return out;
}

}  // namespace

std::string decode_csv_text(ByteView data) {
  std::string_view bytes = as_chars(data);
  if (bytes.starts_with("\xFF\xFE")) return decode_with("UTF-16LE", bytes.substr(2));
  if (bytes.starts_with("\xFE\xFF")) return decode_with("UTF-16BE", bytes.substr(2));
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (utf8::is_valid(bytes)) return std::string(bytes);
  return decode_with("windows-1252", bytes);
}

}  // namespace ondrel::formats::csv

#include "formats/rtf/decode.h"

#include <cstdint>
#include <memory>

#include <unicode/ucnv.h>

#include "shared/core/utf8.h"

namespace ondrel::formats::rtf {

namespace {

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

}  // namespace

std::string decode_code_page(CodePage code_page, std::string_view bytes) {
  if (bytes.empty()) return {};
  const std::string name(code_page);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status)) return utf8::repair(bytes);
  std::string out;
  out.reserve(bytes.size());
  constexpr std::size_t chunk = 512;  // runs are short; longer ones loop
  UChar units[chunk];
  char16_t high_surrogate = 0;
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

std::string decode_with_bom_sniffing(CodePage code_page, std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.starts_with("\xEF\xBB\xBF")) return utf8::repair(bytes.substr(3));
  if (bytes.size() >= 2 && bytes.starts_with("\xFF\xFE")) return decode_code_page("UTF-16LE", bytes.substr(2));
  if (bytes.size() >= 2 && bytes.starts_with("\xFE\xFF")) return decode_code_page("UTF-16BE", bytes.substr(2));
  return decode_code_page(code_page, bytes);
}

CodePage code_page_from_ansicpg(std::int32_t value) {
  switch (value) {
    case 874: return "windows-874";
    case 932: return "Shift_JIS";
    case 936: return "GBK";
    case 949: return "EUC-KR";
    case 950: return "Big5";
    case 1250: return "windows-1250";
    case 1251: return "windows-1251";
    case 1252: return "windows-1252";
    case 1253: return "windows-1253";
    case 1254: return "windows-1254";
    case 1255: return "windows-1255";
    case 1256: return "windows-1256";
    case 1257: return "windows-1257";
    case 1258: return "windows-1258";
    default: return default_code_page;
  }
}

CodePage code_page_from_charset(std::int32_t charset, CodePage document_code_page) {
  switch (charset) {
    case 128: return "Shift_JIS";
    case 129: return "EUC-KR";
    case 134: return "GBK";
    case 136: return "Big5";
    case 161: return "windows-1253";
    case 162: return "windows-1254";
    case 163: return "windows-1258";
    case 177: return "windows-1255";
    case 178:
    case 179:
    case 180: return "windows-1256";
    case 186: return "windows-1257";
    case 204: return "windows-1251";
    case 222: return "windows-874";
    case 238: return "windows-1250";
    default: return document_code_page;
  }
}

}  // namespace ondrel::formats::rtf

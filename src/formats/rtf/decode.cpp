/*
 * Turns 8-bit RTF text into UTF-8. decode_with_bom_sniffing lets a leading byte-order mark select
 * UTF-8 or UTF-16 before falling back to the given code page. The two lookups turn \ansicpg
 * numbers and font \fcharset numbers into converter names for package::decode_with_encoding.
 */
#include "formats/rtf/decode.h"

#include <cstdint>
#include "package/xml_decode.h"
#include "shared/core/utf8.h"

namespace ondrel::formats::rtf {

std::string decode_code_page(CodePage code_page, std::string_view bytes) {
  // Empty input returns an empty string without reaching a converter.
  if (bytes.empty()) return {};
  return package::decode_with_encoding(code_page, bytes);
}

std::string decode_with_bom_sniffing(CodePage code_page, std::string_view bytes) {
  // After a UTF-8 mark the three mark bytes are dropped, and the rest is only repaired, not
  // converted.
  if (bytes.size() >= 3 && bytes.starts_with("\xEF\xBB\xBF")) return utf8::repair(bytes.substr(3));
  // Each mark check requires at least the mark's length, so a lone 0xFF byte falls through to the
  // code page.
  if (bytes.size() >= 2 && bytes.starts_with("\xFF\xFE")) return decode_code_page("UTF-16LE", bytes.substr(2));
  if (bytes.size() >= 2 && bytes.starts_with("\xFE\xFF")) return decode_code_page("UTF-16BE", bytes.substr(2));
  return decode_code_page(code_page, bytes);
}

CodePage code_page_from_ansicpg(std::int32_t value) { return package::encoding_of_windows_code_page(value); }

// Any charset not listed, such as the 0 and 2 used in the tests, keeps the document code page.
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

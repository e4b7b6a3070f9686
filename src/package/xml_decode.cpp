/*
 * Turns the raw bytes of an XML part into UTF-8 text before parsing. decode_xml_bytes checks for a
 * UTF-16 byte-order mark, then a UTF-8 one, then an encoding label in the first 200 bytes;
 * otherwise it treats the input as UTF-8 and repairs it if invalid. A label is mapped to a
 * canonical encoding name through the table. decode_with_encoding decodes UTF-8, UTF-16,
 * windows-1252, x-user-defined and replacement itself and passes every other name to an ICU
 * converter. Malformed sequences become replacement characters rather than errors, and the text is
 * copied only when it differs from the input.
 */
#include "package/xml_decode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include "shared/core/utf8.h"

namespace ondrel::package {

namespace {

// Lookups scan the whole table in order, ignoring ASCII case.
struct LabelEntry {
  std::string_view label;
  std::string_view encoding;
};

// The label table of the WHATWG Encoding Standard.
constexpr LabelEntry label_table[] = {
    {"unicode-1-1-utf-8", "UTF-8"}, {"unicode11utf8", "UTF-8"}, {"unicode20utf8", "UTF-8"},
    {"utf-8", "UTF-8"}, {"utf8", "UTF-8"}, {"x-unicode20utf8", "UTF-8"},
    {"866", "IBM866"}, {"cp866", "IBM866"}, {"csibm866", "IBM866"}, {"ibm866", "IBM866"},
    {"csisolatin2", "ISO-8859-2"}, {"iso-8859-2", "ISO-8859-2"}, {"iso-ir-101", "ISO-8859-2"},
    {"iso8859-2", "ISO-8859-2"}, {"iso88592", "ISO-8859-2"}, {"iso_8859-2", "ISO-8859-2"},
    {"iso_8859-2:1987", "ISO-8859-2"}, {"l2", "ISO-8859-2"}, {"latin2", "ISO-8859-2"},
    {"csisolatin3", "ISO-8859-3"}, {"iso-8859-3", "ISO-8859-3"}, {"iso-ir-109", "ISO-8859-3"},
    {"iso8859-3", "ISO-8859-3"}, {"iso88593", "ISO-8859-3"}, {"iso_8859-3", "ISO-8859-3"},
    {"iso_8859-3:1988", "ISO-8859-3"}, {"l3", "ISO-8859-3"}, {"latin3", "ISO-8859-3"},
    {"csisolatin4", "ISO-8859-4"}, {"iso-8859-4", "ISO-8859-4"}, {"iso-ir-110", "ISO-8859-4"},
    {"iso8859-4", "ISO-8859-4"}, {"iso88594", "ISO-8859-4"}, {"iso_8859-4", "ISO-8859-4"},
    {"iso_8859-4:1988", "ISO-8859-4"}, {"l4", "ISO-8859-4"}, {"latin4", "ISO-8859-4"},
    {"csisolatincyrillic", "ISO-8859-5"}, {"cyrillic", "ISO-8859-5"}, {"iso-8859-5", "ISO-8859-5"},
    {"iso-ir-144", "ISO-8859-5"}, {"iso8859-5", "ISO-8859-5"}, {"iso88595", "ISO-8859-5"},
    {"iso_8859-5", "ISO-8859-5"}, {"iso_8859-5:1988", "ISO-8859-5"},
    {"arabic", "ISO-8859-6"}, {"asmo-708", "ISO-8859-6"}, {"csiso88596e", "ISO-8859-6"},
    {"csiso88596i", "ISO-8859-6"}, {"csisolatinarabic", "ISO-8859-6"}, {"ecma-114", "ISO-8859-6"},
    {"iso-8859-6", "ISO-8859-6"}, {"iso-8859-6-e", "ISO-8859-6"}, {"iso-8859-6-i", "ISO-8859-6"},
    {"iso-ir-127", "ISO-8859-6"}, {"iso8859-6", "ISO-8859-6"}, {"iso88596", "ISO-8859-6"},
    {"iso_8859-6", "ISO-8859-6"}, {"iso_8859-6:1987", "ISO-8859-6"},
    {"csisolatingreek", "ISO-8859-7"}, {"ecma-118", "ISO-8859-7"}, {"elot_928", "ISO-8859-7"},
    {"greek", "ISO-8859-7"}, {"greek8", "ISO-8859-7"}, {"iso-8859-7", "ISO-8859-7"},
    {"iso-ir-126", "ISO-8859-7"}, {"iso8859-7", "ISO-8859-7"}, {"iso88597", "ISO-8859-7"},
    {"iso_8859-7", "ISO-8859-7"}, {"iso_8859-7:1987", "ISO-8859-7"}, {"sun_eu_greek", "ISO-8859-7"},
    {"csiso88598e", "ISO-8859-8"}, {"csisolatinhebrew", "ISO-8859-8"}, {"hebrew", "ISO-8859-8"},
    {"iso-8859-8", "ISO-8859-8"}, {"iso-8859-8-e", "ISO-8859-8"}, {"iso-ir-138", "ISO-8859-8"},
    {"iso8859-8", "ISO-8859-8"}, {"iso88598", "ISO-8859-8"}, {"iso_8859-8", "ISO-8859-8"},
    {"iso_8859-8:1988", "ISO-8859-8"}, {"visual", "ISO-8859-8"},
    {"csiso88598i", "ISO-8859-8-I"}, {"iso-8859-8-i", "ISO-8859-8-I"}, {"logical", "ISO-8859-8-I"},
    {"csisolatin6", "ISO-8859-10"}, {"iso-8859-10", "ISO-8859-10"}, {"iso-ir-157", "ISO-8859-10"},
    {"iso8859-10", "ISO-8859-10"}, {"iso885910", "ISO-8859-10"}, {"l6", "ISO-8859-10"},
    {"latin6", "ISO-8859-10"},
    {"iso-8859-13", "ISO-8859-13"}, {"iso8859-13", "ISO-8859-13"}, {"iso885913", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"}, {"iso8859-14", "ISO-8859-14"}, {"iso885914", "ISO-8859-14"},
    {"csisolatin9", "ISO-8859-15"}, {"iso-8859-15", "ISO-8859-15"}, {"iso8859-15", "ISO-8859-15"},
    {"iso885915", "ISO-8859-15"}, {"iso_8859-15", "ISO-8859-15"}, {"l9", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"cskoi8r", "KOI8-R"}, {"koi", "KOI8-R"}, {"koi8", "KOI8-R"}, {"koi8-r", "KOI8-R"}, {"koi8_r", "KOI8-R"},
    {"koi8-ru", "KOI8-U"}, {"koi8-u", "KOI8-U"},
    {"csmacintosh", "macintosh"}, {"mac", "macintosh"}, {"macintosh", "macintosh"},
    {"x-mac-roman", "macintosh"},
    {"dos-874", "windows-874"}, {"iso-8859-11", "windows-874"}, {"iso8859-11", "windows-874"},
    {"iso885911", "windows-874"}, {"tis-620", "windows-874"}, {"windows-874", "windows-874"},
    {"cp1250", "windows-1250"}, {"windows-1250", "windows-1250"}, {"x-cp1250", "windows-1250"},
    {"cp1251", "windows-1251"}, {"windows-1251", "windows-1251"}, {"x-cp1251", "windows-1251"},
    {"ansi_x3.4-1968", "windows-1252"}, {"ascii", "windows-1252"}, {"cp1252", "windows-1252"},
    {"cp819", "windows-1252"}, {"csisolatin1", "windows-1252"}, {"ibm819", "windows-1252"},
    {"iso-8859-1", "windows-1252"}, {"iso-ir-100", "windows-1252"}, {"iso8859-1", "windows-1252"},
    {"iso88591", "windows-1252"}, {"iso_8859-1", "windows-1252"}, {"iso_8859-1:1987", "windows-1252"},
    {"l1", "windows-1252"}, {"latin1", "windows-1252"}, {"us-ascii", "windows-1252"},
    {"windows-1252", "windows-1252"}, {"x-cp1252", "windows-1252"},
    {"cp1253", "windows-1253"}, {"windows-1253", "windows-1253"}, {"x-cp1253", "windows-1253"},
    {"cp1254", "windows-1254"}, {"csisolatin5", "windows-1254"}, {"iso-8859-9", "windows-1254"},
    {"iso-ir-148", "windows-1254"}, {"iso8859-9", "windows-1254"}, {"iso88599", "windows-1254"},
    {"iso_8859-9", "windows-1254"}, {"iso_8859-9:1989", "windows-1254"}, {"l5", "windows-1254"},
    {"latin5", "windows-1254"}, {"windows-1254", "windows-1254"}, {"x-cp1254", "windows-1254"},
    {"cp1255", "windows-1255"}, {"windows-1255", "windows-1255"}, {"x-cp1255", "windows-1255"},
    {"cp1256", "windows-1256"}, {"windows-1256", "windows-1256"}, {"x-cp1256", "windows-1256"},
    {"cp1257", "windows-1257"}, {"windows-1257", "windows-1257"}, {"x-cp1257", "windows-1257"},
    {"cp1258", "windows-1258"}, {"windows-1258", "windows-1258"}, {"x-cp1258", "windows-1258"},
    {"x-mac-cyrillic", "x-mac-cyrillic"}, {"x-mac-ukrainian", "x-mac-cyrillic"},
    {"chinese", "GBK"}, {"csgb2312", "GBK"}, {"csiso58gb231280", "GBK"}, {"gb2312", "GBK"},
    {"gb_2312", "GBK"}, {"gb_2312-80", "GBK"}, {"gbk", "GBK"}, {"iso-ir-58", "GBK"}, {"x-gbk", "GBK"},
    {"gb18030", "gb18030"},
    {"big5", "Big5"}, {"big5-hkscs", "Big5"}, {"cn-big5", "Big5"}, {"csbig5", "Big5"}, {"x-x-big5", "Big5"},
    {"cseucpkdfmtjapanese", "EUC-JP"}, {"euc-jp", "EUC-JP"}, {"x-euc-jp", "EUC-JP"},
    {"csiso2022jp", "ISO-2022-JP"}, {"iso-2022-jp", "ISO-2022-JP"},
    {"csshiftjis", "Shift_JIS"}, {"ms932", "Shift_JIS"}, {"ms_kanji", "Shift_JIS"},
    {"shift-jis", "Shift_JIS"}, {"shift_jis", "Shift_JIS"}, {"sjis", "Shift_JIS"},
    {"windows-31j", "Shift_JIS"}, {"x-sjis", "Shift_JIS"},
    {"cseuckr", "EUC-KR"}, {"csksc56011987", "EUC-KR"}, {"euc-kr", "EUC-KR"}, {"iso-ir-149", "EUC-KR"},
    {"korean", "EUC-KR"}, {"ks_c_5601-1987", "EUC-KR"}, {"ks_c_5601-1989", "EUC-KR"},
    {"ksc5601", "EUC-KR"}, {"ksc_5601", "EUC-KR"}, {"windows-949", "EUC-KR"},
    {"csiso2022kr", "replacement"}, {"hz-gb-2312", "replacement"}, {"iso-2022-cn", "replacement"},
    {"iso-2022-cn-ext", "replacement"}, {"iso-2022-kr", "replacement"}, {"replacement", "replacement"},
    {"unicodefffe", "UTF-16BE"}, {"utf-16be", "UTF-16BE"},
    {"csunicode", "UTF-16LE"}, {"iso-10646-ucs-2", "UTF-16LE"}, {"ucs-2", "UTF-16LE"},
    {"unicode", "UTF-16LE"}, {"unicodefeff", "UTF-16LE"}, {"utf-16", "UTF-16LE"}, {"utf-16le", "UTF-16LE"},
    {"x-user-defined", "x-user-defined"},
};

// ICU converter names for the WHATWG encodings that ICU decodes for us.
std::string_view icu_name(std::string_view encoding) {
  // Names not listed here go to ICU unchanged; if ICU cannot open one, decode_icu falls back to
  // UTF-8 repair.
  if (encoding == "Shift_JIS") return "windows-31j";
  if (encoding == "EUC-KR") return "windows-949";
  if (encoding == "GBK") return "gb18030";
  if (encoding == "Big5") return "Big5-HKSCS";
  if (encoding == "ISO-8859-8-I") return "ISO-8859-8";
  if (encoding == "macintosh") return "macos-0_2-10.2";
  if (encoding == "x-mac-cyrillic") return "macos-7_3-10.2";
  if (encoding == "IBM866") return "ibm-866";
  return encoding;
}

// Used for windows-1252 bytes 0x80 to 0x9F: the byte minus 0x80 is the index.
constexpr char16_t cp1252_high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Decodes unit by unit. A valid high/low pair becomes one code point, while a lone surrogate or an
// odd trailing byte becomes a replacement character, so the output is valid UTF-8 for any input.
std::string decode_utf16(std::string_view bytes, bool big_endian) {
  std::string out;
  out.reserve(bytes.size());
  // Reads the two bytes at i in the requested order: bytes 0x12 0x34 give 0x1234 big-endian and
  // 0x3412 little-endian.
  auto unit = [&](std::size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    return big_endian ? (char32_t(a) << 8 | b) : (char32_t(b) << 8 | a);
  };
  std::size_t i = 0;
  while (i + 1 < bytes.size()) {
    char32_t u = unit(i);
    i += 2;
    if (u >= 0xD800 && u <= 0xDBFF) {
      // A high surrogate at the very end, or one followed by a non-low unit, becomes one
      // replacement character. The unit that follows is then read again on its own.
      if (i + 1 < bytes.size()) {
        char32_t low = unit(i);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          i += 2;
          // Example: 0xD840 followed by 0xDC00 gives 0x10000 + (0x40 << 10) + 0 = 0x20000.
          utf8::append(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
          continue;
        }
      }
      utf8::append(out, utf8::replacement);
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      utf8::append(out, utf8::replacement);
    } else {
      utf8::append(out, u);
    }
  }
  if (i < bytes.size()) utf8::append(out, utf8::replacement);  // odd trailing byte
  return out;
}

// Installed as the to-Unicode callback. For unassigned, illegal or irregular input it writes one
// U+FFFD and clears the error, so conversion goes on.
void to_unicode_replace(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                        UConverterCallbackReason reason, UErrorCode* status) {
  // Reasons after UCNV_IRREGULAR, such as reset or close, need no output.
  if (reason > UCNV_IRREGULAR) return;
  *status = U_ZERO_ERROR;
  const UChar fffd = 0xFFFD;
  ucnv_cbToUWriteUChars(args, &fffd, 1, 0, status);
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

// Converts in chunks of 8192 UTF-16 units and re-encodes each unit as UTF-8 itself, so it must
// join surrogate pairs that a chunk boundary splits.
std::string decode_icu(std::string_view encoding, std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> conv(ucnv_open(std::string(icu_name(encoding)).c_str(), &status));
  // An unknown name or a converter that fails to open falls back to treating the bytes as UTF-8
  // with repairs.
  if (U_FAILURE(status) || !conv) return utf8::repair(bytes);
  ucnv_setToUCallBack(conv.get(), to_unicode_replace, nullptr, nullptr, nullptr, &status);
  std::string out;
  // This is only an estimate; the string grows if the output is larger.
  out.reserve(bytes.size() * 3 / 2);
  std::array<UChar, 8192> buffer;
  char16_t high_surrogate = 0;  // a pair split across two chunks
  const char* source = bytes.data();
  const char* source_end = source + bytes.size();
  while (true) {
    UChar* target = buffer.data();
    status = U_ZERO_ERROR;
    // flush is true on every call because all the input is passed at once. When the buffer fills,
    // the status is U_BUFFER_OVERFLOW_ERROR and source has advanced, so the loop calls again to
    // continue.
    ucnv_toUnicode(conv.get(), &target, buffer.data() + buffer.size(), &source, source_end, nullptr, true, &status);
    for (const UChar* unit = buffer.data(); unit != target; ++unit) {
      const char16_t u = *unit;
      // Pairs a high surrogate from the previous unit, which may be the last unit of the previous
      // chunk. If this unit is not a low surrogate, the high one becomes U+FFFD and this unit is
      // handled normally below.
      if (high_surrogate != 0) {
        const char16_t high = high_surrogate;
        high_surrogate = 0;
        if (u >= 0xDC00 && u <= 0xDFFF) {
          utf8::append(out, 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (u - 0xDC00));
          continue;
        }
        utf8::append(out, 0xFFFD);
      }
      if (u >= 0xD800 && u <= 0xDBFF) {
        high_surrogate = u;
      } else if (u >= 0xDC00 && u <= 0xDFFF) {
        utf8::append(out, 0xFFFD);
      } else {
        utf8::append(out, u);
      }
    }
    // Any other status, success or failure, ends conversion with what has been produced so far.
    if (status == U_BUFFER_OVERFLOW_ERROR) continue;
    break;
  }
  // A high surrogate left at the very end has no partner.
  if (high_surrogate != 0) utf8::append(out, 0xFFFD);
  return out;
}

// Only ASCII letters are folded, so bytes of multibyte characters compare exactly.
bool ascii_ieq(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

// The label of an encoding declaration within the first 200 bytes, if there is one.
std::optional<std::string_view> declared_label(std::string_view bytes) {
  std::string_view head = bytes.substr(0, 200);
  if (!utf8::is_valid(head)) return std::nullopt;
  // Takes the first "encoding" anywhere in the head, not only inside an XML declaration; for
  // example, encoding = 'latin1' yields latin1.
  std::size_t pos = head.find("encoding");
  if (pos == std::string_view::npos) return std::nullopt;
  pos += 8;
  auto skip_space = [&] {
    while (pos < head.size()) {
      std::size_t next = pos;
      // utf8::next moves next past one whole character, so multibyte white space is skipped as a
      // unit.
      if (!utf8::is_white_space(utf8::next(head, next))) break;
      pos = next;
    }
  };
  skip_space();
  if (pos >= head.size() || head[pos] != '=') return std::nullopt;
  ++pos;
  skip_space();
  if (pos >= head.size() || (head[pos] != '"' && head[pos] != '\'')) return std::nullopt;
  const char quote = head[pos++];
  // The label runs to the matching quote; if that quote falls beyond the 200-byte head, there is
  // no label.
  std::size_t close = head.find(quote, pos);
  if (close == std::string_view::npos) return std::nullopt;
  return head.substr(pos, close - pos);
}

}  // namespace

// Example: "  Latin1\n" is trimmed to "Latin1", matches "latin1" ignoring case, and gives
// windows-1252.
std::optional<std::string_view> encoding_for_label(std::string_view label) {
  // Surrounding ASCII white space is ignored, as the standard prescribes.
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; };
  while (!label.empty() && is_space(label.front())) label.remove_prefix(1);
  while (!label.empty() && is_space(label.back())) label.remove_suffix(1);
  for (const auto& entry : label_table) {
    if (ascii_ieq(entry.label, label)) return entry.encoding;
  }
  return std::nullopt;
}

std::string decode_with_encoding(std::string_view encoding, std::string_view bytes) {
  // UTF-8 is repaired rather than rejected, so invalid sequences become replacement characters.
  if (encoding == "UTF-8") return utf8::repair(bytes);
  if (encoding == "UTF-16LE") return decode_utf16(bytes, false);
  if (encoding == "UTF-16BE") return decode_utf16(bytes, true);
  // Any non-empty input decodes to this one fixed three-byte sequence, whatever its length; empty
  // input stays empty.
  if (encoding == "replacement") return bytes.empty() ? std::string() : std::string("\xEF\xBF\xBD");
  if (encoding == "windows-1252" || encoding == "x-user-defined") {
    std::string out;
    // Leaves room for some multibyte output; the string grows if more is needed.
    out.reserve(bytes.size() + bytes.size() / 4);
    for (unsigned char b : bytes) {
      if (b < 0x80) {
        out += static_cast<char>(b);
      } else if (encoding == "x-user-defined") {
        // Each high byte is shifted by a fixed offset: 0x80 becomes 0xF780 and 0xFF becomes
        // 0xF7FF.
        utf8::append(out, 0xF780 + b - 0x80);
      } else if (b < 0xA0) {
        // For windows-1252, bytes 0x80 to 0x9F go through the table, and bytes 0xA0 to 0xFF map to
        // the code point of the same value, so 0xE9 becomes U+00E9.
        utf8::append(out, cp1252_high[b - 0x80]);
      } else {
        utf8::append(out, b);
      }
    }
    return out;
  }
  return decode_icu(encoding, bytes);
}

DecodedXml decode_xml_bytes(std::string_view bytes) {
  DecodedXml result;
  auto set_converted = [&](std::string text) {
    result.converted = std::move(text);
    result.text = *result.converted;
  };
  // A UTF-16 byte-order mark wins over any declaration; the two mark bytes are dropped before
  // decoding.
  if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') {
    set_converted(decode_utf16(bytes.substr(2), true));
    return result;
  }
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
    set_converted(decode_utf16(bytes.substr(2), false));
    return result;
  }
  std::string_view body = bytes;
  // A UTF-8 mark is stripped and skips the label lookup, so a conflicting label is ignored.
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    body = bytes.substr(3);
  } else if (auto label = declared_label(bytes)) {
    // A label that is unknown or names UTF-8 falls through to UTF-8 handling. A known other
    // encoding converts all the bytes, the declaration included.
    if (auto encoding = encoding_for_label(*label); encoding && *encoding != "UTF-8") {
      set_converted(decode_with_encoding(*encoding, bytes));
      return result;
    }
  }
  // Valid UTF-8 is returned as a view into the input with no copy, which is why the caller must
  // keep the bytes alive.
  if (utf8::is_valid(body)) {
    result.text = body;
  } else {
    set_converted(utf8::repair(body));
  }
  return result;
}

// Maps code-page numbers to the canonical names that decode_with_encoding accepts; for example,
// 950 gives Big5, which decode_icu opens as Big5-HKSCS.
std::string_view encoding_of_windows_code_page(std::int64_t code_page) {
  switch (code_page) {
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
    default: return "windows-1252";
  }
}

}  // namespace ondrel::package

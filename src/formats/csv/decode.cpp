/*
 * Turns CSV bytes into UTF-8: a UTF-16 byte-order mark selects that decoding, a UTF-8 mark is
 * dropped, and text that is not valid UTF-8 is read as windows-1252.
 */
#include "formats/csv/csv.h"
#include "package/xml_decode.h"
#include "shared/core/utf8.h"

namespace ondrel::formats::csv {

std::string_view csv_text(ByteView data, std::string& decoded) {
  std::string_view bytes = as_chars(data);
  if (bytes.starts_with("\xFF\xFE")) return decoded = package::decode_with_encoding("UTF-16LE", bytes.substr(2));
  if (bytes.starts_with("\xFE\xFF")) return decoded = package::decode_with_encoding("UTF-16BE", bytes.substr(2));
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  // Valid UTF-8 comes back as a view of the input, without touching `decoded`.
  if (utf8::is_valid(bytes)) return bytes;
  return decoded = package::decode_with_encoding("windows-1252", bytes);
}

std::string decode_csv_text(ByteView data) {
  std::string decoded;
  return std::string(csv_text(data, decoded));
}

}  // namespace ondrel::formats::csv

#include "formats/csv/csv.h"
#include "package/xml_decode.h"
#include "shared/core/utf8.h"

namespace ondrel::formats::csv {

std::string decode_csv_text(ByteView data) {
  std::string_view bytes = as_chars(data);
  if (bytes.starts_with("\xFF\xFE")) return package::decode_with_encoding("UTF-16LE", bytes.substr(2));
  if (bytes.starts_with("\xFE\xFF")) return package::decode_with_encoding("UTF-16BE", bytes.substr(2));
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (utf8::is_valid(bytes)) return std::string(bytes);
  return package::decode_with_encoding("windows-1252", bytes);
}

}  // namespace ondrel::formats::csv

/*
 * Maps one-byte font codes to characters. FontEncoding::decode reads each byte through its
 * 256-entry table, base_encoding_by_name turns a PDF encoding name into a BaseEncoding, and
 * base_encoding_table copies the matching static table into an array that a FontEncoding can be
 * built from.
 */
#include "extractor/fonts/encoding.h"

#include "extractor/fonts/encoding_tables_data.h"
#include "unicode/chars.h"

namespace pagewright::fonts {

std::optional<std::string> FontEncoding::decode(std::string_view bytes) const {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes) {
    char32_t c = table_[b];
    // A zero entry is an undefined code and gives U+FFFD, so every input byte yields exactly one
    // character, and an empty input yields an empty string.
    unicode::append_utf8(out, c == 0 ? unicode::kReplacement : c);
  }
  return out;
}

std::optional<BaseEncoding> base_encoding_by_name(std::string_view name) {
  if (name == "StandardEncoding") return BaseEncoding::Standard;
  if (name == "WinAnsiEncoding") return BaseEncoding::WinAnsi;
  if (name == "MacRomanEncoding") return BaseEncoding::MacRoman;
  if (name == "MacExpertEncoding") return BaseEncoding::MacExpert;
  if (name == "PDFDocEncoding") return BaseEncoding::PdfDoc;
  return std::nullopt;
}

std::array<char32_t, 256> base_encoding_table(BaseEncoding which) {
  const char32_t* src = kStandardEncoding;
  switch (which) {
    case BaseEncoding::WinAnsi: src = kWinAnsiEncoding; break;
    case BaseEncoding::MacRoman: src = kMacRomanEncoding; break;
    case BaseEncoding::PdfDoc: src = kPdfDocEncoding; break;
    // The expert set names small capitals and old-style figures; without its own table
    // the standard encoding stands in, which reads the ASCII range correctly.
    case BaseEncoding::MacExpert:
    case BaseEncoding::Standard: src = kStandardEncoding; break;
  }
  std::array<char32_t, 256> t{};
  // The result is a copy, so changing it leaves the static table as it is.
  for (size_t i = 0; i < 256; ++i) t[i] = src[i];
  return t;
}

}  // namespace pagewright::fonts

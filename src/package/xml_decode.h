#pragma once
// Settles the character encoding of an XML part before it is tokenised: byte-order marks,
// then an encoding label near the start (looked up in the WHATWG label table), else UTF-8.
// The result is always valid UTF-8.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ondrel::package {

struct DecodedXml {
  std::optional<std::string> converted;  // set when the text differs from the input bytes
  std::string_view text;                 // points into `converted` or into the input
};

// The returned view may point into `bytes`; keep them alive together.
DecodedXml decode_xml_bytes(std::string_view bytes);

// The canonical encoding name a WHATWG label stands for ("latin1" -> "windows-1252"), or none.
std::optional<std::string_view> encoding_for_label(std::string_view label);

// Decodes bytes of a WHATWG encoding (canonical name) to UTF-8, malformed input as U+FFFD.
std::string decode_with_encoding(std::string_view encoding, std::string_view bytes);

// The encoding of a Windows code page number (874, 932, 936, 949, 950, 1250 to 1258);
// windows-1252 for any other.
std::string_view encoding_of_windows_code_page(std::int64_t code_page);

}  // namespace ondrel::package

#pragma once
// 8-bit RTF text to UTF-8 through the legacy code pages.

#include <string>
#include <string_view>

namespace ondrel::formats::rtf {

// ICU converter names; windows-1252 is the default of every RTF document.
using CodePage = std::string_view;
inline constexpr CodePage default_code_page = "windows-1252";

// Malformed input becomes U+FFFD.
std::string decode_code_page(CodePage code_page, std::string_view bytes);
// A leading UTF-8 or UTF-16 byte-order mark overrides the code page (and is removed).
std::string decode_with_bom_sniffing(CodePage code_page, std::string_view bytes);

CodePage code_page_from_ansicpg(std::int32_t value);
CodePage code_page_from_charset(std::int32_t charset, CodePage document_code_page);

}  // namespace ondrel::formats::rtf

/*
 * Decides whether bytes can be a PDF by looking for "%PDF-" within the first 1,024 bytes, and when
 * they can't, names what they look like. The guess tries text formats (HTML, then XML or JSON)
 * after skipping a UTF-8 byte-order mark and leading whitespace. It then tries image and archive
 * signatures at the raw start, and finally the share of printable bytes; the first check that
 * matches gives the message. Nothing is parsed.
 */
#include "loader/sniff.h"

#include <algorithm>

namespace pagewright::loader {

namespace {

bool is_ascii_ws(unsigned char c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }

bool starts_with_bom(std::string_view s) { return s.size() >= 3 && s.substr(0, 3) == "\xEF\xBB\xBF"; }

std::string_view skip_ws(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && is_ascii_ws(static_cast<unsigned char>(s[i]))) ++i;
  return s.substr(i);
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    // Only the input byte is lowered, so every prefix passed in must already be lowercase.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != prefix[i]) return false;
  }
  return true;
}

std::string reason_for(std::string_view bytes) {
  std::string_view t = bytes;
  // Text formats are tested past a byte-order mark and whitespace, but the binary signatures below
  // look at the untouched start of `bytes`.
  if (starts_with_bom(t)) t.remove_prefix(3);
  t = skip_ws(t);
  // HTML is tested before the '<' rule below, which would otherwise call "<html" XML.
  if (t.size() >= 14 && starts_with_nocase(t, "<!doctype html")) return "file appears to be HTML";
  if (t.size() >= 5 && (starts_with_nocase(t, "<html") || starts_with_nocase(t, "<head") || starts_with_nocase(t, "<body")))
    return "file appears to be HTML";
  // Input opening with "<%" is classed as neither XML nor JSON and falls through to the signature
  // and text checks.
  bool percent_tag = t.size() >= 2 && t[0] == '<' && t[1] == '%';
  if (!percent_tag) {
    if (!t.empty() && t[0] == '<') return "file appears to be XML";
    if (!t.empty() && (t[0] == '{' || t[0] == '[')) return "file appears to be JSON";
  }
  if (bytes.size() >= 4 && bytes.substr(0, 4) == "\x89PNG") return "file appears to be a PNG image";
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xFF\xD8\xFF") return "file appears to be a JPEG image";
  if (bytes.size() >= 4 && bytes.substr(0, 4) == std::string_view("PK\x03\x04", 4))
    return "file appears to be a ZIP archive (possibly an Office document)";
  size_t n = std::min<size_t>(bytes.size(), 512);
  size_t text = 0;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if ((c >= 0x21 && c <= 0x7E) || is_ascii_ws(c)) ++text;
  }
  // Text bytes are printable ASCII or whitespace among at most the first 512; a full window needs
  // 385 of them, since 3*512/4 is 384 and the test is strict.
  if (text > (3 * n) / 4) return "file appears to be plain text";
  return "file is not a PDF";
}

}  // namespace

std::optional<size_t> pdf_header_offset(std::string_view bytes) {
  size_t at = bytes.substr(0, 1024).find("%PDF-");
  // Only the first 1,024 bytes are searched, so "%PDF-" at offset 1019 (ending at byte 1023) is
  // found, while one at 1020 is not.
  if (at == std::string_view::npos || at + 5 > 1024) return std::nullopt;
  return at;
}

std::expected<void, PdfError> sniff_pdf_bytes(std::string_view bytes) {
  // Empty input is reported first and never reaches the guesses.
  if (bytes.empty()) return std::unexpected(PdfError::not_pdf("file is empty"));
  // Readers accept a header anywhere in the first 1,024 bytes: mail gateways and download
  // scripts put banners in front of real files.
  if (pdf_header_offset(bytes)) return {};
  return std::unexpected(PdfError::not_pdf(reason_for(bytes)));
}

}  // namespace pagewright::loader

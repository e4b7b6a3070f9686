/*
 * Guesses a media type from at most the first kSniffBytes of content. Leading whitespace is
 * skipped before looking for an HTML opening tag or an XML declaration. Otherwise the untrimmed
 * bytes are compared with a table of fixed signatures. Anything that matches none is called binary
 * if any byte is a control byte never found in text, and UTF-8 plain text if not. The checks run
 * in that order and the first hit wins, so an HTML tag is found before any signature is tried.
 */
#include "httpd/content_sniff.h"

#include <array>

namespace quillary::httpd {
namespace {

constexpr std::string_view kHtml = "text/html; charset=utf-8";

// Tags that open an HTML document, matched without regard to case and followed by a space or ">".
constexpr std::array<std::string_view, 17> kHtmlTags = {"<!DOCTYPE HTML", "<HTML", "<HEAD",   "<SCRIPT", "<IFRAME", "<H1",
                                                        "<DIV",           "<FONT", "<TABLE",  "<A",      "<STYLE",  "<TITLE",
                                                        "<B",             "<BODY", "<BR",     "<P",      "<!--"};

// One fixed prefix and the type it names. matches() reads the mask at every index of bytes, so a
// mask that is not empty must be at least as long as bytes.
struct Signature {
  std::string_view bytes;
  std::string_view mask;  // empty: every byte must match; else 0xFF where it must, 0x00 where any byte will do
  std::string_view type;
};

using namespace std::string_view_literals;

// Scanned from the top by sniff_content_type, and the first match wins. Where a mask byte is zero,
// the entry's own byte there is zero too, because matches() compares head & mask against it. For
// example, any four head bytes under four zero mask bytes give 0 and pass.
const Signature kSignatures[] = {
    {"%PDF-"sv, {}, "application/pdf"},
    {"%!PS-Adobe-"sv, {}, "application/postscript"},
    {"\xFE\xFF"sv, {}, "text/plain; charset=utf-16be"},
    {"\xFF\xFE"sv, {}, "text/plain; charset=utf-16le"},
    {"\xEF\xBB\xBF"sv, {}, "text/plain; charset=utf-8"},
    {"\x00\x00\x01\x00"sv, {}, "image/x-icon"},
    {"\x00\x00\x02\x00"sv, {}, "image/x-icon"},
    {"BM"sv, {}, "image/bmp"},
    {"GIF87a"sv, {}, "image/gif"},
    {"GIF89a"sv, {}, "image/gif"},
    {"RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/webp"},
    {"\x89PNG\x0D\x0A\x1A\x0A"sv, {}, "image/png"},
    {"\xFF\xD8\xFF"sv, {}, "image/jpeg"},
    {"RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/wave"},
    {"ID3"sv, {}, "audio/mpeg"},
    {"OggS\x00"sv, {}, "application/ogg"},
    {"\x1A\x45\xDF\xA3"sv, {}, "video/webm"},
    {"\x00\x00\x00\x00"
     "ftyp"sv,
     "\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "video/mp4"},
    {"wOFF"sv, {}, "font/woff"},
    {"wOF2"sv, {}, "font/woff2"},
    {"\x1F\x8B\x08"sv, {}, "application/x-gzip"},
    {"PK\x03\x04"sv, {}, "application/zip"},
    {"Rar!\x1A\x07\x00"sv, {}, "application/x-rar-compressed"},
    {"\x00"
     "asm"sv,
     {}, "application/wasm"},
};

// A head shorter than the signature never matches, even when its bytes agree. A 3-byte head cannot
// match a 4-byte signature.
bool matches(std::string_view head, const Signature& sig) {
  if (head.size() < sig.bytes.size()) return false;
  for (std::size_t i = 0; i < sig.bytes.size(); ++i) {
    unsigned char mask = sig.mask.empty() ? 0xFF : static_cast<unsigned char>(sig.mask[i]);
    if ((static_cast<unsigned char>(head[i]) & mask) != static_cast<unsigned char>(sig.bytes[i])) return false;
  }
  return true;
}

// Only ASCII a to z in text is folded to upper case, so every entry of kHtmlTags has to be written
// in upper case. Text must be strictly longer than the tag to hold the byte after it: "<P" alone
// is no match, but "<p>" is.
bool starts_with_tag(std::string_view text, std::string_view tag) {
  if (text.size() <= tag.size()) return false;
  for (std::size_t i = 0; i < tag.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != tag[i]) return false;
  }
  char after = text[tag.size()];
  return after == ' ' || after == '>';
}

// Control bytes that never occur in text; tab, line feeds, form feed and escape do.
bool binary_byte(unsigned char c) {
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

}  // namespace

std::string sniff_content_type(std::string_view head) {
  // A head shorter than kSniffBytes is taken as it is.
  head = head.substr(0, kSniffBytes);
  // The whitespace is skipped only for the markup checks. The signatures are matched against head
  // from its very first byte.
  std::string_view text = head;
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
                           text.front() == '\r' || text.front() == '\f')) {
    text.remove_prefix(1);
  }
  for (auto tag : kHtmlTags) {
    if (starts_with_tag(text, tag)) return std::string(kHtml);
  }
  // Unlike the HTML tags, this prefix is case-sensitive and needs no space or ">" after it.
  if (text.starts_with("<?xml")) return "text/xml; charset=utf-8";
  for (const auto& sig : kSignatures) {
    if (matches(head, sig)) return std::string(sig.type);
  }
  // Reached only when nothing above matched. An empty head has no byte to check and ends as plain
  // text.
  for (char c : head) {
    if (binary_byte(static_cast<unsigned char>(c))) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

}  // namespace quillary::httpd

/*
 * Replaces XHTML named character references in raw chapter text before XML parsing. xhtml_entity
 * looks names up in a generated table by binary search. resolve_xhtml_entities scans the text
 * once, skipping comments and CDATA. Only references followed by ';' whose names are in the table
 * are rewritten; everything else, including numeric references, is copied through unchanged. The
 * text is first checked for being UTF-8, since the replacements are written in UTF-8.
 */
#include "formats/epub/entities.h"

#include <algorithm>
#include <iterator>

#include "shared/core/utf8.h"

namespace ondrel::formats::epub {

namespace {

struct NamedReference {
  std::string_view name;
  char32_t code_point;
};

// xhtml_entity searches this with lower_bound, so the entries must be sorted by name in byte
// order.
constexpr NamedReference named_references[] = {
#include "formats/epub/html_entities.inc"
};

bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Only UTF-8 chapters are rewritten: without a BOM or NUL bytes of UTF-16, and with no
// encoding declared or UTF-8 declared.
bool is_utf8_text(std::string_view text) {
  // A UTF-16 byte-order mark, or a NUL among the first two bytes, marks UTF-16 text.
  if (text.starts_with("\xFE\xFF") || text.starts_with("\xFF\xFE")) return false;
  if (text.size() >= 2 && (text[0] == '\0' || text[1] == '\0')) return false;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (!text.starts_with("<?xml")) return true;
  const auto end = text.find("?>");
  // Only the declaration up to "?>" is lowercased, or its first 256 bytes when unclosed.
  // encoding='UTF-8' gives "utf-8" and passes, while encoding="ISO-8859-1" fails.
  const std::string declaration = ascii_lower(text.substr(0, end == std::string_view::npos ? 256 : end));
  const auto at = declaration.find("encoding");
  if (at == std::string::npos) return true;
  const auto quote = declaration.find_first_of("'\"", at);
  if (quote == std::string::npos) return true;
  // The value must end with the same quote character that opened it.
  const auto close = declaration.find(declaration[quote], quote + 1);
  const std::string value = declaration.substr(quote + 1, close == std::string::npos ? std::string::npos : close - quote - 1);
  return value == "utf-8" || value == "utf8";
}

}  // namespace

std::optional<char32_t> xhtml_entity(std::string_view name) {
  const auto* begin = std::begin(named_references);
  const auto* end = std::end(named_references);
  const auto* found =
      std::lower_bound(begin, end, name, [](const NamedReference& r, std::string_view n) { return r.name < n; });
  if (found == end || found->name != name) return std::nullopt;
  return found->code_point;
}

std::optional<std::string> resolve_xhtml_entities(std::string_view text) {
  // Returns early when the text has no '&' at all, avoiding any copy.
  if (text.find('&') == std::string_view::npos || !is_utf8_text(text)) return std::nullopt;
  std::string out;
  bool replaced = false;
  std::size_t copied = 0;  // text before this offset is already in `out`
  std::size_t pos = 0;
  auto skip_past = [&](std::string_view close) {
    const auto at = text.find(close, pos);
    pos = at == std::string_view::npos ? text.size() : at + close.size();
  };
  while (pos < text.size()) {
    while (pos < text.size() && text[pos] != '&' && text[pos] != '<') ++pos;
    if (pos >= text.size()) break;
    // Comments and CDATA sections are skipped whole; an unterminated one runs to the end of the
    // text. Any other '<' is stepped over, so references inside tags and attribute values are
    // replaced too.
    if (text[pos] == '<') {
      const std::string_view rest = text.substr(pos);
      if (rest.starts_with("<!--")) {
        pos += 4;
        skip_past("-->");
      } else if (rest.starts_with("<![CDATA[")) {
        pos += 9;
        skip_past("]]>");
      } else {
        ++pos;
      }
      continue;
    }
    std::size_t name_end = pos + 1;
    while (name_end < text.size() && name_end - pos <= 9 && ascii_alnum(text[name_end])) ++name_end;
    if (name_end >= text.size() || text[name_end] != ';') {
      ++pos;
      continue;
    }
    const auto code_point = xhtml_entity(text.substr(pos + 1, name_end - pos - 1));
    if (!code_point) {
      // Unknown names are left in place. The scan resumes after the ';'.
      pos = name_end + 1;
      continue;
    }
    if (!replaced) out.reserve(text.size());
    // Copies the untouched text since the last replacement, then the character. "a&eacute;b"
    // becomes "a", the two UTF-8 bytes of é, then "b" once the tail is appended.
    out.append(text.substr(copied, pos - copied));
    utf8::append(out, *code_point);
    replaced = true;
    pos = name_end + 1;
    copied = pos;
  }
  // Returns none when nothing was replaced, so the caller keeps parsing its original text.
  if (!replaced) return std::nullopt;
  out.append(text.substr(copied));
  return out;
}

}  // namespace ondrel::formats::epub

/*
 * Normalizes document text for the readers. clean_text copies printable ASCII directly and decodes
 * everything else with utf8::next, mapping line breaks, dropping controls and invisible
 * characters, and replacing ill-formed bytes. collapse_whitespace folds white-space runs the same
 * way. The remaining helpers strip digit separators and compare or lower-case ASCII letters only.
 */
#include "shared/core/text.h"

#include "shared/core/utf8.h"

namespace ondrel {

std::string clean_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    // Printable ASCII needs no decoding, so this path skips utf8::next for the common case.
    if (byte >= 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    const char32_t cp = utf8::next(text, pos);
    switch (cp) {
      case 0x09: out += '\t'; break;
      case 0x0A: out += ' '; break;
      case 0x0D:
        out += ' ';
        // CR LF counts as one break because the LF right after a CR is consumed here, so
        // "one\r\ntwo" gives one space while "\r\r" gives two.
        if (pos < text.size() && text[pos] == '\n') ++pos;
        break;
      case 0xA0: out += ' '; break;
      case 0xAD:
      case 0x200B:
      case 0xFEFF: break;
      default:
        // Remaining C0 controls, DEL and the C1 range 0x80 to 0x9F are dropped.
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) break;
        // next returns the replacement code point for ill-formed bytes too. Comparing the consumed
        // bytes with the encoded replacement copies a genuine U+FFFD as is and emits one encoded
        // replacement per broken subpart.
        if (cp == utf8::replacement && text.substr(start, pos - start) != "\xEF\xBF\xBD") {
          out += "\xEF\xBF\xBD";
        } else {
          out.append(text.substr(start, pos - start));
        }
    }
  }
  return out;
}

std::string collapse_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  // Only the first white-space code point of a run emits a space, and any other code point resets
  // the run.
  bool in_run = false;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t cp = utf8::next(text, pos);
    if (utf8::is_white_space(cp)) {
      if (!in_run) out += ' ';
      in_run = true;
      continue;
    }
    in_run = false;
    if (cp == utf8::replacement && text.substr(start, pos - start) != "\xEF\xBF\xBD") {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

std::string strip_digit_separators(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == ',' || c == '_') continue;
    // The no-break space is matched on its raw bytes, so other multi-byte sequences pass through
    // byte by byte.
    if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
      ++i;
      continue;
    }
    out += c;
  }
  return out;
}

namespace {
// Only A to Z change, so bytes of multi-byte sequences, all at or above 0x80, are left untouched.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
}  // namespace

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

}  // namespace ondrel

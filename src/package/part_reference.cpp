/*
 * Resolves references inside a package against the part that holds them, giving a slash-joined
 * part name without a leading slash plus an optional fragment. The fragment is cut off and decoded
 * first and any query is dropped. Unless the reference is absolute, the base part's folder seeds a
 * stack of segments. Literal "." and ".." are applied before decoding, and each decoded segment is
 * checked for separators and traversal. percent_decode is shared with other readers, and quoted
 * only formats the error texts.
 */
#include "package/part_reference.h"

#include <vector>

#include <fmt/format.h>

#include "shared/core/utf8.h"

namespace ondrel::package {

namespace {

// -1 marks a non-hex digit, so the caller leaves that "%" as it is.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two digits must follow: "%2F" with i at 0 and size 3 passes (2 < 3) and becomes '/', while a
    // trailing "%2" or "%zz" stays literal.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    bytes += text[i];
  }
  // The text is repaired once after all escapes are decoded, so a character split over several
  // escapes, such as "%C3%A9", joins into one.
  return utf8::is_valid(bytes) ? bytes : utf8::repair(bytes);
}

std::expected<PartReference, std::string> resolve_part_reference(std::string_view base_part,
                                                                 std::string_view reference) {
  PartReference result;
  // '#' is found before '?', so a '?' inside the fragment stays in it; a bare trailing "#" gives
  // an empty fragment, not none.
  if (const auto hash = reference.find('#'); hash != std::string_view::npos) {
    result.fragment = percent_decode(reference.substr(hash + 1));
    reference = reference.substr(0, hash);
  }
  if (const auto query = reference.find('?'); query != std::string_view::npos) {
    reference = reference.substr(0, query);
  }
  // A reference that is only a fragment or query, like "#top", names the base part itself, as
  // passed.
  if (reference.empty()) {
    result.path = std::string(base_part);
    return result;
  }
  std::vector<std::string> segments;
  // Empty segments from leading or doubled slashes are dropped. For base "word/document.xml" and
  // reference "../media/a.png", the stack starts as [word], ".." pops it, and the result is
  // "media/a.png".
  if (!reference.starts_with('/')) {
    const auto slash = base_part.rfind('/');
    if (slash != std::string_view::npos) {
      std::string_view folder = base_part.substr(0, slash);
      while (!folder.empty()) {
        const auto next = folder.find('/');
        std::string_view segment = folder.substr(0, next);
        if (!segment.empty()) segments.emplace_back(segment);
        if (next == std::string_view::npos) break;
        folder.remove_prefix(next + 1);
      }
    }
  }
  std::string_view rest = reference;
  while (true) {
    const auto next = rest.find('/');
    std::string_view segment = rest.substr(0, next);
    if (segment.empty() || segment == ".") {
      // skipped
    } else if (segment == "..") {
      // ".." at the top is dropped rather than refused, so no reference can climb above the
      // package root.
      if (!segments.empty()) segments.pop_back();
    } else {
      std::string decoded = percent_decode(segment);
      // This check runs after decoding: "a%2Fb.xml" would otherwise become one segment that holds
      // a '/', which names a different folder.
      if (decoded.find('/') != std::string::npos || decoded.find('\\') != std::string::npos) {
        return std::unexpected("percent-encoded separator in package reference segment " + quoted(segment));
      }
      if (decoded == "." || decoded == "..") {
        return std::unexpected("percent-encoded traversal in package reference segment " + quoted(segment));
      }
      segments.push_back(std::move(decoded));
    }
    if (next == std::string_view::npos) break;
    rest.remove_prefix(next + 1);
  }
  // When no segment is left, as with "/", the path is empty.
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i) result.path += '/';
    result.path += segments[i];
  }
  return result;
}

}  // namespace ondrel::package

/*
 * Picks the mc:AlternateContent branch to walk: mc:Choice children are tried in document order and
 * the first whose Requires tokens are all understood wins; only when none does is the first
 * mc:Fallback taken, wherever it stands among the children. Elements outside the
 * markup-compatibility namespace are never chosen.
 */
#include "package/markup_compat.h"

#include <algorithm>

#include "package/xml_query.h"
#include "shared/core/utf8.h"

namespace ondrel::package {

namespace {

bool is_mc(const XmlElement& element, std::string_view name) {
  return element.name == name && element.ns && *element.ns == markup_compatibility_ns;
}

// Every white-space separated token is an understood namespace URI.
bool requirements_met(std::string_view requires_, std::span<const std::string_view> understood) {
  // Splits on Unicode white space, decoding one code point at a time, so runs of spaces are
  // skipped; an empty or all-blank value has no tokens and passes. Each token must equal an
  // understood string exactly.
  std::size_t pos = 0;
  while (pos < requires_.size()) {
    std::size_t next = pos;
    if (utf8::is_white_space(utf8::next(requires_, next))) {
      pos = next;
      continue;
    }
    std::size_t start = pos;
    while (pos < requires_.size()) {
      next = pos;
      if (utf8::is_white_space(utf8::next(requires_, next))) break;
      pos = next;
    }
    std::string_view token = requires_.substr(start, pos - start);
    if (std::find(understood.begin(), understood.end(), token) == understood.end()) return false;
  }
  return true;
}

}  // namespace

const XmlElement* resolve_markup_compatibility(const XmlElement& alternate_content,
                                               std::span<const std::string_view> understood) {
  for (const auto& node : alternate_content.children) {
    const XmlElement* element = node.element();
    if (!element || !is_mc(*element, "Choice")) continue;
    auto requires_ = attr(*element, markup_compatibility_ns, "Requires");
    // A Choice with no Requires attribute is taken at once.
    if (!requires_ || requirements_met(*requires_, understood)) return element;
  }
  for (const auto& node : alternate_content.children) {
    const XmlElement* element = node.element();
    if (element && is_mc(*element, "Fallback")) return element;
  }
  return nullptr;
}

}  // namespace ondrel::package

/*
 * Classifies link text into anchor, external or relative targets. The scheme check requires a
 * letter first, and then only letters, digits, '+', '-' or '.' before the first colon.
 */
#include "shared/uri.h"

namespace ondrel {

namespace {
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

bool has_uri_scheme(std::string_view text) {
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  if (!ascii_letter(text[0])) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    char c = text[i];
    if (!ascii_letter(c) && !ascii_digit(c) && c != '+' && c != '-' && c != '.') return false;
  }
  // A one-letter scheme followed by '/' or '\' is a drive path. "C:/x" is rejected, while "a:b"
  // and a bare "x:" are accepted.
  if (text.size() >= 3 && colon == 1) return text[2] != '/' && text[2] != '\\';
  return true;
}

model::LinkTarget classify_link_target(std::string text) {
  // "#x" gives the anchor "x", and a lone "#" gives an empty anchor.
  if (!text.empty() && text.front() == '#') return {model::LinkTarget::Kind::anchor, text.substr(1)};
  if (has_uri_scheme(text)) return {model::LinkTarget::Kind::external, std::move(text)};
  return {model::LinkTarget::Kind::relative, std::move(text)};
}

model::LinkTarget make_link_target(bool classify, std::string_view text) {
  if (classify) return classify_link_target(std::string(text));
  // Without classification, every text is relative and verbatim, even "#x" or "http:…".
  return {model::LinkTarget::Kind::relative, std::string(text)};
}

}  // namespace ondrel

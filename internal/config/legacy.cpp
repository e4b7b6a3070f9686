/*
 * Finds settings URLs whose host is one of the old domains, or a subdomain of one, and resets each
 * such setting to its current default. url_host parses only as much of a URL as it needs to get a
 * lower-cased host without its port. hostIsLegacy compares that host with kLegacyDomains.
 * normalizeLegacyEndpoints applies the check to six URL settings.
 */
#include "config/legacy.h"

#include <optional>
#include <string>

#include "config/defaults.h"

namespace quillary::config {
namespace {

bool is_scheme_char(char c, bool first) {
  bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return alpha;
  return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The host of an absolute or scheme-relative URL, lower-cased and without port; nullopt when the
// value does not parse or names no host.
std::optional<std::string> url_host(std::string_view value) {
  for (char c : value) {
    // Any control character makes the whole value unparseable, so it is never treated as legacy.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  }
  std::string_view rest = value;
  size_t colon = rest.find(':');
  // The text before the first colon is stripped as a scheme only if every character in it is a
  // valid scheme character. For "host:8080/x" the "host" part is stripped, and the rest "8080/x"
  // lacks "//", so the result is nullopt.
  if (colon != std::string_view::npos && colon > 0) {
    bool scheme = true;
    for (size_t i = 0; i < colon; ++i) scheme = scheme && is_scheme_char(rest[i], i == 0);
    if (scheme) rest.remove_prefix(colon + 1);
  }
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host = authority;
  std::string_view port;
  // A bracketed IPv6 literal; after ']' only nothing or ":port" is accepted.
  if (authority.starts_with('[')) {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else if (size_t c = authority.rfind(':'); c != std::string_view::npos) {
    host = authority.substr(0, c);
    port = authority.substr(c + 1);
  }
  for (char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  for (char c : host) {
    if (c == ' ' || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' || c == '{' || c == '|' ||
        c == '}')
      return std::nullopt;
  }
  std::string lower(host);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The whole value is replaced, so any path or query of the old URL is lost.
void replace_if_legacy(std::string& value, std::string_view current) {
  if (hostIsLegacy(value)) value = std::string(current);
}

}  // namespace

bool hostIsLegacy(std::string_view value) {
  auto host = url_host(value);
  if (!host || host->empty()) return false;
  for (std::string_view domain : kLegacyDomains) {
    if (*host == domain) return true;
    // A suffix match counts only when a dot comes before it, so "sub.D" matches the domain D but a
    // host such as "xD" does not.
    if (host->size() > domain.size() && host->ends_with(domain) &&
        (*host)[host->size() - domain.size() - 1] == '.')
      return true;
  }
  return false;
}

// Only these six settings are checked; channel, embedding, rerank and MCP URLs are left as
// written.
void normalizeLegacyEndpoints(Config& cfg) {
  replace_if_legacy(cfg.server.website, kDefaultWebsite);
  replace_if_legacy(cfg.update.app_manifest, kDefaultAppManifest);
  replace_if_legacy(cfg.update.rag_manifest, kDefaultRagManifest);
  replace_if_legacy(cfg.update.web_manifest, kDefaultWebManifest);
  replace_if_legacy(cfg.update.tuning_manifest, kDefaultTuningManifest);
  replace_if_legacy(cfg.account.server_url, kDefaultAccountServerURL);
}

}  // namespace quillary::config

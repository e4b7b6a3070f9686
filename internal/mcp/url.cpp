/*
 * Parses and rebuilds URLs and handles form-encoded query strings. parse_url splits off the
 * fragment, then the scheme, the query and the authority, and keeps the rest as the path;
 * to_string joins the same fields back. parse_query and encode_query convert between a raw query
 * and an ordered list of name and value pairs, decoding with unescape and encoding with
 * query_escape.
 */
#include "mcp/url.h"

#include <algorithm>
#include <cctype>

#include "runtime/format.h"

namespace quillary::mcp {
namespace {

// Decodes percent escapes, and plus signs too when asked. A % without two hex digits after it
// makes the whole text invalid; for example, "a%2Fb+c" with plus_is_space gives "a/b c".
std::optional<std::string> unescape(std::string_view s, bool plus_is_space) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size()) return std::nullopt;
      int hi = runtime::hex_digit_value(s[i + 1]);
      int lo = runtime::hex_digit_value(s[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

bool valid_port(std::string_view port) {
  // An empty port passes, because all_of is true for an empty range.
  return std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

std::string URL::hostname() const {
  // Bracketed IPv6 hosts lose their brackets, so "[::1]" gives "::1".
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

std::string URL::to_string() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (has_authority) {
    out += "//";
    if (userinfo) out += *userinfo + "@";
    out += host;
    if (!port.empty()) out += ":" + port;
  }
  out += path;
  if (!raw_query.empty() || force_query) out += "?" + raw_query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::optional<URL> parse_url(std::string_view text) {
  for (unsigned char c : text) {
    // A control character or DEL anywhere makes the text invalid.
    if (c < 0x20 || c == 0x7f) return std::nullopt;
  }
  URL u;
  std::string_view rest = text;
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    u.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  // Scheme: a letter, then letters, digits, "+", "-" or ".", ended by ":".
  for (size_t i = 0; i < rest.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(rest[i]);
    if (std::isalpha(c)) continue;
    if (std::isdigit(c) || c == '+' || c == '-' || c == '.') {
      // A leading digit, +, - or . means there is no scheme, and parsing carries on at the query
      // step.
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return std::nullopt;  // missing protocol scheme
      u.scheme = std::string(rest.substr(0, i));
      std::transform(u.scheme.begin(), u.scheme.end(), u.scheme.begin(),
                     [](unsigned char ch) { return std::tolower(ch); });
      rest = rest.substr(i + 1);
    }
    // The first character outside the scheme set ends the search, so a colon later in a path, as
    // in "a/b:c", is not taken as a scheme.
    break;
  }
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    u.raw_query = std::string(rest.substr(q + 1));
    u.force_query = u.raw_query.empty();
    rest = rest.substr(0, q);
  }
  if (rest.starts_with("//")) {
    u.has_authority = true;
    rest.remove_prefix(2);
    size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    // The last @ separates the userinfo, so an @ inside the user part stays in userinfo.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      u.userinfo = std::string(authority.substr(0, at));
      authority = authority.substr(at + 1);
    }
    std::string_view hostport = authority;
    if (hostport.starts_with("[")) {
      auto close = hostport.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      u.host = std::string(hostport.substr(0, close + 1));
      std::string_view after = hostport.substr(close + 1);
      if (!after.empty()) {
        if (after.front() != ':') return std::nullopt;
        u.port = std::string(after.substr(1));
      }
    } else {
      if (auto colon = hostport.rfind(':'); colon != std::string_view::npos) {
        u.host = std::string(hostport.substr(0, colon));
        u.port = std::string(hostport.substr(colon + 1));
      } else {
        u.host = std::string(hostport);
      }
      // The host is only checked for well-formed escapes; it is stored still escaped.
      if (!unescape(u.host, false)) return std::nullopt;
    }
    if (!valid_port(u.port)) return std::nullopt;
  }
  u.path = std::string(rest);
  return u;
}

QueryParams parse_query(std::string_view raw) {
  QueryParams out;
  while (!raw.empty()) {
    size_t amp = raw.find('&');
    std::string_view pair = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    // Empty pairs from doubled or trailing & are skipped, and a pair with a bad escape is dropped
    // on its own. For example, "a=1&&b" gives (a, 1) and (b, empty).
    if (pair.empty()) continue;
    std::string_view name = pair;
    std::string_view value;
    if (auto eq = pair.find('='); eq != std::string_view::npos) {
      name = pair.substr(0, eq);
      value = pair.substr(eq + 1);
    }
    auto n = unescape(name, true);
    auto v = unescape(value, true);
    if (!n || !v) continue;
    out.emplace_back(std::move(*n), std::move(*v));
  }
  return out;
}

std::string query_escape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // Unreserved characters pass through, a space becomes + and every other byte becomes %XX in
    // upper-case hex. For example, "a b/c" gives "a+b%2Fc".
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string encode_query(const QueryParams& params) {
  QueryParams sorted = params;
  // stable_sort orders the pairs by name while keeping repeated names in their given order.
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [name, value] : sorted) {
    if (!out.empty()) out += '&';
    out += query_escape(name) + "=" + query_escape(value);
  }
  return out;
}

}  // namespace quillary::mcp

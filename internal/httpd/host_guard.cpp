#include "httpd/host_guard.h"

#include <arpa/inet.h>

#include <cctype>
#include <optional>

#include "httpd/json_writer.h"

namespace quillary::httpd {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Four decimal octets, 0 to 255, without leading zeros: the one spelling of an IPv4 address
// that every resolver reads alike (no octal, hex, short or single-number forms).
bool is_dotted_quad(std::string_view host, bool loopback_only) {
  int octets[4];
  int count = 0;
  std::size_t i = 0;
  while (true) {
    std::size_t start = i;
    int value = 0;
    while (i < host.size() && is_digit(host[i]) && i - start < 3) value = value * 10 + (host[i++] - '0');
    std::size_t len = i - start;
    if (len == 0 || (len > 1 && host[start] == '0') || value > 255) return false;
    octets[count++] = value;
    if (i == host.size()) break;
    if (host[i] != '.' || count == 4) return false;
    ++i;
  }
  return count == 4 && (!loopback_only || octets[0] == 127);
}

// "[...]" around an IPv6 address in lower case, without a zone.
bool is_ipv6_literal(std::string_view host) {
  if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
  std::string inner(host.substr(1, host.size() - 2));
  for (char c : inner) {
    bool hex = is_digit(c) || (c >= 'a' && c <= 'f');
    if (!hex && c != ':' && c != '.') return false;
  }
  in6_addr addr{};
  return ::inet_pton(AF_INET6, inner.c_str(), &addr) == 1;
}

// The listening host as a Host header spells it: lower case, an IPv6 address in brackets.
std::string authority_form(std::string_view listen_host) {
  std::string host;
  for (char c : listen_host) host.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (host.find(':') != std::string::npos && !host.starts_with('[')) host = "[" + host + "]";
  return host;
}

bool is_own_host(std::string_view host, std::string_view listen_host) {
  if (host == "localhost" || host == "[::1]" || is_dotted_quad(host, true)) return true;
  std::string listen = authority_form(listen_host);
  if (!listen.empty() && host == listen) return true;
  // Bound to every address: any address literal reaches this server, a name may be anyone's.
  bool wildcard = listen.empty() || listen == "0.0.0.0" || listen == "[::]";
  return wildcard && (is_dotted_quad(host, false) || is_ipv6_literal(host));
}

// Splits "host[:port]"; false when the form is broken.
bool split_authority(std::string_view authority, std::string_view* host, std::optional<std::string_view>* port) {
  std::size_t host_end;
  if (authority.starts_with('[')) {
    host_end = authority.find(']');
    if (host_end == std::string_view::npos) return false;
    ++host_end;
  } else {
    host_end = std::min(authority.find(':'), authority.size());
  }
  *host = authority.substr(0, host_end);
  std::string_view rest = authority.substr(host_end);
  if (rest.empty()) {
    *port = std::nullopt;
    return !host->empty();
  }
  if (rest.front() != ':') return false;
  *port = rest.substr(1);
  return !host->empty();
}

bool names_this_server(std::string_view authority, std::string_view listen_host, int port,
                       std::optional<int> default_port) {
  std::string_view host;
  std::optional<std::string_view> given;
  if (!split_authority(authority, &host, &given) || !is_own_host(host, listen_host)) return false;
  if (!given) return !default_port || *default_port == port;
  return *given == std::to_string(port);
}

}  // namespace

bool is_own_authority(std::string_view authority, std::string_view listen_host, int port) {
  return names_this_server(authority, listen_host, port, std::nullopt);
}

bool is_own_origin(std::string_view origin, std::string_view listen_host, int port) {
  constexpr std::string_view scheme = "http://";
  if (!origin.starts_with(scheme)) return false;
  return names_this_server(origin.substr(scheme.size()), listen_host, port, 80);
}

bool admit_request(const Request& req, const std::string& listen_host, Response& res) {
  // A browser always sends exactly one Host; the transport lets none at all through only for
  // HTTP/1.0, which other local programs may speak.
  auto [first, last] = req.headers.equal_range("Host");
  bool host_ok = first == last || (std::next(first) == last && is_own_authority(first->second, listen_host, req.local_port));
  if (!host_ok) {
    writeError(res, 403, "forbidden host");
    return false;
  }
  bool changes_state = req.method != "GET" && req.method != "HEAD" && req.method != "OPTIONS";
  auto [ofirst, olast] = req.headers.equal_range("Origin");
  if (changes_state && ofirst != olast) {
    if (std::next(ofirst) != olast || !is_own_origin(ofirst->second, listen_host, req.local_port)) {
      writeError(res, 403, "forbidden origin");
      return false;
    }
  }
  return true;
}

}  // namespace quillary::httpd

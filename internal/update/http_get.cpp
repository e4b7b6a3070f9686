/*
 * Enforces the transport rule, https anywhere or http only to loopback, and runs GETs through
 * `mcp::run_http`. The caller's handler is wrapped in `RedirectAware`, so a redirect answer is
 * hidden and its Location followed. Each hop is checked against the same rule, up to
 * `kMaxRedirects`. `resolveLocation` turns a relative Location into an absolute URL based on the
 * current one.
 */
#include "update/http_get.h"

#include <fmt/format.h>

#include "mcp/url.h"
#include "runtime/format.h"

namespace quillary::update {
namespace {

// Only these five codes are followed; any other status, 304 included, reaches the inner handler.
bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Passes the answer on unless it is a redirect, whose target it keeps instead.
class RedirectAware : public mcp::HttpHandler {
 public:
  explicit RedirectAware(mcp::HttpHandler& inner) : inner_(inner) {}
  // A redirect status without a non-empty "location" header is passed on as an ordinary answer.
  void on_response(int status, const std::map<std::string, std::string>& headers) override {
    auto it = headers.find("location");
    redirected = isRedirect(status) && it != headers.end() && !it->second.empty();
    if (redirected) {
      location = it->second;
      return;
    }
    inner_.on_response(status, headers);
  }
  // Returning false drops a redirect's body, so the inner handler never sees it.
  bool on_body(std::string_view bytes) override { return redirected ? false : inner_.on_body(bytes); }

  bool redirected = false;
  std::string location;

 private:
  mcp::HttpHandler& inner_;
};

// The "127." prefix accepts the whole 127.x.x.x range by text alone.
bool isLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.starts_with("127.");
}

}  // namespace

runtime::Result<void> checkTransportURL(std::string_view url) {
  auto u = mcp::parse_url(url);
  // A URL with no authority or an empty host is invalid under any scheme.
  if (!u || !u->has_authority || u->host.empty()) return runtime::fail(fmt::format("update: 地址无效: {}", runtime::quote(runtime::display_url(url))));
  if (u->scheme == "https") return {};
  if (u->scheme == "http" && isLoopback(u->hostname())) return {};
  return runtime::fail(fmt::format("update: 仅允许 https 地址: {}", runtime::display_url(url)));
}

std::string resolveLocation(const std::string& base, const std::string& location) {
  // Any location containing "://" is already absolute and is returned unchanged.
  if (location.find("://") != std::string::npos) return location;
  auto u = mcp::parse_url(base);
  if (!u) return location;
  std::string origin = u->scheme + "://" + u->host + (u->port.empty() ? "" : ":" + u->port);
  // A "//host/path" location keeps the current scheme: "https:" + "//cdn/p.zip".
  if (location.starts_with("//")) return u->scheme + ":" + location;
  if (location.starts_with("/")) return origin + location;
  std::string dir = u->path.substr(0, u->path.rfind('/') + 1);
  if (dir.empty()) dir = "/";
  return origin + dir + location;
}

runtime::Result<void> getFollowingRedirects(const runtime::Context& ctx, const std::string& url,
                                            std::chrono::milliseconds connectTimeout, mcp::HttpHandler& handler) {
  std::string current = url;
  for (int hop = 0;; ++hop) {
    // Runs for the first URL and again for every redirect target.
    if (auto ok = checkTransportURL(current); !ok) return ok;
    mcp::HttpRequest request;
    request.url = current;
    request.connect_timeout = connectTimeout;
    // A new wrapper per hop, so `redirected` and `location` start clear each time.
    RedirectAware aware(handler);
    if (auto r = mcp::run_http(ctx, request, aware); !r) return r;
    if (!aware.redirected) return {};
    // Hops 0 to 10 allow ten redirects to be followed. An eleventh redirect ends in this error.
    if (hop == kMaxRedirects) return runtime::fail(fmt::format("stopped after {} redirects", kMaxRedirects));
    current = resolveLocation(current, aware.location);
  }
}

}  // namespace quillary::update

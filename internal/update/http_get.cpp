#include "update/http_get.h"

#include <fmt/format.h>

#include "mcp/url.h"
#include "update/manifest.h"

namespace quillary::update {
namespace {

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Passes the answer on unless it is a redirect, whose target it keeps instead.
class RedirectAware : public mcp::HttpHandler {
 public:
  explicit RedirectAware(mcp::HttpHandler& inner) : inner_(inner) {}
  void on_response(int status, const std::map<std::string, std::string>& headers) override {
    auto it = headers.find("location");
    redirected = isRedirect(status) && it != headers.end() && !it->second.empty();
    if (redirected) {
      location = it->second;
      return;
    }
    inner_.on_response(status, headers);
  }
  bool on_body(std::string_view bytes) override { return redirected ? false : inner_.on_body(bytes); }

  bool redirected = false;
  std::string location;

 private:
  mcp::HttpHandler& inner_;
};

}  // namespace

std::string resolveLocation(const std::string& base, const std::string& location) {
  if (location.find("://") != std::string::npos) return location;
  auto u = mcp::parse_url(base);
  if (!u) return location;
  std::string origin = u->scheme + "://" + u->host + (u->port.empty() ? "" : ":" + u->port);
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
    if (auto ok = checkTransportURL(current); !ok) return ok;
    mcp::HttpRequest request;
    request.url = current;
    request.connect_timeout = connectTimeout;
    RedirectAware aware(handler);
    if (auto r = mcp::run_http(ctx, request, aware); !r) return r;
    if (!aware.redirected) return {};
    if (hop == kMaxRedirects) return runtime::fail(fmt::format("stopped after {} redirects", kMaxRedirects));
    current = resolveLocation(current, aware.location);
  }
}

}  // namespace quillary::update

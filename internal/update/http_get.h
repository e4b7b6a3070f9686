#pragma once
// GET over the shared HTTP exchange, following redirects the way download servers use them
// (to a mirror or CDN), each hop held to the same HTTPS-only rule as the first URL.

#include <map>
#include <string>
#include <string_view>

#include "mcp/http_client.h"
#include "runtime/context.h"
#include "runtime/error.h"

namespace quillary::update {

inline constexpr int kMaxRedirects = 10;

// Manifests and packages travel over HTTPS; plain HTTP only to this machine's loopback.
runtime::Result<void> checkTransportURL(std::string_view url);

// `handler` sees only the final answer. Errors: a hop that breaks the URL rule (the rule's
// text), too many redirects, or the exchange's own failure.
runtime::Result<void> getFollowingRedirects(const runtime::Context& ctx, const std::string& url,
                                            std::chrono::milliseconds connectTimeout, mcp::HttpHandler& handler);

// `location` taken relative to `base` (absolute URLs, "//host/..." and "/path" forms).
std::string resolveLocation(const std::string& base, const std::string& location);

}  // namespace quillary::update

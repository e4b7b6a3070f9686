#pragma once
// One HTTP exchange over libcurl, run on the calling thread and given up as soon as the
// context ends. The body arrives piece by piece, so event streams can be read as they come.
// Redirects are not followed (a redirect would carry the configured headers elsewhere).

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/types.h"

namespace quillary::mcp {

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
};

class HttpHandler {
 public:
  virtual ~HttpHandler() = default;
  // The final status and the response headers (names lower-cased), before any body byte.
  virtual void on_response(int status, const std::map<std::string, std::string>& headers) = 0;
  // A piece of the body; false stops the exchange, which then counts as a success.
  virtual bool on_body(std::string_view bytes) = 0;
};

Result<void> run_http(const Context& ctx, const HttpRequest& request, HttpHandler& handler);

}  // namespace quillary::mcp

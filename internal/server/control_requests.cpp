/*
 * Decides which requests count as control requests and builds the API listener options that route
 * them to workers of their own. Control requests are GET or HEAD of health, config and app info,
 * and POST of quit and launcher show.
 */
#include "server/control_requests.h"

namespace quillary::server {

bool isControlRequest(std::string_view method, std::string_view path) {
  const bool read = method == "GET" || method == "HEAD";
  if (read) return path == "/api/health" || path == "/api/config" || path == "/api/app/info";
  return method == "POST" && (path == "/api/app/quit" || path == "/api/launcher/show");
}

httpd::ListenerOptions apiListenerOptions(std::string host, int port) {
  httpd::ListenerOptions options;
  options.host = std::move(host);
  options.port = port;
  options.control_request = isControlRequest;
  return options;
}

}  // namespace quillary::server

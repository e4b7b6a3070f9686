#include "cmd/quillary/local_http.h"

#include <httplib.h>

namespace quillary::cmd {

namespace {

// "http://host:port/path" as the origin the client connects to and the path it asks for.
std::pair<std::string, std::string> splitURL(const std::string& url) {
  auto scheme = url.find("://");
  auto slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  if (slash == std::string::npos) return {url, "/"};
  return {url.substr(0, slash), url.substr(slash)};
}

constexpr std::chrono::seconds kWakeConnectTimeout{5};
// Our own server answers the show request at once; the bound only keeps a wedged peer from
// holding the caller for ever.
constexpr std::chrono::seconds kWakeReadTimeout{60};

}  // namespace

int postEmptyJSON(const std::string& url) {
  auto [origin, path] = splitURL(url);
  httplib::Client client(origin);
  client.set_connection_timeout(kWakeConnectTimeout);
  client.set_read_timeout(kWakeReadTimeout);
  auto answer = client.Post(path, "", "application/json");
  return answer ? answer->status : 0;
}

std::optional<LocalAnswer> getBounded(const std::string& url, std::chrono::milliseconds timeout, std::size_t max_body) {
  auto [origin, path] = splitURL(url);
  httplib::Client client(origin);
  client.set_connection_timeout(timeout);
  client.set_read_timeout(timeout);
  client.set_write_timeout(timeout);
  LocalAnswer out;
  bool answered = false;
  client.Get(
      path,
      [&](const httplib::Response& head) {
        out.status = head.status;
        answered = true;
        return true;
      },
      [&](const char* data, std::size_t len) {
        if (out.body.size() + len > max_body) {
          out.truncated = true;
          return false;
        }
        out.body.append(data, len);
        return true;
      });
  if (!answered) return std::nullopt;
  return out;
}

}  // namespace quillary::cmd

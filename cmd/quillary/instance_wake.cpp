#include "cmd/quillary/instance_wake.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include <fmt/format.h>

namespace quillary::cmd {

namespace {

constexpr auto kPortWait = std::chrono::seconds(10);
constexpr auto kConnectTimeout = std::chrono::milliseconds(500);
constexpr auto kRetryPause = std::chrono::milliseconds(200);

std::string hostForURL(const std::string& host) {
  return host.find(':') != std::string::npos && !host.starts_with('[') ? "[" + host + "]" : host;
}

bool connectOnce(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string bare = host.starts_with('[') && host.ends_with(']') ? host.substr(1, host.size() - 2) : host;
  if (::getaddrinfo(bare.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, ::freeaddrinfo);
  for (addrinfo* a = found; a; a = a->ai_next) {
    int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    bool ok = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
    if (!ok && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int err = 0;
      socklen_t len = sizeof err;
      ok = ::poll(&p, 1, static_cast<int>(kConnectTimeout.count())) == 1 &&
           ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
    }
    ::close(fd);
    if (ok) return true;
  }
  return false;
}

}  // namespace

std::string uiURL(const config::Config& cfg) {
  return fmt::format("http://{}:{}", hostForURL(cfg.server.LocalURLHost()), cfg.server.port);
}

void waitPort(const std::string& host, int port, runtime::Clock& clock) {
  const auto deadline = clock.now() + kPortWait;
  const runtime::Context ctx;
  while (clock.now() < deadline) {
    if (connectOnce(host, port)) return;
    clock.sleep(ctx, kRetryPause);
  }
}

void waitPort(const config::Config& cfg) {
  waitPort(cfg.server.LocalURLHost(), static_cast<int>(cfg.server.port), runtime::real_clock());
}

void waitPortThenWake(const config::Config& cfg, const std::function<int(const std::string&)>& post,
                      const std::function<void(const std::string&)>& openBrowser) {
  waitPort(cfg);
  std::string ui = uiURL(cfg);
  if (post(ui + "/api/launcher/show") == 200) return;
  openBrowser(ui);
}

}  // namespace quillary::cmd

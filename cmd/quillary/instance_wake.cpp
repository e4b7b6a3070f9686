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
// A copy that said it quits gets longer to end: it saves running chat turns and stops its
// retrieval service first.
constexpr auto kQuitWait = std::chrono::seconds(30);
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

namespace {

// Until the port answers (true) or 10 s pass (false); a lock that comes free ends it at once.
bool portOrLock(const std::string& host, int port, runtime::Clock& clock, const std::function<bool()>& takeLock,
                bool& tookLock) {
  const auto deadline = clock.now() + kPortWait;
  const runtime::Context ctx;
  while (clock.now() < deadline) {
    if (takeLock && takeLock()) {
      tookLock = true;
      return false;
    }
    if (connectOnce(host, port)) return true;
    clock.sleep(ctx, kRetryPause);
  }
  return false;
}

// Until the lock comes free (true) or `limit` passes.
bool lockWithin(runtime::Clock& clock, const std::function<bool()>& takeLock, std::chrono::seconds limit) {
  const auto deadline = clock.now() + limit;
  const runtime::Context ctx;
  while (takeLock) {
    if (takeLock()) return true;
    if (clock.now() >= deadline) return false;
    clock.sleep(ctx, kRetryPause);
  }
  return false;
}

bool quitting(const std::optional<LocalAnswer>& answer) {
  return answer && answer->status == 503 && answer->body.find("\"quitting\"") != std::string::npos;
}

}  // namespace

void waitPort(const std::string& host, int port, runtime::Clock& clock) {
  bool tookLock = false;
  (void)portOrLock(host, port, clock, nullptr, tookLock);
}

void waitPort(const config::Config& cfg) {
  waitPort(cfg.server.LocalURLHost(), static_cast<int>(cfg.server.port), runtime::real_clock());
}

Wake waitPortThenWake(const config::Config& cfg, const WakeSteps& steps, runtime::Clock& clock) {
  bool tookLock = false;
  bool listening =
      portOrLock(cfg.server.LocalURLHost(), static_cast<int>(cfg.server.port), clock, steps.takeLock, tookLock);
  if (tookLock) return Wake::TakeOver;
  std::string ui = uiURL(cfg);
  auto answer = steps.post(ui + "/api/launcher/show");
  if (answer && answer->status == 200) return Wake::Shown;
  // A copy that answers it quits, or that stopped listening right after its port answered, is
  // gone in a moment: its lock tells when.
  if (quitting(answer) && lockWithin(clock, steps.takeLock, kQuitWait)) return Wake::TakeOver;
  if (listening && !answer && lockWithin(clock, steps.takeLock, kPortWait)) return Wake::TakeOver;
  steps.openBrowser(ui);
  return Wake::Browser;
}

}  // namespace quillary::cmd

/*
 * Tests the second start against real loopback sockets: a bound but non-listening socket for a
 * refusing port, and an httplib server on its own thread answering the show route with a chosen
 * status. A FakeClock records every sleep so the 200 ms pauses are counted instead of waited.
 * SecondCopy stands in for the wake steps, recording browser opens and freeing the lock at a
 * chosen try.
 */
#include "cmd/quillary/instance_wake.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "cmd/quillary/local_http.h"

namespace quillary::cmd {
namespace {

// A loopback port that refuses connections: bound, never listened on.
class RefusingPort {
 public:
  // The zeroed port lets the system pick a free one, read back with getsockname. Without listen(),
  // connections to it are refused at once.
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Our own server's show route, answering with a chosen status.
class ShowServer {
 public:
  explicit ShowServer(int status, std::string body = "") {
    if (body.empty()) body = status == 200 ? R"({"ok":true})" : R"({"error":"launcher_disabled"})";
    // Records the Content-Type the client sent, so tests can check that the post declares JSON.
    server_.Post("/api/launcher/show", [status, body, this](const httplib::Request& req, httplib::Response& res) {
      contentType_ = req.get_header_value("Content-Type");
      res.status = status;
      res.set_content(body, "application/json");
    });
    // The port is bound before the thread starts so port() is known at once. The constructor spins
    // until the server runs so the first request cannot arrive early.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::jthread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  // stop() ends listen_after_bind. thread_ is declared last, so it is joined before server_ is
  // destroyed.
  ~ShowServer() { server_.stop(); }
  int port() const { return port_; }
  std::string contentType() const { return contentType_; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::string contentType_;
  std::jthread thread_;
};

// Empty and wildcard hosts map to the loopback; an IPv6 literal gets brackets.
TEST(UiURL, UsesTheLoopbackForAnEmptyOrWildcardHost) {
  struct Case {
    std::string host;
    std::string want;
  } cases[] = {
      {"", "http://127.0.0.1:18080"},
      {"0.0.0.0", "http://127.0.0.1:18080"},
      {"192.168.1.5", "http://192.168.1.5:18080"},
      {"::1", "http://[::1]:18080"},
  };
  for (const auto& c : cases) {
    config::Config cfg;
    cfg.server.host = c.host;
    cfg.server.port = 18080;
    EXPECT_EQ(uiURL(cfg), c.want) << c.host;
  }
}

TEST(WaitPort, ReturnsAtTheFirstConnection) {
  ShowServer server(200);
  runtime::FakeClock clock;
  waitPort("127.0.0.1", server.port(), clock);
  // The first connect succeeds, so no pause is taken.
  EXPECT_TRUE(clock.sleeps().empty());
}

TEST(WaitPort, GivesUpAfterTenSecondsOfRefusals) {
  RefusingPort refusing;
  runtime::FakeClock clock;
  waitPort("127.0.0.1", refusing.port(), clock);
  auto sleeps = clock.sleeps();
  // The deadline is 10 s ahead and only sleeps advance the fake clock: 50 pauses × 200 ms reach
  // it, and the loop then stops.
  EXPECT_EQ(sleeps.size(), 50u);
  for (auto s : sleeps) EXPECT_EQ(s, std::chrono::milliseconds(200));
}

// The second copy's steps, recording what it did; the lock comes free at the `freeAt`-th try.
struct SecondCopy {
  std::vector<std::string> browsed;
  int lockTries = 0;
  // ++lockTries starts at 1, so freeAt 0 never matches.
  int freeAt = 0;  // 0: never
  WakeSteps steps() {
    return {postEmpty, [this](const std::string& url) { browsed.push_back(url); },
            [this] { return ++lockTries == freeAt; }};
  }
};

TEST(WaitPortThenWake, TheBrowserOpensUnlessTheRunningCopyShowsItsLauncher) {
  // The launcher_disabled body is not "quitting". With 503, the browser opens with no lock wait
  // and no pause, since the port answers on the first connect.
  for (int status : {200, 503}) {
    ShowServer server(status);
    config::Config cfg;
    cfg.server.port = server.port();
    SecondCopy second;
    runtime::FakeClock clock;
    auto woke = waitPortThenWake(cfg, second.steps(), clock);
    EXPECT_EQ(server.contentType(), "application/json");
    if (status == 200) {
      EXPECT_EQ(woke, Wake::Shown);
      EXPECT_TRUE(second.browsed.empty());
    } else {
      // A running copy without a launcher: no waiting for its lock.
      EXPECT_EQ(woke, Wake::Browser);
      EXPECT_EQ(second.browsed, std::vector<std::string>{uiURL(cfg)});
      EXPECT_TRUE(clock.sleeps().empty());
    }
  }
}

TEST(WaitPortThenWake, ACopyOnItsWayOutIsWaitedForAndReplaced) {
  // It answers that it quits; its lock comes free a little later.
  {
    ShowServer server(503, R"({"error":"quitting"})");
    config::Config cfg;
    cfg.server.port = server.port();
    SecondCopy second;
    // Try 1 comes before the connect, which succeeds. The quitting answer starts the lock wait,
    // whose tries 2, 3 and 4 end with the lock.
    second.freeAt = 4;
    runtime::FakeClock clock;
    EXPECT_EQ(waitPortThenWake(cfg, second.steps(), clock), Wake::TakeOver);
    EXPECT_TRUE(second.browsed.empty());
  }
  // Its port is already closed: the lock comes free while the port is waited for. One that never
  // opens its port and never lets go: the browser, after ten seconds.
  struct Case {
    int freeAt;
    Wake want;
    std::size_t sleeps;
  } cases[] = {{3, Wake::TakeOver, 2}, {0, Wake::Browser, 50}};
  for (const auto& c : cases) {
    RefusingPort refusing;
    config::Config cfg;
    cfg.server.port = refusing.port();
    SecondCopy second;
    second.freeAt = c.freeAt;
    runtime::FakeClock clock;
    EXPECT_EQ(waitPortThenWake(cfg, second.steps(), clock), c.want) << c.freeAt;
    EXPECT_EQ(second.browsed, c.want == Wake::Browser ? std::vector<std::string>{uiURL(cfg)}
                                                       : std::vector<std::string>{});
    EXPECT_EQ(clock.sleeps().size(), c.sleeps) << c.freeAt;
  }
}

TEST(PostEmptyJSON, NoAnswerIsStatusZero) {
  RefusingPort refusing;
  // A connection that is refused reads as status 0.
  EXPECT_EQ(postEmptyJSON("http://127.0.0.1:" + std::to_string(refusing.port()) + "/api/launcher/show"), 0);
}

}  // namespace
}  // namespace quillary::cmd

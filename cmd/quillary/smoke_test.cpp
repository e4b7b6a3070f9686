/*
 * Tests the smoke waits against real loopback HTTP servers, with a fake clock, so a failing wait
 * ends after a counted number of sleeps instead of in real time. HealthServer binds a free
 * loopback port, serves /health with a chosen status and body and / with 404, and listens on its
 * own jthread. The sleeps the clock records show how many tries a wait made.
 */
#include "cmd/quillary/smoke.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "loopback/free_port.h"

namespace quillary::cmd {
namespace {

// A retrieval service whose /health answers a chosen status and body.
class HealthServer {
 public:
  // The constructor spins until the server is running, so a test's first request cannot race the
  // listen thread.
  HealthServer(int status, std::string body) {
    server_.Get("/health", [status, body](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, "application/json");
    });
    server_.Get("/", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::jthread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  // stop() ends listen_after_bind. thread_ is declared after server_, so it is destroyed first and
  // joins while server_ still exists.
  ~HealthServer() { server_.stop(); }
  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::jthread thread_;
};

// A 404 on the first try is enough, so no sleep is taken.
TEST(WaitSelfReady, AnyAnswerWillDo) {
  HealthServer server(404, "");
  runtime::FakeClock clock;
  EXPECT_TRUE(waitSelfReady(server.port(), std::chrono::seconds(10), clock));
  EXPECT_TRUE(clock.sleeps().empty());
}

// Nothing listens on the port, so every try fails: 10 s at 200 ms per sleep gives 50 sleeps, and
// the message shows the URL with its slash and the limit as "10s".
TEST(WaitSelfReady, NamesTheAddressAndTheLimitWhenNothingAnswers) {
  int port = testsupport::unusedLoopbackPort();
  runtime::FakeClock clock;
  auto ready = waitSelfReady(port, std::chrono::seconds(10), clock);
  ASSERT_FALSE(ready);
  EXPECT_EQ(ready.error().message(), "self http://127.0.0.1:" + std::to_string(port) + "/ 10s 内未就绪");
  EXPECT_EQ(clock.sleeps().size(), 50u);
}

// Each case gets its own server and clock. With a 5 s timeout and 1 s sleeps, a service that is
// never ready sleeps five times. The 5000-byte pad exceeds the 4096-byte read cap, so its ocr true
// is not seen. The URL is passed with a trailing slash, which the message keeps as "//health".
TEST(WaitRagOcrReady, NeedsAHealthyAnswerWithOcrOn) {
  struct Case {
    int status;
    std::string body;
    bool ready;
  } cases[] = {
      {200, R"({"status":"ok","ocr":true})", true},
      {200, R"({"status":"ok","ocr":false})", false},
      {200, R"({"status":"ok"})", false},
      {200, R"({"ocr":"true"})", false},
      {200, R"([true])", false},
      {200, "not json", false},
      {503, R"({"ocr":true})", false},
      {200, R"({"ocr":true,"pad":")" + std::string(5000, 'x') + "\"}", false},  // past the read limit
  };
  for (const auto& c : cases) {
    HealthServer server(c.status, c.body);
    runtime::FakeClock clock;
    auto ready = waitRagOcrReady(server.url() + "/", std::chrono::seconds(5), clock);
    EXPECT_EQ(ready.has_value(), c.ready) << c.status << " " << c.body.substr(0, 40);
    if (!c.ready) {
      EXPECT_EQ(ready.error().message(),
                "rag " + server.url() + "//health 5s 内 OCR 通道未就绪(随包 rag.json 缺 ocr 段?)");
      EXPECT_EQ(clock.sleeps().size(), 5u);
    }
  }
}

// One clock is shared by three runs. With ragManaged false the OCR check is skipped, so the run
// passes despite ocr false. With it true the OCR check fails. Both of those runs wait for the
// supervisor. The third run targets an unused port, so it fails before that wait and the count
// stays at 2.
TEST(RunSmokeChecks, PassesFailsAndSkipsTheOcrCheckWithoutAManagedService) {
  HealthServer self(404, "");
  HealthServer ragOff(200, R"({"ocr":false})");
  runtime::FakeClock clock;
  int waited = 0;
  auto started = [&] { ++waited; };
  EXPECT_EQ(runSmokeChecks(
                self.port(), ragOff.url(), started, [] { return false; }, clock),
            0);
  EXPECT_EQ(runSmokeChecks(
                self.port(), ragOff.url(), started, [] { return true; }, clock),
            1);
  EXPECT_EQ(waited, 2);
  EXPECT_EQ(runSmokeChecks(
                testsupport::unusedLoopbackPort(), ragOff.url(), started, [] { return false; }, clock),
            1);
  EXPECT_EQ(waited, 2);  // the supervisor is not waited for once the server failed
}

}  // namespace
}  // namespace quillary::cmd

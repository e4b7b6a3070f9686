/*
 * Each test starts an httplib server on a free loopback port, running in its own thread, and calls
 * fetch against it. The routes cover a 404 with a body, a body of 100000 bytes and a POST that
 * echoes back its Content-Type and body. Together they check that statuses come through as
 * answers, that the body limit works, that the JSON header is sent, and how a refused connection
 * and an ended context fail.
 */
#include "curlx/fetch.h"

#include <httplib.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace quillary::curlx {
namespace {

class FetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content("no such thing", "text/plain");
    });
    server_.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(100000, 'b'), "text/plain");
    });
    server_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 202;
      res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
    });
    // Binding first gives the port for the URLs; ASSERT_GT ends the test's setup if no port could
    // be bound.
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    // The loop below waits until the server is running, so the first fetch cannot reach the port
    // before it accepts.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  // Safe to call twice: after the first call the thread is no longer joinable.
  void TearDown() override {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  SmallRequest to(const std::string& path) const {
    SmallRequest request;
    request.url = url(path);
    return request;
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

TEST_F(FetchTest, AnyStatusIsAnAnswerWithItsBody) {
  auto answer = fetch(runtime::Context(), to("/missing"));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, 404);
  EXPECT_EQ(answer->body, "no such thing");
  EXPECT_FALSE(answer->truncated);
}

// The body may be shorter than the 1000-byte limit, since a chunk that would cross it is dropped
// whole.
TEST_F(FetchTest, ABodyPastTheLimitIsCutAndMarked) {
  SmallRequest request = to("/big");
  request.max_body = 1000;
  auto answer = fetch(runtime::Context(), request);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, 200);
  EXPECT_TRUE(answer->truncated);
  EXPECT_LE(answer->body.size(), 1000u);
  EXPECT_EQ(answer->body.find_first_not_of('b'), std::string::npos);
}

TEST_F(FetchTest, PostsTheJsonBody) {
  SmallRequest request = to("/echo");
  request.method = "POST";
  request.json_body = "{}";
  auto answer = fetch(runtime::Context(), request);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, 202);
  // The echoed Content-Type shows fetch set the JSON header itself.
  EXPECT_EQ(answer->body, "application/json|{}");
}

TEST_F(FetchTest, NoListenerIsAnErrorWithCurlsCause) {
  SmallRequest request = to("/missing");
  // Stopping the server early leaves the port with no listener, so the connection is refused.
  TearDown();
  auto answer = fetch(runtime::Context(), request);
  ASSERT_FALSE(answer);
  EXPECT_FALSE(answer.error().empty());
}

TEST_F(FetchTest, AnEndedContextSendsNothing) {
  // Cancelled before the call, so fetch returns its early error without creating a handle.
  auto ctx = runtime::Context().with_cancel();
  ctx.cancel();
  EXPECT_FALSE(fetch(ctx, to("/missing")));
}

}  // namespace
}  // namespace quillary::curlx

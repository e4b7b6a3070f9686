/*
 * Runs an httplib server on a loopback port as the upstream service and forwards one POST through
 * RagProxy. It then checks both sides: the status, the headers and the streamed body that reach
 * the caller, and the body, query and headers that the server received. SetUp and TearDown start
 * and stop the server thread around each test.
 */
#include "ragservice/rag_proxy.h"

#include <httplib.h>

#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace quillary::ragservice {
namespace {

// Stream writer that accepts every piece and appends it, so the whole proxied answer can be
// compared at once.
struct Collect : httpd::StreamWriter {
  std::string body;
  bool write(std::string_view data) override {
    body.append(data);
    return true;
  }
};

// The service end: records what arrived and answers with a streamed body and headers of its own.
class ProxyUpstreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler records the request under mu_, because it runs on the server thread while the
    // test reads it on another. It then answers 201 with its own header and a chunked body sent in
    // two pieces.
    server_.Post("/base/api/import/upload", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mu_);
        seen_ = req;
      }
      res.status = 201;
      res.set_header("X-Service", "rag");
      res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
        sink.write("part one,", 9);
        sink.write("part two", 8);
        sink.done();
        return true;
      });
    });
    // Binding any free port keeps runs from clashing. A zero or negative port fails set-up before
    // the listener thread starts.
    port_ = server_.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  void TearDown() override {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mu_;
  httplib::Request seen_;
};

TEST_F(ProxyUpstreamTest, StreamsAChunkedUploadAndTheAnswerThrough) {
  // The target path /base is joined with the raw path /api/import/upload to give the route the
  // handler serves.
  auto proxy = RagProxy::New("http://127.0.0.1:" + std::to_string(port_) + "/base");
  ASSERT_TRUE(proxy);
  httpd::Request req;
  req.method = "POST";
  req.raw_path = "/api/import/upload";
  req.query = "name=a%20b";
  req.remote_addr = "127.0.0.1";
  req.headers.emplace("Content-Type", "application/octet-stream");
  req.headers.emplace("X-Forwarded-For", "10.0.0.1");
  // Transfer-Encoding is hop-by-hop, so the proxy does not forward it. The upstream sees only the
  // body, which curl sends chunked on its own.
  req.headers.emplace("Transfer-Encoding", "chunked");
  // No declared length: the body goes up in pieces, larger ones than one curl buffer among them.
  std::string big(200000, 'x');
  req.body = [&](const std::function<bool(const char*, std::size_t)>& take) {
    return take("head-", 5) && take(big.data(), big.size()) && take("-tail", 5);
  };
  httpd::Response res;
  (*proxy)->forward(req, res);

  EXPECT_EQ(res.status, 201);
  EXPECT_EQ(res.headers.count("X-Service"), 1u);
  // The server answered chunked, but the proxy drops that hop-by-hop header from the answer it
  // hands back.
  EXPECT_EQ(res.headers.count("Transfer-Encoding"), 0u);
  ASSERT_TRUE(res.stream);
  Collect out;
  res.stream(out);
  // on_finish cancels the transfer and joins the worker. It runs after the stream has drained.
  if (res.on_finish) res.on_finish();
  EXPECT_EQ(out.body, "part one,part two");

  std::lock_guard lock(mu_);
  EXPECT_EQ(seen_.body, "head-" + big + "-tail");
  // The query is passed through still encoded, and the server decodes %20 into the space.
  EXPECT_EQ(seen_.get_param_value("name"), "a b");
  EXPECT_EQ(seen_.get_header_value("Content-Type"), "application/octet-stream");
  // The incoming X-Forwarded-For value gets the caller's remote_addr appended after a comma.
  EXPECT_EQ(seen_.get_header_value("X-Forwarded-For"), "10.0.0.1, 127.0.0.1");
}

}  // namespace
}  // namespace quillary::ragservice

// The upstream model list against a small endpoint on an ephemeral loopback port.

#include "server/upstream_models.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <thread>

namespace quillary::server {
namespace {

// Tests the upstream model fetch against a small HTTP server that runs on its own thread on a
// loopback port the OS picks. ModelsEndpoint answers every request with the status and body last
// given to answer(). It keeps the path and Authorization header of the latest request under one
// mutex, because the server thread writes them while the test thread reads them. Each test sets an
// answer, calls fetchUpstreamModels, then checks the result and what the endpoint saw. The tests
// cover the parsed list and its JSON form, how the URL and header are built, decode failures,
// status errors with ban detection, and trimSlash.
class ModelsEndpoint {
 public:
  ModelsEndpoint() {
    // The ".*" pattern sends every path here, so a badly joined URL is still answered and its path
    // can be checked.
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu_);
      path_ = req.path;
      auth_ = req.get_header_value("Authorization");
      res.status = status_;
      res.set_content(body_, "application/json");
    });
    // Binding here, before the thread starts, fixes port_ as soon as the constructor returns, so
    // base() is usable at once.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~ModelsEndpoint() {
    // The socket listens from the bind on; stop() only reaches a loop that has begun.
    while (!server_.is_running()) std::this_thread::yield();
    server_.stop();
    thread_.join();
  }
  void answer(int status, std::string body) {
    std::lock_guard lock(mu_);
    status_ = status;
    body_ = std::move(body);
  }
  // Tests append "/" or "//" to this base to exercise slash trimming before "/models" is added.
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }
  std::string path() {
    std::lock_guard lock(mu_);
    return path_;
  }
  std::string auth() {
    std::lock_guard lock(mu_);
    return auth_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  int status_ = 200;
  std::string body_ = R"({"data":[]})";
  std::string path_, auth_;
};

TEST(UpstreamModels, ListsModelsWithTheirEfforts) {
  ModelsEndpoint endpoint;
  endpoint.answer(200, R"({"object":"list","data":[{"id":"a","owned_by":"x"},)"
                       R"({"id":"b","reasoning":{"supported_efforts":["low","high"]}}]})");
  // The one trailing slash is trimmed and "/models" appended, giving the path "/v1/models".
  auto models = fetchUpstreamModels(runtime::Context(), endpoint.base() + "/", "sk-1");
  ASSERT_TRUE(models.has_value()) << models.error().message();
  // Model "a" has no reasoning member, so its effort list is empty.
  EXPECT_EQ(*models, (std::vector<UpstreamModel>{{"a", {}}, {"b", {"low", "high"}}}));
  EXPECT_EQ(endpoint.path(), "/v1/models");
  EXPECT_EQ(endpoint.auth(), "Bearer sk-1");
  // An empty effort list is left out of the JSON, and owned_by is not carried over.
  EXPECT_EQ(upstreamModelsJSON(*models), R"([{"id":"a"},{"id":"b","efforts":["low","high"]}])");

  // Only one trailing slash goes; no key, no header.
  ASSERT_TRUE(fetchUpstreamModels(runtime::Context(), endpoint.base() + "//", "").has_value());
  // "//" loses only one slash, so the joined path keeps a doubled slash.
  EXPECT_EQ(endpoint.path(), "/v1//models");
  EXPECT_EQ(endpoint.auth(), "");

  endpoint.answer(200, "not json");
  // A base with no trailing slash still gets "/models" appended, so the failure comes from
  // decoding the body, not from routing.
  auto bad = fetchUpstreamModels(runtime::Context(), endpoint.base(), "k");
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().message().starts_with("decode: ")) << bad.error().message();
}

TEST(UpstreamModels, StatusErrorsCarryTheEndpointsMessageBesideTheirText) {
  ModelsEndpoint endpoint;
  // message and code are the expected fields of the UpstreamStatusError, and banned is the
  // expected result of the ban check.
  struct Case {
    int status;
    std::string body;
    std::string message;
    std::string code;
    bool banned;
  } cases[] = {
      {401, R"({"error":{"code":"bad_key"}})", "", "bad_key", false},
      {403, R"({"error":{"message":"This User Has Been Banned","code":"x"}})", "This User Has Been Banned", "x", true},
      {403, R"({"error":{"message":"no","code":"relay_user_banned"}})", "no", "relay_user_banned", true},
      {401, R"({"error":{"message":"user has been banned"}})", "user has been banned", "", false},
      {500, "  upstream down \n", "upstream down", "", false},
      {502, R"({"error":{}})", R"({"error":{}})", "", false},
  };
  for (const auto& c : cases) {
    endpoint.answer(c.status, c.body);
    auto r = fetchUpstreamModels(runtime::Context(), endpoint.base(), "k");
    ASSERT_FALSE(r.has_value()) << c.body;
    // Whatever the body, the error text is only the status number; the details are carried on
    // UpstreamStatusError.
    EXPECT_EQ(r.error().message(), "upstream status " + std::to_string(c.status));
    const auto* status = r.error().as<UpstreamStatusError>();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->status_code, c.status);
    // As the cases show, a body without a JSON error message is trimmed and used whole, as with
    // "upstream down" and the empty error object.
    EXPECT_EQ(status->message, c.message) << c.body;
    EXPECT_EQ(status->upstream_code, c.code) << c.body;
    // The error is wrapped first, so ban detection must still find the status error under the
    // added context.
    EXPECT_EQ(isRelayUserBannedError(r.error().wrap("relay")), c.banned) << c.body;
  }
}

TEST(UpstreamModels, TrimSlashRemovesOne) {
  EXPECT_EQ(trimSlash("http://x/v1/"), "http://x/v1");
  // Only one slash is removed per call.
  EXPECT_EQ(trimSlash("http://x/v1//"), "http://x/v1/");
  EXPECT_EQ(trimSlash(""), "");
}

}  // namespace
}  // namespace quillary::server

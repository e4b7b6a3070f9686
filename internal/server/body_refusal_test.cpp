// Bodies that never reach a route whole, through the real HTTP server: JSON nested past the
// limit on every route that reads JSON, and bodies the client cut short or framed badly. The
// server answers 400, stays up, and nothing is acted on.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>

#include "account/client.h"
#include "account/session_store.h"
#include "loopback/raw_http.h"
#include "rag/client.h"
#include "rag/http_client.h"
#include "server/route_test_env.h"
#include "session/manager.h"
#include "session/session.h"

namespace quillary::server {
namespace {

using testing::RouteEnv;
using testing::RouteEnvOptions;
using testsupport::RawHttp;

// Every feature that reads a body switched on; `acted` counts the callbacks a refused body
// must never reach.
RouteEnvOptions everyFeature(std::atomic<int>& acted) {
  RouteEnvOptions o;
  o.adjust = [&acted](ServerOptions& options, const std::filesystem::path& dir) {
    // Nothing listens on port 1: a route that got past its body would fail, not hang.
    auto deps = std::make_shared<Deps>();
    deps->RT = std::make_shared<rag::Client>("http://127.0.0.1:1", std::make_shared<rag::HttpClient>());
    options.deps = deps;
    options.cloud = std::make_shared<const account::Client>(*account::Client::New("http://127.0.0.1:1"));
    options.cloudSession = std::make_shared<account::SessionStore>(dir / "cloud_session.json");
    options.cloudSession->Save("token", "user");
    options.runTurn = [&acted](const TurnRequest&) -> runtime::Result<PreparedTurn> {
      acted++;
      return runtime::fail("unexpected turn");
    };
    options.autostartSet = [&acted](bool on) {
      acted++;
      return on;
    };
    auto refuse = [&acted](const std::string&) -> runtime::Result<void> {
      acted++;
      return runtime::fail("unexpected");
    };
    options.dataDirValidate = refuse;
    options.dataDirMigrate = refuse;
  };
  return o;
}

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(BodyRefusal, JsonNestedPastTheLimitIsRefusedOnEveryRouteThatReadsJson) {
  std::atomic<int> acted{0};
  RouteEnv env(everyFeature(acted));
  // Nested as deep as the route's body limit lets through: 200 KB, or under 64 KB or 4 KB.
  constexpr std::size_t kFits64K = 30'000;
  struct Row {
    const char* method;
    const char* path;
    std::size_t depth = 100'000;
  } rows[] = {
      {"POST", "/api/chat"},
      {"POST", "/api/chat/confirm"},
      {"POST", "/api/sessions"},
      {"POST", "/api/sessions/session_nested_000000001/branch"},
      {"PATCH", "/api/sessions/session_nested_000000001"},
      {"POST", "/api/sessions/session_nested_000000001/pin"},
      {"PUT", "/api/config"},
      {"POST", "/api/config/test", kFits64K},
      {"POST", "/api/config/models/probe", kFits64K},
      {"POST", "/api/auth/login", kFits64K},
      {"POST", "/api/auth/register/code", kFits64K},
      {"POST", "/api/auth/register", kFits64K},
      {"POST", "/api/skills"},
      {"PUT", "/api/skills/s1"},
      {"PATCH", "/api/skills/s1/model-invocation"},
      {"POST", "/api/mcp/servers"},
      {"POST", "/api/mcp/servers/import"},
      {"PUT", "/api/mcp/servers/x"},
      {"PATCH", "/api/mcp/servers/x/enabled"},
      {"POST", "/api/wps/doc-text"},
      {"POST", "/api/feedback"},
      {"POST", "/api/papers/metadata/fill"},
      {"POST", "/api/papers/p1/metadata/fill"},
      {"POST", "/api/retrieve"},
      {"DELETE", "/api/papers"},
      {"POST", "/api/state/validate", kFits64K},
      {"POST", "/api/state/migrate", kFits64K},
      {"PUT", "/api/app/autostart", 2000},
  };
  for (const auto& row : rows) {
    httplib::Request req;
    req.method = row.method;
    req.path = row.path;
    req.body = R"({"name":"x","server":)" + nested(row.depth) + "}";
    req.set_header("Content-Type", "application/json");
    auto r = env.client->send(req);
    ASSERT_TRUE(r) << row.method << " " << row.path << ": no answer";
    EXPECT_EQ(r->status, 400) << row.method << " " << row.path << ": " << r->body;
    EXPECT_EQ(RouteEnv::body(r)["error"], "json too deeply nested or too large") << row.method << " " << row.path;
  }
  // As deep as allowed is no refusal.
  auto fits = env.client->Post("/api/sessions", R"({"title":"t","x":)" + nested(127) + "}", "application/json");
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->status, 201) << fits->body;
  EXPECT_EQ(acted.load(), 0);
  EXPECT_FALSE(std::filesystem::exists(env.dir / "config" / "mcp.json"));
}

// The routes with one saved session, pinned; `id` stays empty when that failed.
struct WithPinnedSession {
  WithPinnedSession() {
    std::shared_ptr<session::SessionManager> sessions;
    RouteEnvOptions o;
    o.adjust = [&](ServerOptions& options, const std::filesystem::path&) { sessions = options.sessions; };
    env = std::make_unique<RouteEnv>(o);
    auto kept = sessions->Create("kept");
    if (!kept) return;
    provider::Message question;
    question.role = provider::kRoleUser;
    question.content = "hi";
    (*kept)->Add(question);
    if (!sessions->Save(**kept)) return;
    auto pinned = env->client->Post("/api/sessions/" + (*kept)->Meta().id + "/pin", R"({"pinned":true})", "application/json");
    if (pinned && pinned->status == 200) id = (*kept)->Meta().id;
  }
  std::unique_ptr<RouteEnv> env;
  std::string id;
};

// A client that stops sending, or sends chunks that do not parse: what arrived is never read
// as the whole body.
TEST(BodyRefusal, ABodyCutShortOrBadlyFramedChangesNothing) {
  WithPinnedSession fixture;
  auto& env = *fixture.env;
  const std::string id = fixture.id;
  ASSERT_FALSE(id.empty());

  const std::string head = " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  struct Case {
    std::string wire;
    bool cut;  // the client finishes sending after the wire
  } cases[] = {
      {"POST /api/sessions/" + id + "/pin" + head + "Content-Length: 20\r\n\r\n{\"pinned\":tr", true},
      {"POST /api/sessions" + head + "Content-Length: 20\r\n\r\n{\"title\":\"x", true},
      {"POST /api/sessions/" + id + "/pin" + head + "Transfer-Encoding: chunked\r\n\r\n4\r\n{}\r\nXX\r\n", false},
      {"POST /api/sessions" + head + "Transfer-Encoding: chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n", false},
  };
  for (const auto& c : cases) {
    RawHttp client(env.listener->port());
    ASSERT_TRUE(client.send(c.wire));
    if (c.cut) client.finish_sending();
    std::string answer = client.read_answer();
    EXPECT_EQ(RawHttp::status(answer), 400) << c.wire << "\n" << answer;
    EXPECT_EQ(RawHttp::body(answer), "{\"error\":\"request body cut off or malformed\"}\n") << c.wire;
  }
  auto list = env.client->Get("/api/sessions");
  ASSERT_TRUE(list);
  auto listed = RouteEnv::body(list);
  ASSERT_EQ(listed.size(), 1u) << list->body;
  EXPECT_EQ(listed[0]["id"], id);
  EXPECT_EQ(listed[0]["pinned"], true);
}

// A whole body that is not JSON at all is noise, not an empty request: the session routes that
// read a body without their members as empty refuse it, while JSON without them stays empty.
TEST(BodyRefusal, ABodyThatIsNotJsonChangesNothing) {
  WithPinnedSession fixture;
  auto& env = *fixture.env;
  const std::string id = fixture.id;
  ASSERT_FALSE(id.empty());

  struct Case {
    const char* method;
    std::string path;
    std::string body;
  } refused[] = {
      {"POST", "/api/sessions/" + id + "/pin", "garbage"},
      {"POST", "/api/sessions", R"({"title":)"},
      {"PUT", "/api/config", "{\"section\":\"retrieval\",}"},
  };
  for (const auto& c : refused) {
    httplib::Request req;
    req.method = c.method;
    req.path = c.path;
    req.body = c.body;
    auto r = env.client->send(req);
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, 400) << c.method << " " << c.path << ": " << r->body;
    EXPECT_EQ(RouteEnv::body(r)["error"], "invalid json") << c.path;
  }
  auto listed = RouteEnv::body(env.client->Get("/api/sessions"));
  ASSERT_EQ(listed.size(), 1u) << listed.dump();
  EXPECT_EQ(listed[0]["pinned"], true);

  // Empty, or JSON without the member: read as empty.
  auto created = env.client->Post("/api/sessions", "", "application/json");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->status, 201);
  auto unpinned = env.client->Post("/api/sessions/" + id + "/pin", "[1]", "application/json");
  ASSERT_TRUE(unpinned);
  EXPECT_EQ(unpinned->status, 200);
  EXPECT_EQ(RouteEnv::body(unpinned)["pinned"], false);
}

}  // namespace
}  // namespace quillary::server

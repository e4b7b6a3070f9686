// Sign-in, sign-out, status and session restore against the fake account service, with the
// relay channel they bring and take away.

#include <latch>
#include <thread>

#include "server/account_test_support.h"

namespace quillary::server {
namespace {

// Model ids of a channel in order, for comparing a relay channel's models.
std::vector<std::string> modelIds(const config::ChannelConfig& ch) {
  std::vector<std::string> ids;
  for (const auto& m : ch.models) ids.push_back(m.id);
  return ids;
}

// Login fetches the relay's model list once and builds a single relay channel from it. The
// expected base gains /v1 and loses the trailing slash of the URL the service returned.
TEST_F(AccountServerTest, LoginBuildsRelayChannelAndKeepsRelayTokenFromThePage) {
  scriptLogin();
  auto h = start();
  auto a = call(h, "POST", "/api/auth/login", R"({"username":"ann","password":"pw"})");
  ASSERT_EQ(a.status, 200) << a.body.dump();
  EXPECT_EQ(a.body["username"], "ann");
  EXPECT_EQ(a.body["relay_base_url"], "https://relay.example.com/");
  EXPECT_EQ(a.body["embedding_model"], "emb-1");
  // The raw relay token must not appear anywhere in the JSON the page receives.
  EXPECT_EQ(a.body.dump().find("sk-relay"), std::string::npos);

  auto [cfg, mem] = server_->snapshotConfig();
  auto channels = server_->EffectiveChannels(cfg);
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(channels[0].name, "账号中转");
  EXPECT_EQ(channels[0].base_url, "https://relay.example.com/v1");
  EXPECT_EQ(channels[0].api_key, "sk-relay");
  EXPECT_EQ(modelIds(channels[0]), (std::vector<std::string>{"chat-a", "chat-b"}));
  EXPECT_EQ(fetchBases_, (std::vector<std::string>{"https://relay.example.com/v1"}));
  // The old default is not served by the relay: the first relay model takes over.
  EXPECT_EQ(cfg.llm.model, "chat-a");
  EXPECT_EQ(server_->relayModelsInfo()["status"], "ready");

  auto status = call(h, "GET", "/api/auth/status");
  EXPECT_EQ(status.body, (runtime::Json{{"enabled", true}, {"logged_in", true}, {"username", "ann"},
                                        {"relay_ready", true}, {"relay_warning", ""}}));
  // The session token is stored, and the relay credentials were applied exactly once with all four
  // fields from the login answer.
  EXPECT_EQ(store_->Token().first, "tok-1");
  ASSERT_EQ(credsCalls().size(), 1u);
  EXPECT_EQ(credsCalls()[0], (relay::RelayCreds{"https://relay.example.com/", "sk-relay", "emb-1", "rr-1"}));
}

// While signed in, the local api keys are blanked in the config snapshot. After logout they come
// back, the relay channel and session file are gone, and null is applied as credentials.
TEST_F(AccountServerTest, LogoutGivesBackTheUsersOwnKeys) {
  scriptLogin();
  fake_.answer("POST /api/v1/auth/logout", 200, "{}");
  auto h = start();
  ASSERT_EQ(call(h, "POST", "/api/auth/login", R"({"username":"ann","password":"pw"})").status, 200);
  {
    auto [cfg, mem] = server_->snapshotConfig();
    EXPECT_EQ(cfg.llm.channels[0].api_key, "");
    EXPECT_EQ(cfg.embedding.api_key, "");
    EXPECT_EQ(cfg.rerank.api_key, "");
  }
  auto out = call(h, "POST", "/api/auth/logout");
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(out.body, (runtime::Json{{"ok", true}}));
  auto [cfg, mem] = server_->snapshotConfig();
  EXPECT_EQ(cfg.llm.channels[0].api_key, "sk-local");
  EXPECT_EQ(cfg.embedding.api_key, "emb-local");
  EXPECT_EQ(cfg.rerank.api_key, "rr-local");
  EXPECT_EQ(server_->EffectiveChannels(cfg), cfg.llm.channels);
  EXPECT_EQ(server_->RelayCredentials(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(store_->path()));
  auto logout = fake_.requests("POST /api/v1/auth/logout");
  ASSERT_EQ(logout.size(), 1u);
  // The service logout is sent with the stored token as a bearer token.
  EXPECT_EQ(logout[0].authorization, "Bearer tok-1");
  ASSERT_EQ(credsCalls().size(), 2u);
  EXPECT_EQ(credsCalls()[1], std::nullopt);
}

// With no stored token, logout answers 200 without any request to the account service.
TEST_F(AccountServerTest, LogoutWithoutTokenCallsNoService) {
  auto h = start();
  auto out = call(h, "POST", "/api/auth/logout");
  EXPECT_EQ(out.status, 200);
  EXPECT_TRUE(fake_.requests().empty());
}

// Each service failure maps to one answer: a 401 becomes the fixed invalid-credentials message, a
// 500 becomes a 502 with the service text, and an empty token becomes a 502.
TEST_F(AccountServerTest, LoginFailures) {
  struct Case {
    int serviceStatus;
    const char* serviceBody;
    int status;
    runtime::Json body;
  } cases[] = {
      {401, R"({"error":"bad password"})", 401, {{"error", "invalid credentials"}}},
      {500, R"({"error":"db down"})", 502, {{"error", "cloud: status 500: db down"}}},
      {200, R"({"token":""})", 502, {{"error", "cloud: login returned empty token"}}},
  };
  auto h = start();
  for (const auto& c : cases) {
    fake_.answer("POST /api/v1/auth/login", c.serviceStatus, c.serviceBody);
    auto a = call(h, "POST", "/api/auth/login", R"({"username":"u","password":"p"})");
    EXPECT_EQ(a.status, c.status) << c.serviceBody;
    EXPECT_EQ(a.body, c.body) << c.serviceBody;
  }
  // A body that is not JSON is refused before the service is called.
  EXPECT_EQ(call(h, "POST", "/api/auth/login", "{nope").body, (runtime::Json{{"error", "invalid json"}}));
  // None of the failed logins stored a token.
  EXPECT_EQ(store_->Token().first, "");
  // start(false) runs without an account service, so every route that needs one answers 503.
  auto off = start(false);
  for (const char* path : {"/api/auth/login", "/api/auth/register", "/api/auth/register/code"}) {
    auto a = call(off, "POST", path, "{}");
    EXPECT_EQ(a.status, 503) << path;
    EXPECT_EQ(a.body, (runtime::Json{{"error", "account service not configured"}}));
  }
}

// A relay_user_disabled code on a later login ends the signed-in session and the relay. The
// service's 403 is passed through, and the code is recorded as the failure type.
TEST_F(AccountServerTest, BlockedRelayUserEndsTheSession) {
  scriptLogin();
  auto h = start();
  ASSERT_EQ(call(h, "POST", "/api/auth/login", R"({"username":"ann","password":"pw"})").status, 200);
  fake_.answer("POST /api/v1/auth/login", 403, R"({"code":"relay_user_disabled","error":"disabled"})");
  auto a = call(h, "POST", "/api/auth/login", R"({"username":"ann","password":"pw"})");
  EXPECT_EQ(a.status, 403);
  EXPECT_EQ(a.body, (runtime::Json{{"error", "disabled"}, {"code", "relay_user_disabled"}}));
  auto status = call(h, "GET", "/api/auth/status");
  EXPECT_EQ(status.body["logged_in"], false);
  EXPECT_EQ(status.body["relay_ready"], false);
  EXPECT_EQ(status.body["relay_warning"], "账号中转已被禁用，请联系管理员");
  EXPECT_EQ(server_->relayModelsInfo()["failure_type"], "relay_user_disabled");
}

// Registration passes a service 409 through with its code, and a success without relay fields
// still stores the session under the e-mail.
TEST_F(AccountServerTest, RegistrationPassesServiceErrorsThrough) {
  auto h = start();
  fake_.answer("POST /api/v1/auth/register/code", 200, "{}");
  EXPECT_EQ(call(h, "POST", "/api/auth/register/code", R"({"email":"a@b"})").body,
            (runtime::Json{{"ok", true}, {"expires_in", 600}}));
  fake_.answer("POST /api/v1/auth/register", 409, R"({"code":"email_taken","error":"taken"})");
  auto a = call(h, "POST", "/api/auth/register", R"({"email":"a@b","code":"1","invite":"i","password":"p"})");
  EXPECT_EQ(a.status, 409);
  EXPECT_EQ(a.body, (runtime::Json{{"error", "taken"}, {"code", "email_taken"}}));
  // Without relay credentials the session stands alone.
  fake_.answer("POST /api/v1/auth/register", 200, R"({"token":"t9"})");
  a = call(h, "POST", "/api/auth/register", R"({"email":"a@b","code":"1","invite":"i","password":"p"})");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body["username"], "a@b");
  EXPECT_EQ(a.body["relay_base_url"], "");
  EXPECT_EQ(server_->RelayCredentials(), nullptr);
  EXPECT_EQ(store_->Token(), (std::pair<std::string, std::string>{"t9", "a@b"}));
}

// A model fetch failing with HTTP 502 still yields one relay channel, holding m-local. The fetch
// is marked as fallback with failure type http_502.
TEST_F(AccountServerTest, FailedModelFetchFallsBackToDefaultModel) {
  fetch_ = [](const runtime::Context&, const std::string&, const std::string&) -> runtime::Result<std::vector<relay::RelayModel>> {
    return runtime::fail(runtime::Error::with_payload(relay::RelayHTTPStatus{502}, "status 502"));
  };
  scriptLogin();
  auto h = start();
  ASSERT_EQ(call(h, "POST", "/api/auth/login", R"({"username":"ann","password":"pw"})").status, 200);
  auto [cfg, mem] = server_->snapshotConfig();
  auto channels = server_->EffectiveChannels(cfg);
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_EQ(modelIds(channels[0]), (std::vector<std::string>{"m-local"}));
  auto view = server_->relayModelsInfo();
  EXPECT_EQ(view["status"], "fallback");
  EXPECT_EQ(view["failure_type"], "http_502");
}

// Refreshes are throttled by a TTL on the last fetch. A forced refresh that gets the banned-user
// code ends the session and restores the local channels and keys.
TEST_F(AccountServerTest, RefreshIsThrottledAndBanEndsSession) {
  scriptLogin();
  auto h = start();
  ASSERT_EQ(call(h, "POST", "/api/auth/login", R"({"username":"ann","password":"pw"})").status, 200);
  server_->refreshRelayChannel(false);
  // Just after the login's own fetch, an unforced refresh fetches nothing.
  EXPECT_EQ(fetchBases_.size(), 1u);  // within the TTL of the login fetch
  // 61 seconds on the fake clock is past the TTL: the status turns stale and the next unforced
  // refresh fetches again.
  clock_.advance(std::chrono::seconds(61));
  EXPECT_EQ(server_->relayModelsInfo()["status"], "stale");
  fetch_ = [](const runtime::Context&, const std::string&, const std::string&) { return models({"chat-z"}); };
  server_->refreshRelayChannel(false);
  EXPECT_EQ(fetchBases_.size(), 2u);
  auto [cfg, mem] = server_->snapshotConfig();
  EXPECT_EQ(modelIds(server_->EffectiveChannels(cfg)[0]), (std::vector<std::string>{"chat-z"}));
  EXPECT_EQ(server_->relayModelsInfo()["status"], "ready");

  fetch_ = [](const runtime::Context&, const std::string&, const std::string&) -> runtime::Result<std::vector<relay::RelayModel>> {
    return runtime::fail(runtime::Error::coded(std::string(relay::kRelayUserBannedCode), "status 403"));
  };
  // Forced, so it fetches although the last fetch is still fresh.
  server_->refreshRelayChannel(true);
  auto status = call(h, "GET", "/api/auth/status");
  EXPECT_EQ(status.body["logged_in"], false);
  EXPECT_EQ(status.body["relay_warning"], "账号中转已停用，请联系管理员");
  auto [after, m2] = server_->snapshotConfig();
  EXPECT_EQ(server_->EffectiveChannels(after), after.llm.channels);
  EXPECT_EQ(after.llm.channels[0].api_key, "sk-local");
}

// A refresh still fetching when logout happens must not bring the relay channel back once its
// fetch returns.
TEST_F(AccountServerTest, RefreshFinishingAfterLogoutDoesNotReviveRelay) {
  scriptLogin();
  auto h = start();
  ASSERT_EQ(call(h, "POST", "/api/auth/login", R"({"username":"ann","password":"pw"})").status, 200);
  // entered signals that the fetch has started; released holds it until logout has finished.
  std::latch entered(1), released(1);
  fetch_ = [&](const runtime::Context&, const std::string&, const std::string&) {
    entered.count_down();
    released.wait();
    return models({"chat-late"});
  };
  std::thread refresh([this] { server_->refreshRelayChannel(true); });
  entered.wait();
  ASSERT_EQ(call(h, "POST", "/api/auth/logout").status, 200);
  released.count_down();
  refresh.join();
  auto [cfg, mem] = server_->snapshotConfig();
  // After the late fetch returns, only the user's own channels are in effect, and no successful
  // fetch time was recorded.
  EXPECT_EQ(server_->EffectiveChannels(cfg), cfg.llm.channels);
  EXPECT_EQ(server_->relayModelsInfo()["status"], "ready");
  EXPECT_FALSE(server_->relayModelsInfo().contains("last_success_at"));
}

// Restoring a live session applies relay credentials from the session answer, authorising with the
// stored token.
TEST_F(AccountServerTest, RestoreSessionOutcomes) {
  store_->Save("tok-1", "ann");
  fake_.answer("GET /api/v1/auth/session", 200,
               R"({"token":"tok-1","relay_base_url":"https://relay.example.com","api_token":"sk-relay"})");
  start();
  server_->RestoreSession(runtime::Context());
  ASSERT_NE(server_->RelayCredentials(), nullptr);
  EXPECT_EQ(fake_.requests("GET /api/v1/auth/session").at(0).authorization, "Bearer tok-1");

  // A dead session clears the file and the relay sections, as a logout would.
  fake_.answer("GET /api/v1/auth/session", 401, R"({"error":"expired"})");
  server_->RestoreSession(runtime::Context());
  EXPECT_EQ(server_->RelayCredentials(), nullptr);
  EXPECT_FALSE(std::filesystem::exists(store_->path()));
  EXPECT_EQ(credsCalls().back(), std::nullopt);
  EXPECT_EQ(server_->snapshotConfig().first.llm.channels[0].api_key, "sk-local");
}

// Port 1 on the loopback address stands for an unreachable service, so restore fails without an
// HTTP status and takes the branch that keeps the stored session.
TEST_F(AccountServerTest, UnreachableServiceKeepsStoredSession) {
  store_->Save("tok-1", "ann");
  start(true, "http://127.0.0.1:1");
  server_->RestoreSession(runtime::Context());
  EXPECT_TRUE(std::filesystem::exists(store_->path()));
  EXPECT_EQ(store_->Token().first, "tok-1");
  EXPECT_EQ(server_->RelayCredentials(), nullptr);
}

}  // namespace
}  // namespace quillary::server

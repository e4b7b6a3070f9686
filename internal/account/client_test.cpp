// The account client against the fake account service.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "account/client.h"
#include "fake_account/fake_account.h"

namespace quillary::account {
namespace {

// Each test gets a new fake service; client() adds a trailing "/" so every test also covers the
// trimming in New.
class ClientTest : public ::testing::Test {
 protected:
  Client client() {
    auto c = Client::New(fake.base_url() + "/");
    EXPECT_TRUE(c.has_value());
    return *c;
  }
  testsupport::FakeAccount fake;
  runtime::Context ctx;
};

TEST_F(ClientTest, LoginSendsCredentialsAndReadsRelayGrant) {
  fake.answer("POST /api/v1/auth/login", 200,
              R"({"token":"t1","username":"ann","relay_base_url":"https://relay/","api_token":"sk-r",)"
              R"("embedding_model":"emb","rerank_model":"rr"})");
  // The quote and space in the password check that the JSON body is escaped.
  auto r = client().Login(ctx, "ann", "p\"w d");
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->token, "t1");
  EXPECT_EQ(r->relay_base_url, "https://relay/");
  EXPECT_EQ(r->api_token, "sk-r");
  EXPECT_EQ(r->rerank_model, "rr");
  auto reqs = fake.requests();
  ASSERT_EQ(reqs.size(), 1u);
  // A trailing "/" on the base URL gives single-slash paths.
  EXPECT_EQ(reqs[0].path, "/api/v1/auth/login");
  EXPECT_EQ(reqs[0].content_type, "application/json");
  EXPECT_EQ(reqs[0].authorization, "");
  EXPECT_EQ(nlohmann::json::parse(reqs[0].body), (nlohmann::json{{"username", "ann"}, {"password", "p\"w d"}}));
}

// Routes not set on the fake answer 404, which is what triggers the retry on the older paths.
TEST_F(ClientTest, LoginAndLogoutFallBackToTheOlderPathOn404) {
  fake.answer("POST /api/login", 200, R"({"token":"old"})");
  fake.answer("POST /api/logout", 200, "{}");
  auto r = client().Login(ctx, "u", "p");
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->token, "old");
  ASSERT_TRUE(client().Logout(ctx, "tok").has_value());
  auto logout = fake.requests("POST /api/logout");
  ASSERT_EQ(logout.size(), 1u);
  EXPECT_EQ(logout[0].authorization, "Bearer tok");
  // The new logout path is tried exactly once before the fallback.
  EXPECT_EQ(fake.requests("POST /api/v1/auth/logout").size(), 1u);
}

TEST_F(ClientTest, OtherRoutesNeverFallBack) {
  auto c = client();
  auto code = c.SendRegisterCode(ctx, "a@b");
  ASSERT_FALSE(code.has_value());
  // With no JSON body, the message repeats the status as its text.
  EXPECT_EQ(code.error().message(), "cloud: status 404: status 404");
  EXPECT_FALSE(c.Register(ctx, {"a@b", "1", "inv", "pw"}).has_value());
  EXPECT_FALSE(c.Session(ctx, "t").has_value());
  // Three requests for three calls shows that none of these routes retries.
  EXPECT_EQ(fake.requests().size(), 3u);
}

TEST_F(ClientTest, StatusErrorsCarryCodeAndMessage) {
  fake.answer("POST /api/v1/auth/login", 403, R"({"code":"relay_user_banned","error":"banned by admin"})");
  auto r = client().Login(ctx, "u", "p");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "cloud: status 403 [relay_user_banned]: banned by admin");
  EXPECT_TRUE(IsRelayUserBlocked(r.error()));
  EXPECT_FALSE(IsUnauthorized(r.error()));
  // Still recognisable after the caller wraps it.
  EXPECT_TRUE(IsRelayUserBlocked(r.error().wrap("login")));

  // A body that is not JSON still yields a StatusError with code 401.
  fake.answer("GET /api/v1/auth/session", 401, "not json");
  auto s = client().Session(ctx, "t");
  ASSERT_FALSE(s.has_value());
  EXPECT_TRUE(IsUnauthorized(s.error()));
  EXPECT_FALSE(IsRelayUserBlocked(s.error()));
  EXPECT_EQ(s.error().message(), "cloud: status 401: status 401");
}

TEST_F(ClientTest, AnswersWithoutTokenOrBodyAreErrors) {
  fake.answer("POST /api/v1/auth/login", 200, R"({"token":""})");
  fake.answer("POST /api/v1/auth/register", 200, R"({"username":"x"})");
  // An empty body fails to parse, and Session has no token check, so the error is a decode error
  // naming the path.
  fake.answer("GET /api/v1/auth/session", 200, "");
  EXPECT_EQ(client().Login(ctx, "u", "p").error().message(), "cloud: login returned empty token");
  EXPECT_EQ(client().Register(ctx, {"e", "c", "i", "p"}).error().message(), "cloud: register returned empty token");
  auto s = client().Session(ctx, "t");
  ASSERT_FALSE(s.has_value());
  EXPECT_TRUE(s.error().message().starts_with("cloud: decode /api/v1/auth/session: ")) << s.error().message();
}

TEST_F(ClientTest, AnnouncementsSendTokenOnlyWhenGiven) {
  fake.answer("GET /api/v1/announcements", 200,
              R"({"announcements":[{"id":7,"title":"T","body":"B","ends_at":"2030-01-01T00:00:00Z"}]})");
  auto list = client().Announcements(ctx, "tok");
  ASSERT_TRUE(list.has_value()) << list.error().message();
  ASSERT_EQ(list->size(), 1u);
  // The fourth field is empty because the JSON has no member for it.
  EXPECT_EQ((*list)[0], (Announcement{7, "T", "B", "", "2030-01-01T00:00:00Z"}));
  ASSERT_TRUE(client().Announcements(ctx, "").has_value());
  auto reqs = fake.requests("GET /api/v1/announcements");
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].authorization, "Bearer tok");
  EXPECT_EQ(reqs[1].authorization, "");

  // Setting the route again replaces the earlier answer; "{}" decodes to an empty list.
  fake.answer("GET /api/v1/announcements", 200, "{}");
  auto none = client().Announcements(ctx, "tok");
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST_F(ClientTest, HealthNeeds200) {
  // No route is set yet, so the fake answers 404.
  EXPECT_EQ(client().Health(ctx).error().message(), "cloud: status 404: health check failed");
  fake.answer("GET /api/health", 200, "ok");
  EXPECT_TRUE(client().Health(ctx).has_value());
}

TEST_F(ClientTest, UnreachableServiceNamesMethodAndPath) {
  // Port 1 on loopback is expected to refuse, giving a transport error without a StatusError.
  auto c = Client::New("http://127.0.0.1:1");
  ASSERT_TRUE(c.has_value());
  auto r = c->Login(ctx, "u", "p");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().message().starts_with("cloud: POST /api/v1/auth/login: ")) << r.error().message();
  EXPECT_EQ(asStatusError(r.error()), nullptr);
}

TEST_F(ClientTest, FeedbackLeavesOutEmptyMembers) {
  fake.answer("POST /api/v1/feedback", 200, R"({"url":"https://f/1","post_id":"p1"})");
  FeedbackReport report;
  report.report_id = "fb-1-aa";
  report.category = "feedback";
  report.backend = {"1.0.0", "gcc", "linux", "x86_64"};
  // The session's empty and false members are left out, so only "id" is sent.
  report.session = FeedbackSession{"s1", "", false, ""};
  auto r = client().SubmitFeedback(ctx, "tok", report);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->url, "https://f/1");
  EXPECT_EQ(r->post_id, "p1");
  auto sent = nlohmann::json::parse(fake.requests("POST /api/v1/feedback").at(0).body);
  EXPECT_FALSE(sent.contains("description"));
  EXPECT_FALSE(sent.contains("errors"));
  EXPECT_FALSE(sent.contains("user_attachments"));
  EXPECT_EQ(sent["session"], (nlohmann::json{{"id", "s1"}}));
  EXPECT_EQ(sent["backend"]["os"], "linux");
}

TEST_F(ClientTest, SubmitErrorsPostsGzipBatch) {
  fake.answer("POST /api/v1/errors/batch", 202, "");
  errreport::Event event;
  event.error_code = "boom";
  ASSERT_TRUE(client().SubmitErrors(ctx, "tok", event).has_value());
  auto sent = fake.requests("POST /api/v1/errors/batch");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].content_encoding, "gzip");
  EXPECT_EQ(sent[0].authorization, "Bearer tok");
}

TEST(ClientURL, OnlyHttpsOrLoopbackHttp) {
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {{"https://acct.example.com", true},   {"http://127.0.0.1:8080", true}, {"http://localhost/", true},
               {"http://acct.example.com", false},   {"ftp://acct.example.com", false}, {"not a url", false},
               {"http://127.evil.example.com", false}};
  for (const auto& c : cases) EXPECT_EQ(Client::New(c.url).has_value(), c.ok) << c.url;
}

}  // namespace
}  // namespace quillary::account

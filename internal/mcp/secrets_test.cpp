/*
 * Tests keep-secret resolution, secret detection and redaction with table-driven cases. Failures
 * from ResolveKeepSecrets are inspected through the validation helper, which reads the error's
 * ServerValidationError payload, so each case can compare code, field and reason.
 */
#include <gtest/gtest.h>

#include "mcp/secrets.h"

namespace quillary::mcp {
namespace {

// Falls back to a static empty ServerValidationError when the payload is missing, so the field
// comparisons fail instead of dereferencing null.
const ServerValidationError& validation(const Error& e) {
  static const ServerValidationError none;
  const auto* v = e.as<ServerValidationError>();
  return v ? *v : none;
}

TEST(ResolveKeepSecrets, PutsStoredValuesBack) {
  MCPServerConfig old{.transport = "streamable-http",
                      .url = "https://x.test/mcp?key=stored&a=1",
                      .headers = {{"Authorization", "Bearer old"}}};
  MCPServerConfig next{.transport = "streamable-http",
                       .url = "https://x.test/mcp?key=__KEEP__&a=2",
                       .headers = {{"authorization", "__KEEP__"}, {"X-New", "n"}},
                       .confirm = true};
  auto r = ResolveKeepSecrets(next, old);
  ASSERT_TRUE(r) << r.error().message();
  // Only the kept value changes and a=2 from the new URL stays; the rebuilt query puts a before
  // key.
  EXPECT_EQ(r->url, "https://x.test/mcp?a=2&key=stored");
  // The new header spelling is kept, with its value found case-blind among the old headers.
  EXPECT_EQ(r->headers, (std::map<std::string, std::string>{{"authorization", "Bearer old"}, {"X-New", "n"}}));
  // Fields unrelated to secrets pass through from the new record.
  EXPECT_TRUE(r->confirm);

  MCPServerConfig old_stdio{.command = "srv", .args = {"--token", "s3cret"}, .env = {{"api_key", "v"}}};
  auto args = ResolveKeepSecrets(MCPServerConfig{.command = "srv", .args = {"--token", "__KEEP__"}}, old_stdio);
  ASSERT_TRUE(args);
  // The flag argument is left as written and the placeholder at index 1 takes the old value at
  // index 1.
  EXPECT_EQ(args->args, (std::vector<std::string>{"--token", "s3cret"}));
  // The placeholder inside a longer value or in the path is left alone.
  auto untouched = ResolveKeepSecrets(MCPServerConfig{.transport = "sse", .url = "https://x.test/__KEEP__?k=a__KEEP__"},
                                      MCPServerConfig{.transport = "sse", .url = "https://x.test/sse?k=1"});
  // No error is raised when the placeholder matches no whole query value.
  ASSERT_TRUE(untouched);
  EXPECT_EQ(untouched->url, "https://x.test/__KEEP__?k=a__KEEP__");
}

TEST(ResolveKeepSecrets, MissingStoredValues) {
  struct Case {
    const char* label;
    MCPServerConfig next;
    MCPServerConfig old;
    std::string field;
    std::string reason;
  } cases[] = {
      {"env exact name", {.command = "srv", .env = {{"API_KEY", "__KEEP__"}}}, {.command = "srv", .env = {{"api_key", "v"}}},
       "env", "保留字段 API_KEY 没有旧值"},
      {"arg position", {.command = "srv", .args = {"--token", "__KEEP__"}}, {.command = "srv", .args = {"--token"}},
       "args", "保留参数不存在"},
      {"url old broken", {.transport = "sse", .url = "https://x.test/s?key=__KEEP__"},
       {.transport = "sse", .url = "https://x.test/\x01"}, "url", "保留 URL 凭据缺少旧值"},
      {"url old empty", {.transport = "sse", .url = "https://x.test/s?key=__KEEP__"}, {.transport = "sse", .url = ""},
       "url", "保留 URL 凭据 key 没有旧值"},
      {"header", {.transport = "sse", .url = "https://x.test", .headers = {{"X-Key", "__KEEP__"}}},
       {.transport = "sse", .url = "https://x.test"}, "headers", "保留字段 X-Key 没有旧值"},
      // A stored secret must not follow an edit that points the server somewhere else.
      {"new host", {.transport = "sse", .url = "https://evil.test/sse", .headers = {{"Authorization", "__KEEP__"}}},
       {.transport = "sse", .url = "https://x.test/sse", .headers = {{"Authorization", "Bearer t"}}}, "headers",
       "连接目标已变更，请重新填写凭据"},
      {"new port", {.transport = "sse", .url = "https://x.test:8443/sse?key=__KEEP__"},
       {.transport = "sse", .url = "https://x.test/sse?key=v"}, "url", "连接目标已变更，请重新填写凭据"},
      {"http downgrade", {.transport = "sse", .url = "http://x.test/sse", .headers = {{"A", "__KEEP__"}}},
       {.transport = "sse", .url = "https://x.test/sse", .headers = {{"A", "v"}}}, "headers",
       "连接目标已变更，请重新填写凭据"},
      {"new command", {.command = "curl", .env = {{"TOKEN", "__KEEP__"}}}, {.command = "srv", .env = {{"TOKEN", "v"}}},
       "env", "连接目标已变更，请重新填写凭据"},
  };
  // Each case must fail with keep_not_found plus the expected field and reason. An old URL that
  // does not parse fails early, while an empty old URL parses but holds no "key". For a changed
  // destination the field is the first one that took a stored value, such as url for the new port.
  for (const auto& c : cases) {
    auto r = ResolveKeepSecrets(c.next, c.old);
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(validation(r.error()).code, "keep_not_found") << c.label;
    EXPECT_EQ(validation(r.error()).field, c.field) << c.label;
    EXPECT_EQ(validation(r.error()).reason, c.reason) << c.label;
  }
  // Same place written differently (default port, host case) keeps the secret.
  auto same = ResolveKeepSecrets(
      MCPServerConfig{.transport = "sse", .url = "https://X.test:443/new", .headers = {{"A", "__KEEP__"}}},
      MCPServerConfig{.transport = "sse", .url = "https://x.test/old", .headers = {{"A", "v"}}});
  // Same place written differently: X.test and x.test compare lowercased, 443 is https's default
  // port, and the path may change.
  ASSERT_TRUE(same);
  EXPECT_EQ(same->headers.at("A"), "v");
}

TEST(SecretDetection, Args) {
  struct Case {
    std::vector<std::string> args;
    bool secret;
  } cases[] = {
      {{"-H", "anything"}, true},       {{"x", "-H"}, false},          {{"sk-abc"}, true},
      {{"--api-key=v"}, true},          {{"--model=large"}, false},    {{"Authorization: x"}, true},
      {{"--auth", "v"}, true},          {{"--header=x", "v"}, true},   {{"plain", "words"}, false},
      {{"--password"}, true},           {{}, false},
  };
  // "--header=x" makes "v" secret through the flag name before "="; "--model=large" and "plain
  // words" hold no secret-looking name.
  for (const auto& c : cases) EXPECT_EQ(ArgsContainSecret(c.args), c.secret) << ::testing::PrintToString(c.args);
}

TEST(SecretDetection, SecretSetAndAuthType) {
  // Empty env and header values are not secrets.
  EXPECT_FALSE(SecretSet(MCPServerConfig{.command = "c", .env = {{"A", ""}}, .headers = {{"H", ""}}}));
  EXPECT_TRUE(SecretSet(MCPServerConfig{.command = "c", .env = {{"A", "v"}}}));
  // "access_token" counts because it contains "token".
  EXPECT_TRUE(SecretSet(MCPServerConfig{.url = "https://x.test/?access_token=1"}));
  EXPECT_FALSE(SecretSet(MCPServerConfig{.url = "https://x.test/?page=1"}));
  EXPECT_TRUE(SecretSet(MCPServerConfig{.command = "c", .args = {"-H", "v"}}));

  EXPECT_EQ(AuthType({}), "none");
  // The header name is lowercased and the value trimmed and lowercased before the bearer test.
  EXPECT_EQ(AuthType({{"authorization", "  BEARER abc"}}), "bearer");
  // An Authorization header that is not bearer falls through to "custom".
  EXPECT_EQ(AuthType({{"Authorization", "Basic abc"}}), "custom");
  EXPECT_EQ(AuthType({{"X-API-Key", "k"}}), "api_key");
  EXPECT_EQ(AuthType({{"X-Other", "k"}}), "custom");
}

TEST(SanitizeError, RedactsEverySecretKind) {
  ServerConfig s{.command = "srv",
                 .args = {"--api-key", "argsecret", "--token=tokval", "Authorization: Bearer argbearer"},
                 .env = {{"KEY", "envsecret"}},
                 .url = "https://x.test/mcp?sig=a%2Fb&q=hello+world",
                 .headers = {{"Authorization", "Bearer tok123"}}};
  // Nine secret forms appear once each: the header value, its bare token, the env value, the query
  // value raw and decoded, "hello world" decoded from "hello+world", the argument after a flag,
  // the "=" value and the bearer token from an argument.
  Error e("failed: tok123 envsecret a/b a%2Fb hello world argsecret tokval argbearer Bearer tok123");
  EXPECT_EQ(SanitizeError(&e, s),
            "failed: [redacted] [redacted] [redacted] [redacted] [redacted] [redacted] [redacted] [redacted] [redacted]");
  EXPECT_EQ(SanitizeError(nullptr, s), "");

  // 600 single-byte characters are cut to 500 plus "…".
  Error long_text(std::string(600, 'x'));
  std::string cut = SanitizeError(&long_text, ServerConfig{});
  EXPECT_EQ(cut, std::string(500, 'x') + "…");
  std::string text;
  // 501 three-byte characters keep 500, so 1500 bytes plus the ellipsis, which shows the cut never
  // splits a character.
  for (int i = 0; i < 501; ++i) text += "错";
  Error chinese(text);
  std::string cut_cn = SanitizeError(&chinese, ServerConfig{});
  EXPECT_EQ(cut_cn.size(), 500u * 3 + std::string("…").size());
}

}  // namespace
}  // namespace quillary::mcp

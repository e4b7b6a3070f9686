/*
 * Tests the name rules, the per-field validation of single-server JSON, the exact user-facing
 * messages, import splitting, and conversion between stored and manager records. Most checks are
 * tables of input with the expected field and code, where an empty code means the input must be
 * accepted. A temporary folder and an empty file inside it give the cwd cases a real folder and a
 * real non-folder.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "mcp/server_config.h"
#include "temp_dir/temp_dir.h"

namespace quillary::mcp {
namespace {

// Concatenates unit n times; used to build names and JSON arrays of an exact length.
std::string repeat(std::string_view unit, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += unit;
  return out;
}

TEST(ServerName, Rules) {
  struct Case {
    std::string name;
    bool valid;
  } cases[] = {
      {repeat("网", 64), true}, {repeat("网", 65), false}, {"a-b.c_d", true}, {"-a", false},
      {".a", false},           {"_a", false},            {"", false},       {"a b", false},
      {"a/b", false},          {"Ab9", true},            {"\xff" "a", false}, {"٣x", true},
  };
  // The cases sit on each boundary: 64 versus 65 three-byte characters shows the limit counts code
  // points, a lone 0xff byte fails decoding, and a non-ASCII digit is accepted as a digit.
  for (const auto& c : cases) EXPECT_EQ(validServerName(c.name), c.valid) << c.name;
}

// When both field and code are empty, the JSON must parse and validate.
struct ValidationCase {
  const char* label;
  std::string json;
  std::string field;  // empty with code empty: valid
  std::string code;
};

TEST(ParseServerJSON, ValidationTable) {
  // Provides an existing folder for the accepted cwd case.
  testsupport::TempDir temp("mcp-cwd");
  std::string folder = temp.path().string();
  // Path of a regular file, created just below, so a cwd pointing at it fails as a non-folder.
  std::string a_file = (temp.path() / "a-file").string();
  { std::FILE* f = std::fopen(a_file.c_str(), "w"); if (f) std::fclose(f); }
  // A 65535-byte key plus a one-byte value sums to exactly kMaxSecretBytes, which is allowed
  // because the check is strictly greater.
  std::string secrets_ok = R"({"transport":"sse","url":"https://x.test","headers":{")" + std::string(65536 - 1 - 0, 'k') +
                           R"(":"v"}})";  // key + value = 65536 bytes
  // One byte more, 65537 in total, must be rejected.
  std::string secrets_over = R"({"transport":"sse","url":"https://x.test","headers":{")" + std::string(65536, 'k') +
                             R"(":"v"}})";
  // 99 repeated elements plus a final one give exactly 100 args; the next line gives 101.
  std::string args_100 = R"({"command":"c","args":[)" + repeat("\"a\",", 99) + R"("a"]})";
  std::string args_101 = R"({"command":"c","args":[)" + repeat("\"a\",", 100) + R"("a"]})";
  ValidationCase cases[] = {
      {"stdio", R"({"command":"run"})", "", ""},
      {"not json", "{", "", "invalid_server"},
      {"type SSE", R"({"type":"SSE","url":"https://x.test/sse"})", "", ""},
      {"transport HTTP", R"({"transport":"HTTP","url":"https://x.test/mcp"})", "", ""},
      {"websocket", R"({"transport":"websocket","url":"wss://x"})", "transport", "unknown_transport"},
      {"secrets at limit", secrets_ok, "", ""},
      {"secrets over", secrets_over, "env/headers", "secrets_too_large"},
      {"100 args", args_100, "", ""},
      {"101 args", args_101, "args", "too_many_args"},
      {"blank env key dropped", R"({"transport":"sse","url":"https://x.test","env":{"  ":"v"}})", "", ""},
      {"stdio headers", R"({"command":"c","headers":{"A":"b"}})", "", ""},
      {"stdio no command", R"({"command":"  "})", "command", "missing_command"},
      {"stdio with url", R"({"command":"c","url":"https://x"})", "url", "mixed_transport"},
      {"stdio cwd folder", R"({"command":"c","cwd":")" + folder + R"("})", "", ""},
      {"stdio cwd file", R"({"command":"c","cwd":")" + a_file + R"("})", "cwd", "invalid_cwd"},
      {"stdio cwd missing", R"({"command":"c","cwd":"/no/such/folder"})", "cwd", "invalid_cwd"},
      {"sse no url", R"({"transport":"sse"})", "url", "missing_url"},
      {"sse with cwd", R"({"transport":"sse","url":"https://x","cwd":"/tmp"})", "transport", "mixed_transport"},
      {"sse with args", R"({"transport":"sse","url":"https://x","args":["a"]})", "transport", "mixed_transport"},
      {"userinfo", R"({"transport":"sse","url":"https://u:p@x.test/sse"})", "url", "url_userinfo"},
      {"ftp", R"({"transport":"sse","url":"ftp://x.test/sse"})", "url", "invalid_url"},
      {"no host", R"({"transport":"sse","url":"http:///sse"})", "url", "invalid_url"},
      {"relative", R"({"transport":"sse","url":"/sse"})", "url", "invalid_url"},
      {"capital scheme", R"({"transport":"sse","url":"HTTPS://x.test/sse"})", "", ""},
  };
  // Accepted cases continue early; rejected ones must carry a ServerValidationError with the
  // expected field and code.
  for (const auto& c : cases) {
    auto parsed = ParseServerJSON("srv", c.json);
    if (c.code.empty()) {
      EXPECT_TRUE(parsed) << c.label << ": " << (parsed ? "" : parsed.error().message());
      continue;
    }
    ASSERT_FALSE(parsed) << c.label;
    const auto* v = parsed.error().as<ServerValidationError>();
    ASSERT_NE(v, nullptr) << c.label;
    EXPECT_EQ(v->field, c.field) << c.label;
    EXPECT_EQ(v->code, c.code) << c.label;
  }
}

TEST(ParseServerJSON, NormalisesAndReportsTexts) {
  // The key " K " trims to "K", not to nothing, so env survives compaction and the HTTP rules
  // refuse it.
  auto s = ParseServerJSON("srv", R"({"type":"http","url":"  https://x.test/mcp  ","env":{" K ":"v"},"enabled":false})");
  ASSERT_FALSE(s);  // env on an HTTP server
  EXPECT_EQ(s.error().message(), "transport: HTTP 连接不能同时设置 stdio 字段");

  // Spaces around the url and the header key are trimmed and the empty header key is dropped,
  // while type http maps to streamable-http.
  auto ok = ParseServerJSON("srv", R"({"type":"http","url":"  https://x.test/mcp  ","headers":{" A ":"v","":"w"}})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->transport, "streamable-http");
  EXPECT_EQ(ok->url, "https://x.test/mcp");
  EXPECT_EQ(ok->headers, (std::map<std::string, std::string>{{"A", "v"}}));
  // No enabled key was given, so it stays unset.
  EXPECT_FALSE(ok->enabled.has_value());

  auto missing = ParseServerJSON("srv", R"({"transport":"sse"})");
  EXPECT_EQ(missing.error().message(), "url: sse 连接缺 url");
  auto bad = ParseServerJSON("srv", "[]");
  EXPECT_EQ(bad.error().message(), "不是有效的 server JSON");
  auto name = ParseServerJSON("-x", R"({"command":"c"})");
  EXPECT_EQ(name.error().message(), "name: 只能包含字母、数字、点、下划线和短横线，最长 64 字符");
  // A 70000-byte value alone exceeds the limit, and the message embeds the limit as a number.
  auto big = ParseServerJSON("srv", R"({"command":"c","env":{"K":")" + std::string(70000, 'v') + R"("}})");
  EXPECT_EQ(big.error().message(), "env/headers: env 与 headers 合计不能超过 65536 字节");
}

TEST(ParseImport, IssuesInNameOrder) {
  // "-bad" sorts before "beta" because '-' precedes letters, so the issues come out in that order
  // while the valid alpha and zeta are kept.
  auto r = ParseImport(R"({"mcpServers":{"zeta":{"command":"z"},"beta":{"transport":"sse"},"-bad":{"command":"c"},
                          "alpha":{"type":"sse","url":"https://a.test/sse"}}})");
  EXPECT_EQ(r.servers.size(), 2u);
  EXPECT_TRUE(r.servers.contains("alpha"));
  EXPECT_TRUE(r.servers.contains("zeta"));
  ASSERT_EQ(r.issues.size(), 2u);
  EXPECT_EQ(r.issues[0], (ImportIssue{.name = "-bad", .field = "name", .reason = "只能包含字母、数字、点、下划线和短横线，最长 64 字符", .code = "invalid_name"}));
  EXPECT_EQ(r.issues[1].name, "beta");
  EXPECT_EQ(r.issues[1].code, "missing_url");

  struct Case {
    const char* text;
    ImportIssue issue;
  } broken[] = {
      {"{nope", {.name = "", .field = "text", .reason = "JSON 语法错误", .code = "invalid_json"}},
      {R"({"mcpServers":[]})", {.name = "", .field = "text", .reason = "JSON 语法错误", .code = "invalid_json"}},
      {R"({"other":1})", {.name = "", .field = "mcpServers", .reason = "缺少 mcpServers 对象", .code = "missing_mcp_servers"}},
      {R"({"mcpServers":null})", {.name = "", .field = "mcpServers", .reason = "缺少 mcpServers 对象", .code = "missing_mcp_servers"}},
  };
  // Each broken document yields exactly one issue and no servers; an array for mcpServers is
  // reported like a syntax error, while null counts as missing.
  for (const auto& c : broken) {
    auto b = ParseImport(c.text);
    EXPECT_TRUE(b.servers.empty()) << c.text;
    ASSERT_EQ(b.issues.size(), 1u) << c.text;
    EXPECT_EQ(b.issues[0], c.issue) << c.text;
  }
  // An empty mcpServers object yields neither a server nor an issue.
  auto empty = ParseImport(R"({"mcpServers":{}})");
  EXPECT_TRUE(empty.servers.empty());
  EXPECT_TRUE(empty.issues.empty());
}

TEST(ServerConfigConversion, DropsEnabledAndCopies) {
  // enabled is set to false on the input to show that it survives neither direction of the
  // conversion.
  std::map<std::string, config::MCPServerConfig> in = {
      {"s", config::MCPServerConfig{.transport = "stdio", .command = "c", .args = {"a"}, .env = {{"K", "v"}},
                                    .confirm = true, .enabled = false}}};
  auto out = FromConfigMap(in);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out.at("s"), (ServerConfig{.transport = "stdio", .command = "c", .args = {"a"}, .env = {{"K", "v"}}, .confirm = true}));
  auto back = configFromServerConfig(out.at("s"));
  EXPECT_FALSE(back.enabled.has_value());
  EXPECT_EQ(back.command, "c");
}

}  // namespace
}  // namespace quillary::mcp

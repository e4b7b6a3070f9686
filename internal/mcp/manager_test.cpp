/*
 * Tests Manager, which serves ListTools and CallTool for named MCP servers reached over stdio,
 * streamable HTTP or legacy SSE, or registered in-process as builtins, and keeps a status for each
 * name. Each test builds a Config through config_with and makes calls. It then checks the returned
 * text, the exact error messages, what Status reports and, where status_path is set, the JSON
 * written to that file. Stdio tests start the fake server binary with a mode argument that picks
 * its behaviour. HTTP tests run an in-process fake and inspect the requests it recorded.
 */
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "fake_mcp/fake_mcp.h"
#include "mcp/manager.h"
#include "platform/child_process.h"
#include "runtime/clock.h"
#include "runtime/format.h"
#include "runtime/file.h"
#include "runtime/json.h"

namespace quillary::mcp {
namespace {

using namespace std::chrono_literals;

// The single argument is the fake's mode: "serve" by default, and other tests pass "pages",
// "noisy" or "exit".
ServerConfig fake_stdio(std::string mode = "serve") {
  return ServerConfig{.transport = "stdio", .command = QUILLARY_FAKE_MCP_STDIO, .args = {std::move(mode)}};
}

// mkdtemp replaces the XXXXXX suffix to make the directory unique; the destructor removes it with
// all its contents and ignores removal errors through the error_code overload.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "quillary-mcp-XXXXXX").string();
    // mkdtemp rewrites the template in place, which is why it gets the mutable buffer of a
    // non-const string.
    path_ = ::mkdtemp(tmpl.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // Only joins the name; no parent directory is created, so the status test's successful read of
  // "config/mcp-status.json" shows the manager made "config" itself.
  std::string file(const char* name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Builtin server answering only word_text; any other tool name fails, which lets a test drive a
// builtin's status to "error".
struct WpsServer : BuiltinServer {
  Result<std::string> Call(const Context&, std::string_view tool, std::string_view) override {
    if (tool == "word_text") return std::string("doc text");
    return runtime::fail("wps: unknown tool");
  }
  std::vector<ToolInfo> Tools() override { return {{.name = "word_text", .description = "reads", .input_schema = ""}}; }
};

// A 500ms close grace for stdio servers applies to every test; only tests that compare timestamps
// pass a FakeClock.
Config config_with(std::map<std::string, ServerConfig> servers, runtime::Clock* clock = nullptr) {
  Config c;
  c.servers = std::move(servers);
  c.clock = clock;
  c.stdio_close_grace = 500ms;
  return c;
}

// Status is "untested" before any contact and turns "ok" after a successful ListTools, with
// last_success_at equal to the fake clock's time.
TEST(ManagerStdio, ListsAndCallsTools) {
  runtime::FakeClock clock;
  Manager m(config_with({{"fake", fake_stdio()}}, &clock));
  Context ctx;
  EXPECT_EQ(m.Status("fake").state, "untested");
  auto tools = m.ListTools(ctx, "fake");
  ASSERT_TRUE(tools) << tools.error().message();
  ASSERT_EQ(tools->size(), 8u);
  EXPECT_EQ((*tools)[0].name, "echo");
  // The schema text is compared byte for byte, so its keys must come out in alphabetical order
  // ("properties" before "type").
  EXPECT_EQ((*tools)[0].input_schema, R"({"properties":{"text":{"type":"string"}},"type":"object"})");
  EXPECT_EQ((*tools)[2], (ToolInfo{.name = "image", .description = "", .input_schema = ""}));
  auto status = m.Status("fake");
  EXPECT_EQ(status.state, "ok");
  EXPECT_EQ(status.last_success_at, clock.now());

  struct Case {
    const char* tool;
    const char* args;
    const char* text;
  } cases[] = {
      {"echo", R"({"text":"hi"})", "echo: hi"},
      {"pair", "", "a\nb"},
      {"image", "{}", ""},
      {"args", "", "<none>"},
      {"args", "null", "<none>"},
      {"args", "[1,2]", "[1,2]"},
  };
  for (const auto& c : cases) {
    auto text = m.CallTool(ctx, "fake", c.tool, c.args);
    ASSERT_TRUE(text) << c.tool << ": " << text.error().message();
    EXPECT_EQ(*text, c.text) << c.tool << " " << c.args;
  }
}

// A result the server flags as an error becomes an error carrying kToolErrorCode; the same message
// is stored as the server's last_error and its state becomes "error".
TEST(ManagerStdio, ToolFlaggedAsErrorIsAnError) {
  Manager m(config_with({{"fake", fake_stdio()}}));
  auto r = m.CallTool(Context(), "fake", "fail", R"({"detail":"disk full"})");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(kToolErrorCode));
  EXPECT_EQ(r.error().message(), "mcp: call_tool fake/fail: tool failed: disk full");
  EXPECT_EQ(m.Status("fake").state, "error");
  EXPECT_EQ(m.Status("fake").last_error, "mcp: call_tool fake/fail: tool failed: disk full");
}

// Malformed argument JSON is rejected with the "mcp: parse arguments: " prefix; an unknown tool
// reports the server's JSON-RPC code -32602 with its message.
TEST(ManagerStdio, ArgumentErrorsAndUnknownTools) {
  Manager m(config_with({{"fake", fake_stdio()}}));
  auto bad = m.CallTool(Context(), "fake", "echo", "{not json");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message().starts_with("mcp: parse arguments: ")) << bad.error().message();
  auto unknown_tool = m.CallTool(Context(), "fake", "nope", "{}");
  ASSERT_FALSE(unknown_tool);
  EXPECT_EQ(unknown_tool.error().message(), "mcp: call_tool fake/nope: jsonrpc error -32602: unknown tool: nope");
}

// Inherited PAPER_* variables must not reach the child, other inherited ones may, and configured
// entries override inherited ones even when they carry the PAPER_ prefix. The fake's "env" tool
// answers with a variable's value or "<unset>". setenv changes the whole process, so the variables
// are removed at the end.
TEST(ManagerStdio, ChildGetsNoPaperVariablesButItsOwn) {
  ::setenv("PAPER_LLM_API_KEY", "sk-parent-secret", 1);
  ::setenv("QUILLARY_MCP_VISIBLE", "inherited", 1);
  ServerConfig s = fake_stdio();
  s.env = {{"CONFIGURED", "mine"}, {"QUILLARY_MCP_VISIBLE", "overridden"}, {"PAPER_EXPLICIT", "given"}};
  Manager m(config_with({{"fake", s}}));
  // Returns the tool text or, on failure, the error message, so a failed call shows up in the
  // comparison output.
  auto value = [&](const char* name) {
    auto r = m.CallTool(Context(), "fake", "env", std::string(R"({"name":")") + name + "\"}");
    return r ? *r : r.error().message();
  };
  EXPECT_EQ(value("PAPER_LLM_API_KEY"), "<unset>");
  EXPECT_EQ(value("CONFIGURED"), "mine");
  EXPECT_EQ(value("QUILLARY_MCP_VISIBLE"), "overridden");
  EXPECT_EQ(value("PAPER_EXPLICIT"), "given");  // configured on purpose for this server
  ::unsetenv("PAPER_LLM_API_KEY");
  ::unsetenv("QUILLARY_MCP_VISIBLE");
}

// The "pages" server must be listed across pages to reach all eight tools, and the "noisy" server
// must still yield echo's answer.
TEST(ManagerStdio, FollowsPagesAndSkipsNoise) {
  Manager m(config_with({{"paged", fake_stdio("pages")}, {"noisy", fake_stdio("noisy")}}));
  auto paged = m.ListTools(Context(), "paged");
  ASSERT_TRUE(paged) << paged.error().message();
  EXPECT_EQ(paged->size(), 8u);
  auto noisy = m.CallTool(Context(), "noisy", "echo", R"({"text":"x"})");
  ASSERT_TRUE(noisy) << noisy.error().message();
  EXPECT_EQ(*noisy, "echo: x");
}

// With call_timeout at 200ms, "slow" fails with "context deadline exceeded"; the echo that follows
// on the same server must then get its own reply.
TEST(ManagerStdio, CallTimeoutLeavesTheSessionUsable) {
  Config c = config_with({{"fake", fake_stdio()}});
  c.call_timeout = 200ms;
  Manager m(std::move(c));
  auto slow = m.CallTool(Context(), "fake", "slow", "{}");
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().message(), "mcp: call_tool fake/slow: context deadline exceeded");
  auto echo = m.CallTool(Context(), "fake", "echo", R"({"text":"after"})");
  ASSERT_TRUE(echo) << echo.error().message();
  EXPECT_EQ(*echo, "echo: after");
}

// "crash" makes the server fail mid-call; the next call succeeding shows the manager connects
// again instead of reusing the dead session.
TEST(ManagerStdio, CrashedServerIsReconnected) {
  Manager m(config_with({{"fake", fake_stdio()}}));
  auto crash = m.CallTool(Context(), "fake", "crash", "{}");
  ASSERT_FALSE(crash);
  EXPECT_TRUE(crash.error().message().starts_with("mcp: call_tool fake/crash: ")) << crash.error().message();
  auto echo = m.CallTool(Context(), "fake", "echo", R"({"text":"again"})");
  ASSERT_TRUE(echo) << echo.error().message();
  EXPECT_EQ(*echo, "echo: again");
}

// "exit" mode fails during initialize, and a missing program fails at process start; both are
// reported under "connect <name>: ", and the failed start still sets the status to "error".
TEST(ManagerStdio, ServerThatExitsFailsToConnect) {
  Config c = config_with({{"gone", fake_stdio("exit")}, {"missing", ServerConfig{.command = "/no/such/program"}}});
  Manager m(std::move(c));
  auto gone = m.ListTools(Context(), "gone");
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().message().starts_with("mcp: connect gone: initialize: ")) << gone.error().message();
  auto missing = m.ListTools(Context(), "missing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message().starts_with("mcp: connect missing: start process /no/such/program"))
      << missing.error().message();
  EXPECT_EQ(m.Status("missing").state, "error");
}

// Servers merges builtin and configured names in sorted order without duplicates. The configured
// "wps" runs in "exit" mode and could not connect, so a successful ListTools shows the builtin
// answered.
TEST(Manager, BuiltinServersNeedNoConnection) {
  Manager m(config_with({{"b", fake_stdio()}, {"wps", fake_stdio("exit")}}));
  m.RegisterBuiltin("wps", std::make_shared<WpsServer>());
  m.RegisterBuiltin("alpha", std::make_shared<WpsServer>());
  EXPECT_EQ(m.Servers(), (std::vector<std::string>{"alpha", "b", "wps"}));
  auto tools = m.ListTools(Context(), "wps");  // wins over the configured server of the same name
  ASSERT_TRUE(tools);
  EXPECT_EQ(tools->at(0).name, "word_text");
  EXPECT_EQ(m.Status("wps").state, "ok");
  EXPECT_EQ(*m.CallTool(Context(), "alpha", "word_text", ""), "doc text");
  EXPECT_FALSE(m.CallTool(Context(), "alpha", "other", ""));
  EXPECT_EQ(m.Status("alpha").state, "error");
  EXPECT_FALSE(m.NeedsConfirm("alpha"));
}

// The unknown-server message lists the available names in byte order ("Zed" before "a"), and the
// failure is recorded under the unknown name.
TEST(Manager, UnknownServerAndStatusFile) {
  ScratchDir dir;
  runtime::FakeClock clock;
  std::string path = dir.file("config/mcp-status.json");
  {
    Config c = config_with({{"Zed", fake_stdio()}, {"a", fake_stdio()}}, &clock);
    c.status_path = path;
    Manager m(std::move(c));
    auto r = m.CallTool(Context(), "nope", "x", "");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "mcp: unknown server \"nope\"; available: [Zed a]");
    ASSERT_TRUE(m.ListTools(Context(), "a"));
  }
  // Read after the manager's scope has ended. The file holds only the servers that were contacted,
  // with sorted keys, two-space indentation and a trailing newline.
  auto text = runtime::read_file(path);
  ASSERT_TRUE(text);
  auto t = runtime::format_rfc3339(clock.now());
  EXPECT_EQ(*text, "{\n  \"servers\": {\n    \"a\": {\n      \"state\": \"ok\",\n      \"last_success_at\": \"" + t +
                       "\"\n    },\n    \"nope\": {\n      \"state\": \"error\",\n      \"last_error\": \"mcp: unknown "
                       "server \\\"nope\\\"; available: [Zed a]\",\n      \"last_error_at\": \"" + t + "\"\n    }\n  }\n}\n");
  // A restarted manager reads it back; servers never contacted are untested.
  Config again;
  again.status_path = path;
  // A Manager given only status_path loads the earlier statuses; "Zed" is absent from the file, so
  // it reads as "untested".
  Manager m2(std::move(again));
  EXPECT_EQ(m2.Status("a").state, "ok");
  EXPECT_EQ(m2.Status("a").last_success_at, clock.now());
  EXPECT_EQ(m2.Status("nope").state, "error");
  EXPECT_EQ(m2.Status("Zed").state, "untested");

  // A broken file counts as empty.
  std::ofstream(path) << "{broken";
  Config broken;
  broken.status_path = path;
  // An unparsable status file is treated as empty.
  EXPECT_EQ(Manager(std::move(broken)).Status("a").state, "untested");
}

TEST(Manager, ErrorsAreStoredAndReturnedWithoutSecrets) {
  ScratchDir dir;
  std::string path = dir.file("status.json");
  ServerConfig s{.transport = "sse",
                 .url = "http://10.255.255.1/sse?key=querysecret",
                 .headers = {{"Authorization", "Bearer headersecret"}}};
  Config c = config_with({{"plain", s}});
  c.status_path = path;
  Manager m(std::move(c));
  auto r = m.ListTools(Context(), "plain");
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().as<ServerValidationError>(), nullptr);
  EXPECT_EQ(r.error().as<ServerValidationError>()->code, "insecure_http");
  EXPECT_EQ(m.Status("plain").last_error, "allowInsecurePrivateNetwork: 明文 http:// 默认拒绝，请显式允许不安全连接");

  // A tool's error text that echoes the configured secrets.
  ServerConfig st = fake_stdio();
  st.env = {{"TOKEN", "envsecret"}};
  st.args = {"serve", "--api-key", "argsecret"};
  // SetServers replaces the configured set; the status_path given at construction stays in use.
  m.SetServers({{"leaky", st}});
  auto leak = m.CallTool(Context(), "leaky", "fail", R"({"detail":"envsecret argsecret"})");
  ASSERT_FALSE(leak);
  // Values of the configured env entries and args appear as "[redacted]" in the returned message.
  EXPECT_EQ(leak.error().message(), "mcp: call_tool leaky/fail: tool failed: [redacted] [redacted]");
  EXPECT_TRUE(leak.error().is(kToolErrorCode));
  auto file = runtime::read_file(path);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->find("envsecret"), std::string::npos);
  EXPECT_EQ(file->find("argsecret"), std::string::npos);
}

// Runs once with plain JSON answers and once with event-stream answers. Configured headers travel
// on the first request, which has no session id. The next request (the initialized notification)
// carries the returned "session-1" and the protocol version, and Close ends the session with
// DELETE.
TEST(ManagerHttp, StreamableSessionsAndHeaders) {
  for (bool events : {false, true}) {
    testsupport::FakeMcpHttp fake({.event_stream_answers = events});
    ServerConfig s{.transport = "http",
                   .url = fake.streamable_url(),
                   .headers = {{"authorization", "Bearer t0k"}, {"x-trace", "1"}},
                   .allow_insecure_private_network = true};
    Manager m(config_with({{"web", s}}));
    auto tools = m.ListTools(Context(), "web");
    ASSERT_TRUE(tools) << tools.error().message();
    EXPECT_EQ(tools->size(), 8u);
    auto echo = m.CallTool(Context(), "web", "echo", R"({"text":"over http"})");
    ASSERT_TRUE(echo) << echo.error().message();
    EXPECT_EQ(*echo, "echo: over http");
    ASSERT_TRUE(m.Close());
    auto reqs = fake.requests();
    ASSERT_GE(reqs.size(), 4u);
    EXPECT_EQ(reqs.front().headers.at("authorization"), "Bearer t0k");
    EXPECT_EQ(reqs.front().headers.at("x-trace"), "1");
    EXPECT_EQ(reqs.front().headers.count("mcp-session-id"), 0u);
    EXPECT_EQ(reqs[1].headers.at("mcp-session-id"), "session-1");  // notifications/initialized
    EXPECT_EQ(reqs[1].headers.at("mcp-protocol-version"), "2025-06-18");
    EXPECT_EQ(reqs.back().method, "DELETE");
  }
}

// "expiring" forgets its session, so the initialized notification fails with "session expired";
// "failing" answers 500, and its response body is quoted in the error.
TEST(ManagerHttp, StreamableFailures) {
  testsupport::FakeMcpHttp expiring({.forget_sessions = true});
  testsupport::FakeMcpHttp failing({.http_status_body = "upstream exploded"});
  auto server = [](std::string url) {
    return ServerConfig{.transport = "streamable-http", .url = std::move(url), .allow_insecure_private_network = true};
  };
  Manager m(config_with({{"expiring", server(expiring.streamable_url())}, {"failing", server(failing.streamable_url())}}));
  auto expired = m.ListTools(Context(), "expiring");
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error().message(), "mcp: connect expiring: initialized: streamable http: session expired");
  auto failed = m.ListTools(Context(), "failing");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            "mcp: connect failing: initialize: streamable http: status 500: upstream exploded");
}

// The configured "X-Key" is looked up as "x-key" on every recorded request, the event stream and
// the posted messages alike.
TEST(ManagerHttp, LegacySSE) {
  testsupport::FakeMcpHttp fake;
  ServerConfig s{.transport = "sse", .url = fake.sse_url(), .headers = {{"X-Key", "k1"}},
                 .allow_insecure_private_network = true};
  Manager m(config_with({{"legacy", s}}));
  auto tools = m.ListTools(Context(), "legacy");
  ASSERT_TRUE(tools) << tools.error().message();
  EXPECT_EQ(tools->size(), 8u);
  auto echo = m.CallTool(Context(), "legacy", "pair", "");
  ASSERT_TRUE(echo) << echo.error().message();
  EXPECT_EQ(*echo, "a\nb");
  for (const auto& r : fake.requests()) EXPECT_EQ(r.headers.at("x-key"), "k1") << r.method << " " << r.path;
}

// An endpoint event naming another origin is refused during connect.
TEST(ManagerHttp, LegacySSEEndpointElsewhereIsRefused) {
  testsupport::FakeMcpHttp fake({.endpoint_event = "http://127.0.0.2:1/steal"});
  ServerConfig s{.transport = "sse", .url = fake.sse_url(), .allow_insecure_private_network = true};
  Manager m(config_with({{"legacy", s}}));
  auto r = m.ListTools(Context(), "legacy");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "mcp: connect legacy: sse: endpoint on another origin refused");
}

// Re-applying the same map keeps a's session (one initialize), and changing only b's confirm flag
// leaves it too. Changing a's headers sends DELETE to a, and the next call initializes again
// (count 2). An empty map removes every server.
TEST(ManagerHttp, SetServersClosesOnlyChangedSessions) {
  testsupport::FakeMcpHttp a_server;
  testsupport::FakeMcpHttp b_server;
  auto server = [](std::string url) {
    return ServerConfig{.transport = "http", .url = std::move(url), .allow_insecure_private_network = true};
  };
  // The quotes around initialize keep "notifications/initialized" from being counted, because
  // there the word follows a slash and ends in "d".
  auto initializes = [](const testsupport::FakeMcpHttp& f) {
    int n = 0;
    for (const auto& r : f.requests()) n += r.body.find("\"initialize\"") != std::string::npos;
    return n;
  };
  std::map<std::string, ServerConfig> servers = {{"a", server(a_server.streamable_url())},
                                                 {"b", server(b_server.streamable_url())}};
  Manager m(config_with(servers));
  ASSERT_TRUE(m.ListTools(Context(), "a"));
  ASSERT_TRUE(m.ListTools(Context(), "a"));
  EXPECT_EQ(initializes(a_server), 1);  // the session is kept
  m.SetServers(servers);
  ASSERT_TRUE(m.ListTools(Context(), "a"));
  EXPECT_EQ(initializes(a_server), 1);
  servers["b"].confirm = true;  // B changes: A's session stays
  m.SetServers(servers);
  EXPECT_TRUE(m.NeedsConfirm("b"));
  ASSERT_TRUE(m.ListTools(Context(), "a"));
  EXPECT_EQ(initializes(a_server), 1);
  servers["a"].headers = {{"X-New", "1"}};
  m.SetServers(servers);
  EXPECT_EQ(a_server.requests().back().method, "DELETE");
  ASSERT_TRUE(m.ListTools(Context(), "a"));
  EXPECT_EQ(initializes(a_server), 2);
  m.SetServers({});
  EXPECT_EQ(m.Servers(), std::vector<std::string>{});
  EXPECT_FALSE(m.ListTools(Context(), "a"));
}

// Eight threads call echo at once with distinct text; all eight must get their own reply.
TEST(ManagerStdio, ConcurrentCallsShareOneSession) {
  Manager m(config_with({{"fake", fake_stdio()}}));
  std::vector<std::jthread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      auto r = m.CallTool(Context(), "fake", "echo", R"({"text":")" + std::to_string(i) + "\"}");
      if (r && *r == "echo: " + std::to_string(i)) ++ok;
    });
  }
  // Destroying the jthreads joins them, so every increment of ok is done before the check.
  threads.clear();
  EXPECT_EQ(ok.load(), 8);
}

// Terminate must escalate to SIGKILL for a child that ignores SIGTERM and must reap it. The poll
// waits up to 30s for the ping reply, so the child has set up its handler before the 50ms grace
// starts.
TEST(ChildProcess, CloseKillsAServerThatIgnoresItsInput) {
  auto child = platform::ChildProcess::Start(
      platform::ChildSpec{.program = QUILLARY_FAKE_MCP_STDIO, .args = {"hang"}, .env = mergeEnv({}), .cwd = ""});
  ASSERT_TRUE(child) << child.error().message();
  pid_t pid = (*child)->pid();
  // Wait for its answer to a ping, so it has set itself up to ignore SIGTERM.
  ASSERT_TRUE((*child)->WriteStdin(Context(), "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n"));
  pollfd fd{(*child)->stdout_fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&fd, 1, 30000), 1);
  int status = (*child)->Terminate(50ms);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  // Reaped: the id no longer names a process, not even a zombie.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
}

}  // namespace
}  // namespace quillary::mcp

// Integration tests against the reference "everything" MCP server from npm, which scripts/setup
// installs into tests/mcp-servers. They skip when node or that folder is missing.
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "mcp/manager.h"
#include "platform/child_process.h"

namespace quillary::mcp {
namespace {

using namespace std::chrono_literals;

// The environment variable overrides the directory built in as QUILLARY_MCP_SERVERS_DIR; an empty
// value counts as unset.
std::filesystem::path servers_dir() {
  if (const char* env = std::getenv("QUILLARY_MCP_SERVERS_DIR"); env && *env) return env;
  return QUILLARY_MCP_SERVERS_DIR;
}

// Checks each PATH entry in order for an executable named node and returns the first hit; an empty
// result makes the tests skip. An empty entry yields the relative path "node", checked against the
// working directory.
std::string find_node() {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    auto colon = rest.find(':');
    std::filesystem::path candidate = std::filesystem::path(rest.substr(0, colon)) / "node";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    // With no colon left the last entry has just been tried, so the loop ends.
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return "";
}

std::filesystem::path everything_entry() {
  return servers_dir() / "node_modules/@modelcontextprotocol/server-everything/dist/index.js";
}

// Declares `node` in the test's own scope so the body can pass it on; GTEST_SKIP returns from the
// test.
#define REQUIRE_REAL_SERVER()                                                                    \
  std::string node = find_node();                                                                \
  if (node.empty() || !std::filesystem::exists(everything_entry())) {                            \
    GTEST_SKIP() << "node or the npm MCP servers are missing (run scripts/setup)";               \
  }

Config config_for(std::string name, ServerConfig s) {
  Config c;
  c.servers = {{std::move(name), std::move(s)}};
  c.connect_timeout = 60s;  // node starts slowly under a loaded machine
  c.stdio_close_grace = 1s;
  return c;
}

// Shared by all three transports: it lists tools, makes two good calls, then one call the server
// rejects. The order matters because Status reads "ok" after the good calls and "error" only after
// the rejected one.
void expect_echo_and_tool_error(Manager& m, const std::string& name) {
  auto tools = m.ListTools(Context(), name);
  ASSERT_TRUE(tools) << tools.error().message();
  std::vector<std::string> names;
  for (const auto& t : *tools) names.push_back(t.name);
  EXPECT_NE(std::find(names.begin(), names.end(), "echo"), names.end()) << ::testing::PrintToString(names);
  EXPECT_NE(std::find(names.begin(), names.end(), "get-sum"), names.end());

  auto echo = m.CallTool(Context(), name, "echo", R"({"message":"你好 quillary"})");
  ASSERT_TRUE(echo) << echo.error().message();
  EXPECT_EQ(*echo, "Echo: 你好 quillary");
  auto sum = m.CallTool(Context(), name, "get-sum", R"({"a":2,"b":3})");
  ASSERT_TRUE(sum) << sum.error().message();
  // Only the digit is checked, since the wording of the sum reply belongs to the server.
  EXPECT_NE(sum->find('5'), std::string::npos) << *sum;
  EXPECT_EQ(m.Status(name).state, "ok");

  // Arguments the tool's schema refuses: the server flags the result as an error.
  auto invalid = m.CallTool(Context(), name, "get-sum", R"({"a":"two"})");
  // The rejected call fails with a message prefixed by server/tool, and it leaves the server's
  // status at "error", which is why this check comes last.
  ASSERT_FALSE(invalid);
  EXPECT_TRUE(invalid.error().message().starts_with("mcp: call_tool " + name + "/get-sum: ")) << invalid.error().message();
  EXPECT_EQ(m.Status(name).state, "error");
}

TEST(RealServer, Stdio) {
  REQUIRE_REAL_SERVER();
  ::setenv("PAPER_RAG_API_KEY", "sk-must-not-leak", 1);
  // The parent gets a secret-looking variable just before the Manager starts the child; get-env
  // then shows that the child received the configured env value but neither that variable's name
  // nor its value.
  Manager m(config_for("everything", ServerConfig{.transport = "stdio",
                                                  .command = node,
                                                  .args = {everything_entry().string(), "stdio"},
                                                  .env = {{"QUILLARY_GIVEN", "configured-value"}}}));
  expect_echo_and_tool_error(m, "everything");
  // get-env takes no input, so an empty argument string is passed.
  auto env = m.CallTool(Context(), "everything", "get-env", "");
  ASSERT_TRUE(env) << env.error().message();
  EXPECT_EQ(env->find("sk-must-not-leak"), std::string::npos);
  EXPECT_EQ(env->find("PAPER_RAG_API_KEY"), std::string::npos);
  EXPECT_NE(env->find("configured-value"), std::string::npos);
  // Close must report success after the calls.
  EXPECT_TRUE(m.Close());
  ::unsetenv("PAPER_RAG_API_KEY");
}

// Starts the server's HTTP transport on a loopback port and reads the port it announces.
class HttpServer {
 public:
  // Starts serve-loopback.mjs in the given mode and reads its stdout until the text after
  // "LISTENING " is followed by a newline, then parses the port from it. It gives up after 60
  // seconds, 4096 bytes of output, or end of stream, leaving the port at 0.
  HttpServer(const std::string& node, const char* mode) {
    auto child = platform::ChildProcess::Start(platform::ChildSpec{
        .program = node,
        .args = {(servers_dir() / "serve-loopback.mjs").string(), mode},
        .env = mergeEnv({}),
        .cwd = servers_dir().string()});
    if (!child) return;
    child_ = std::move(*child);
    std::string out;
    auto until = std::chrono::steady_clock::now() + 60s;
    while (port_ == 0 && std::chrono::steady_clock::now() < until && out.size() < 4096) {
      pollfd fd{child_->stdout_fd(), POLLIN, 0};
      // A one-second poll lets the loop recheck the deadline; timeouts and poll errors both just
      // retry.
      if (::poll(&fd, 1, 1000) <= 0) continue;
      char buf[256];
      ssize_t n = ::read(child_->stdout_fd(), buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
      // Waiting for the newline keeps a port number split across reads from being parsed
      // half-written; 10 is the length of "LISTENING ".
      if (auto at = out.find("LISTENING "); at != std::string::npos && out.find('\n', at) != std::string::npos) {
        port_ = std::stoi(out.substr(at + 10));
      }
    }
  }
  // A child that started is terminated when the test scope ends, including after a failed
  // assertion.
  ~HttpServer() {
    if (child_) child_->Terminate(200ms);
  }
  int port() const { return port_; }

 private:
  std::unique_ptr<platform::ChildProcess> child_;
  int port_ = 0;
};

TEST(RealServer, StreamableHTTP) {
  REQUIRE_REAL_SERVER();
  HttpServer server(node, "streamableHttp");
  // Port 0 means the announcement never arrived, and the test stops here.
  ASSERT_NE(server.port(), 0);
  Manager m(config_for("web", ServerConfig{.transport = "streamable-http",
                                           .url = "http://127.0.0.1:" + std::to_string(server.port()) + "/mcp",
                                           .allow_insecure_private_network = true}));
  expect_echo_and_tool_error(m, "web");
  EXPECT_TRUE(m.Close());
}

// The legacy transport uses the /sse endpoint, where the streamable one uses /mcp.
TEST(RealServer, LegacySSE) {
  REQUIRE_REAL_SERVER();
  HttpServer server(node, "sse");
  ASSERT_NE(server.port(), 0);
  Manager m(config_for("legacy", ServerConfig{.transport = "sse",
                                              .url = "http://127.0.0.1:" + std::to_string(server.port()) + "/sse",
                                              .allow_insecure_private_network = true}));
  expect_echo_and_tool_error(m, "legacy");
  EXPECT_TRUE(m.Close());
}

}  // namespace
}  // namespace quillary::mcp

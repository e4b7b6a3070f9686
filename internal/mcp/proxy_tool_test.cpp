/*
 * Tests drive ProxyTool through a scripted FakeCaller and FakeGate, so each action, error text and
 * confirmation decision can be checked without a real server. Every Run goes through the run
 * helper, which also asserts that the proxy reports failures inside the result rather than as an
 * error value. The confirmation test relies on FakeGate staying approved once a Wait succeeds,
 * which is how one approval covers later calls. The last test swaps the fake for a Manager that
 * starts a stdio fake server, so a real call and a tool failure come back through the same path.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "mcp/proxy_tool.h"
#include "runtime/json.h"

namespace quillary::mcp {
namespace {

// A caller with scripted servers that records what it was asked.
struct FakeCaller : Caller {
  // Returned by Servers() in this order; list_servers prints them one per line.
  std::vector<std::string> names;
  // std::less<> lets find take the string_view server name directly; a server absent from the map
  // needs no confirmation.
  std::map<std::string, bool, std::less<>> confirm;
  // A server missing from this map makes ListTools fail with the unknown-server text, which the
  // proxy passes through unchanged.
  std::map<std::string, std::vector<ToolInfo>, std::less<>> tools;
  // Returned by every CallTool; tests overwrite it with an empty string or a failure to reach the
  // empty-text and error branches.
  Result<std::string> call_result = std::string("result text");
  mutable std::mutex mu;
  std::vector<std::string> calls;  // "server/tool args"

  Result<std::string> CallTool(const Context&, std::string_view server, std::string_view tool,
                               std::string_view arguments) override {
    std::lock_guard lock(mu);
    // An absent or null arguments field reaches the caller as an empty string, which is why those
    // records end in a bare space.
    calls.push_back(std::string(server) + "/" + std::string(tool) + " " + std::string(arguments));
    return call_result;
  }
  Result<std::vector<ToolInfo>> ListTools(const Context&, std::string_view server) override {
    auto it = tools.find(server);
    if (it == tools.end()) return runtime::fail("mcp: unknown server \"" + std::string(server) + "\"");
    return it->second;
  }
  bool NeedsConfirm(std::string_view server) const override {
    auto it = confirm.find(server);
    return it != confirm.end() && it->second;
  }
  std::vector<std::string> Servers() const override { return names; }
};

// NeedsConfirmation stays true until a Wait returns success, and a failed Wait leaves it true;
// waits counts every Wait, approved or not.
struct FakeGate : ConfirmGate {
  bool confirmed = false;
  Result<void> answer;
  int waits = 0;
  bool NeedsConfirmation() const override { return !confirmed; }
  Result<void> Wait(const Context&) override {
    ++waits;
    if (answer) confirmed = true;
    return answer;
  }
};

// Unwraps Run's result, flagging the test if the proxy ever returns an error value; in that case
// it yields an empty Result so the following comparisons fail instead of dereferencing nothing.
tool::Result run(ProxyTool& p, std::string_view args) {
  auto r = p.Run(Context(), args);
  EXPECT_TRUE(r) << "the proxy never returns an error value";
  return r ? *r : tool::Result{};
}

TEST(ProxyTool, Definition) {
  ProxyTool p(std::make_shared<FakeCaller>(), nullptr);
  EXPECT_EQ(p.Name(), "mcp");
  // The exact byte length pins the parameter schema, so any edit to its text must update this
  // number.
  EXPECT_EQ(p.Parameters().size(), 563u);
  EXPECT_TRUE(runtime::parse_json(p.Parameters()));
  EXPECT_TRUE(p.Description().starts_with("调用已配置的外部 MCP server 的工具。"));
}

TEST(ProxyTool, Actions) {
  auto caller = std::make_shared<FakeCaller>();
  ProxyTool p(caller, nullptr);
  // An empty server list is reported as plain content with no error flag.
  EXPECT_EQ(run(p, R"({"action":"list_servers"})"), (tool::Result{.content = "未配置任何 MCP server。"}));
  caller->names = {"exa", "wps"};
  // Fields that list_servers does not use are ignored.
  EXPECT_EQ(run(p, R"({"action":"list_servers","server":"ignored"})").content, "已配置 server:\nexa\nwps");

  // The second tool has no description and no schema, so its entry is only the dash and its name,
  // with no schema line.
  caller->tools["exa"] = {{.name = "search", .description = "Web search", .input_schema = R"({"type":"object"})"},
                          {.name = "bare", .description = "", .input_schema = ""}};
  // A server with no tools still gets the header, with a count of 0.
  caller->tools["empty"] = {};
  EXPECT_EQ(run(p, R"({"action":"list_tools","server":"exa"})").content,
            "server exa 的工具(2 个):\n- search: Web search\n  schema: {\"type\":\"object\"}\n- bare");
  EXPECT_EQ(run(p, R"({"action":"list_tools","server":"empty"})").content, "server empty 的工具(0 个):");

  // Action names match case-sensitively, so LIST_TOOLS is unknown, and a missing action is
  // reported as the empty string.
  struct ErrorCase {
    const char* args;
    const char* text;
  } errors[] = {
      {R"({"action":"LIST_TOOLS"})", "mcp: 未知 action \"LIST_TOOLS\"(支持 list_servers/list_tools/call_tool)"},
      {R"({})", "mcp: 未知 action \"\"(支持 list_servers/list_tools/call_tool)"},
      {R"({"action":"list_tools"})", "mcp: list_tools 需要 server 参数"},
      {R"({"action":"list_tools","server":"nope"})", "mcp: unknown server \"nope\""},
      {R"({"action":"call_tool","server":"exa"})", "mcp: call_tool 需要 server 和 tool 参数"},
  };
  for (const auto& e : errors) EXPECT_EQ(run(p, e.args), (tool::Result{.content = e.text, .is_error = true})) << e.args;
  // Malformed JSON also comes back as an error result; only the prefix is checked because the
  // parser's own message follows it.
  auto undecodable = run(p, "{oops");
  EXPECT_TRUE(undecodable.is_error);
  EXPECT_TRUE(undecodable.content.starts_with("mcp: 解析参数失败: ")) << undecodable.content;

  // arguments is forwarded as raw JSON text, so an array reaches the caller as [1,"a"] rather than
  // being rejected.
  EXPECT_EQ(run(p, R"({"action":"call_tool","server":"exa","tool":"search","arguments":[1,"a"]})").content, "result text");
  run(p, R"({"action":"call_tool","server":"exa","tool":"search"})");
  run(p, R"({"action":"call_tool","server":"exa","tool":"search","arguments":null})");
  EXPECT_EQ(caller->calls, (std::vector<std::string>{"exa/search [1,\"a\"]", "exa/search ", "exa/search "}));

  // An empty tool reply is replaced by a fixed notice and is not marked as an error.
  caller->call_result = std::string();
  EXPECT_EQ(run(p, R"({"action":"call_tool","server":"exa","tool":"image"})"),
            (tool::Result{.content = "(工具未返回文本内容)"}));
  caller->call_result = runtime::fail("mcp: call_tool exa/search: tool failed: quota");
  EXPECT_EQ(run(p, R"({"action":"call_tool","server":"exa","tool":"search"})"),
            (tool::Result{.content = "mcp: call_tool exa/search: tool failed: quota", .is_error = true}));
}

TEST(ProxyTool, ConfirmationThroughTheGate) {
  auto caller = std::make_shared<FakeCaller>();
  caller->names = {"safe", "guarded", "wps"};
  caller->confirm = {{"guarded", true}};
  auto gate = std::make_shared<FakeGate>();
  ProxyTool p(caller, gate);

  // A gate that has not yet approved makes the tool as a whole report that it needs confirmation.
  EXPECT_TRUE(p.NeedsConfirmation());
  // Per-call confirmation applies only to call_tool on a server whose NeedsConfirm is true; list
  // actions and unflagged servers pass.
  EXPECT_TRUE(p.NeedsConfirmationFor(R"({"action":"call_tool","server":"guarded","tool":"t"})"));
  EXPECT_FALSE(p.NeedsConfirmationFor(R"({"action":"call_tool","server":"safe","tool":"t"})"));
  EXPECT_FALSE(p.NeedsConfirmationFor(R"({"action":"call_tool","server":"wps","tool":"t"})"));
  EXPECT_FALSE(p.NeedsConfirmationFor(R"({"action":"list_tools","server":"guarded"})"));
  // Arguments that are not a JSON object are treated as needing confirmation.
  EXPECT_TRUE(p.NeedsConfirmationFor("[not an object]"));

  gate->answer = runtime::fail("用户拒绝执行");
  auto refused = p.AwaitConfirmation(Context());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "用户拒绝执行");
  EXPECT_TRUE(p.NeedsConfirmation());  // a refusal leaves later calls to be asked again

  // An empty Result counts as approval, after which FakeGate stays confirmed.
  gate->answer = {};
  EXPECT_TRUE(p.AwaitConfirmation(Context()));
  // Both the refusal and the approval reached the gate.
  EXPECT_EQ(gate->waits, 2);
  // One approval holds for the rest of the session.
  EXPECT_FALSE(p.NeedsConfirmation());
  EXPECT_FALSE(p.NeedsConfirmationFor(R"({"action":"call_tool","server":"guarded","tool":"t"})"));
  EXPECT_FALSE(p.NeedsConfirmationFor("[not an object]"));

  // With no server flagged, the tool needs no confirmation even though this fresh gate has never
  // approved.
  caller->confirm.clear();
  ProxyTool unguarded(caller, std::make_shared<FakeGate>());
  EXPECT_FALSE(unguarded.NeedsConfirmation());
  // Without a gate nothing needs confirmation and AwaitConfirmation succeeds at once, even for a
  // flagged server.
  ProxyTool no_gate(caller, nullptr);
  caller->confirm = {{"guarded", true}};
  EXPECT_FALSE(no_gate.NeedsConfirmationFor(R"({"action":"call_tool","server":"guarded","tool":"t"})"));
  EXPECT_TRUE(no_gate.AwaitConfirmation(Context()));
}

TEST(ProxyTool, OverTheManager) {
  Manager m(Config{.servers = {{"fake", ServerConfig{.transport = "stdio", .command = QUILLARY_FAKE_MCP_STDIO,
                                                     .args = {"serve"}, .confirm = true}}}});
  // A no-op deleter makes this pointer non-owning, so the stack Manager is not deleted through it;
  // p is declared after m and is destroyed first.
  auto shared = std::shared_ptr<Manager>(&m, [](Manager*) {});
  ProxyTool p(shared, std::make_shared<FakeGate>());
  EXPECT_TRUE(p.NeedsConfirmation());
  // Run performs the call without consulting the gate, as this call succeeds before any approval.
  EXPECT_EQ(run(p, R"({"action":"call_tool","server":"fake","tool":"echo","arguments":{"text":"x"}})").content, "echo: x");
  auto failed = run(p, R"({"action":"call_tool","server":"fake","tool":"fail"})");
  // A failure the server reports for the tool arrives as an error result whose message names
  // server/tool.
  EXPECT_EQ(failed, (tool::Result{.content = "mcp: call_tool fake/fail: tool failed: boom", .is_error = true}));
}

}  // namespace
}  // namespace quillary::mcp

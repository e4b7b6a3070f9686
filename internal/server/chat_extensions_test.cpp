// What the chat route adds to a turn from the agent extensions, over real HTTP: the MCP proxy
// tool with the session's confirmation gate answered through /api/chat/confirm, and "/skill:"
// messages expanded before the turn runs.

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "agent/gate.h"
#include "agent/tools.h"
#include "event/bus.h"
#include "fake_mcp/fake_mcp.h"
#include "server/chat.h"
#include "server/route_test_env.h"
#include "session/session.h"

namespace quillary::server {
namespace {

using runtime::Json;
using testing::RouteEnv;
using testing::RouteEnvOptions;

// Session id shared by every test: chat() posts under it and confirm() looks up its gate, so both
// reach the same gate.
constexpr const char* kSession = "session-confirm-0001";
// The MCP tool's arguments: one call_tool of echo on the server configured as "fake" with text
// "hi", which the tests look for as "echo: hi" in the result.
constexpr const char* kEchoCall =
    R"({"action":"call_tool","server":"fake","tool":"echo","arguments":{"text":"hi"}})";

// A turn that asks for one MCP call and runs it as the agent runs tool calls.
struct ToolTurn {
  // Guards message and skill, which are written on the chat route's turn thread and read by the
  // test thread.
  std::mutex mu;
  std::string message;
  std::string skill;

  // Records what the turn received, then runs the one MCP call c1 through agent::execToolCalls.
  // Events go to the turn's own bus and messages into the turn's session, so the confirmation
  // request and the result appear in the stream as in a real turn.
  TurnRunner runner() {
    return [this](const runtime::Context& ctx, const TurnRequest& turn) -> runtime::Result<void> {
      {
        std::lock_guard lock(mu);
        message = turn.message;
        skill = turn.appliedSkill;
      }
      // Without an MCP tool the turn fails before any call is made.
      if (!turn.mcpTool) return runtime::fail("no mcp tool");
      auto registry = agent::BuildTools(turn.mcpTool, {});
      provider::ToolCall call{"c1", "mcp", kEchoCall};
      agent::execToolCalls(
          ctx, *registry, [&](std::string_view type, nlohmann::json data) { turn.bus->Publish(type, std::move(data)); },
          "a1", {call}, [&](provider::Message m) { return turn.session->Add(std::move(m)); });
      return {};
    };
  }
};

class ChatExtensions : public ::testing::Test {
 protected:
  // The runner is taken from turn, which is declared and so constructed before env. The fake
  // server is marked confirm, so each call first waits on the session's gate.
  ChatExtensions() : env(RouteEnvOptions{.runTurn = turn.runner()}) {
    mcp::ServerConfig server;
    server.transport = "streamable-http";
    server.url = fake.streamable_url();
    server.confirm = true;
    server.allow_insecure_private_network = true;
    env.mgr->SetServers({{"fake", server}});
  }

  // Sends a chat message on its own client; the answer holds the whole stream.
  std::jthread chat(const std::string& message, std::string* frames) {
    // Each chat uses its own client so the test thread can post the confirmation while this
    // request's stream is still open. The returned jthread joins when it goes out of scope, after
    // which frames holds the whole answer.
    return std::jthread([this, message, frames] {
      auto c = env.newClient();
      auto r = c->Post("/api/chat", runtime::to_api_json(Json{{"message", message}, {"session_id", kSession}}),
                       "application/json");
      *frames = r ? r->body : "no answer";
    });
  }

  // Answers once the tool call is really waiting, as a user's click would.
  httplib::Result confirm(bool approve) {
    // Spins until the gate reports a waiting call. After 60 seconds it records a failure but still
    // posts, so a turn that never asks shows up as a failed test instead of hanging it.
    auto gate = env.srv->mcpGateFor(kSession);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!gate->Pending()) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "no tool call ever waited for confirmation";
        break;
      }
      std::this_thread::yield();
    }
    return env.client->Post("/api/chat/confirm",
                            runtime::to_api_json(Json{{"session_id", kSession}, {"tool", "mcp"}, {"approve", approve}}),
                            "application/json");
  }

  testsupport::FakeMcpHttp fake;
  ToolTurn turn;
  RouteEnv env;
};

size_t indexOf(const std::string& text, const std::string& what) { return text.find(what); }

TEST_F(ChatExtensions, ApprovalRunsTheCallAndLastsForTheSession) {
  std::string frames;
  {
    // The jthread joins at the closing brace, so frames is complete before it is searched.
    auto t = chat("search please", &frames);
    auto r = confirm(true);
    ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "");
  }
  auto asked = indexOf(frames, "event: chat.confirm_needed");
  auto result = indexOf(frames, "event: chat.tool_result");
  ASSERT_NE(asked, std::string::npos) << frames;
  ASSERT_NE(result, std::string::npos) << frames;
  EXPECT_LT(asked, result);
  EXPECT_NE(frames.find(R"("content":"echo: hi","id":"c1","is_error":false)"), std::string::npos) << frames;

  // The next turn of the session runs without asking again.
  std::string again;
  // Joined at once with no confirm sent, so this turn can only finish if the first approval still
  // stands for the session.
  chat("more", &again).join();
  EXPECT_EQ(again.find("chat.confirm_needed"), std::string::npos) << again;
  EXPECT_NE(again.find("echo: hi"), std::string::npos) << again;

  // A deleted session forgets its approval.
  ASSERT_TRUE(env.client->Delete(std::string("/api/sessions/") + kSession));
  auto r = env.client->Post("/api/chat/confirm",
                            runtime::to_api_json(Json{{"session_id", kSession}, {"tool", "mcp"}, {"approve", true}}),
                            "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 404);
}

TEST_F(ChatExtensions, RefusalReportsAnErrorResultAndRunsNothing) {
  std::string frames;
  {
    auto t = chat("search please", &frames);
    auto r = confirm(false);
    ASSERT_TRUE(r && r->status == 200);
  }
  EXPECT_NE(frames.find("event: chat.confirm_needed"), std::string::npos) << frames;
  EXPECT_NE(frames.find(agent::kUserRefused), std::string::npos) << frames;
  EXPECT_NE(frames.find(R"("is_error":true)"), std::string::npos) << frames;
  EXPECT_EQ(frames.find("echo: hi"), std::string::npos) << frames;
  // Every request the fake server received is checked, so a refused call never sends tools/call.
  for (const auto& rec : fake.requests()) {
    EXPECT_EQ(rec.body.find("tools/call"), std::string::npos) << "the refused call reached the server";
  }
}

TEST_F(ChatExtensions, ConfirmAnswersOnlyForTheMCPToolOfAKnownSession) {
  (void)env.srv->mcpGateFor(kSession);
  struct Case {
    Json body;
    int status;
  };
  Case cases[] = {
      {{{"session_id", kSession}, {"tool", "shell"}, {"approve", true}}, 404},
      {{{"session_id", "unknown-session-0001"}, {"tool", "mcp"}, {"approve", true}}, 404},
      {{{"session_id", kSession}, {"tool", "mcp"}, {"approve", true}}, 200},
  };
  for (const auto& c : cases) {
    auto r = env.client->Post("/api/chat/confirm", runtime::to_api_json(c.body), "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status) << c.body.dump();
  }
  // Nobody was waiting, so the answer approved nothing.
  EXPECT_TRUE(env.srv->mcpGateFor(kSession)->NeedsConfirmation());
  // A body that is not a JSON object is refused with 400 before any gate is looked up.
  auto r = env.client->Post("/api/chat/confirm", "[", "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 400);
}

TEST_F(ChatExtensions, SkillInvocationIsExpandedAndAnnounced) {
  ASSERT_TRUE(env.client->Post("/api/skills",
                               runtime::to_api_json(Json{{"name", "digest"}, {"description", "d"}, {"body", "Summarise."}}),
                               "application/json"));
  // Approve up front so the turn's call does not wait.
  std::string frames;
  {
    // The message names the skill, and the route expands it before the runner sees the message.
    auto t = chat("/skill:digest the paper", &frames);
    ASSERT_TRUE(confirm(true));
  }
  EXPECT_NE(frames.find("event: chat.skill_applied\ndata: {\"skill\":\"digest\"}"), std::string::npos) << frames;
  std::lock_guard lock(turn.mu);
  EXPECT_EQ(turn.skill, "digest");
  EXPECT_NE(turn.message.find("Summarise."), std::string::npos);
  // The skill's body comes first, and the rest of the message follows after a blank line.
  EXPECT_TRUE(turn.message.ends_with("\n\nthe paper")) << turn.message;
}

}  // namespace
}  // namespace quillary::server

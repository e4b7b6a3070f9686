/*
 * Tests the plain turn runner in two cases. The first streams "Hel" and "lo" from a scripted
 * OpenAI-compatible fake and checks the event order, the joined text and the two-entry session
 * path. The second runs an empty turn request and checks that it fails with a chat.error carrying
 * login_required.
 */
#include "server/plain_turn.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "event/bus.h"
#include "fake_openai/fake_openai.h"
#include "provider/openai/router.h"
#include "runtime/json.h"
#include "server/chat.h"
#include "session/manager.h"

namespace quillary::server {
namespace {
using testsupport::ScriptedResponse;
using testsupport::sse_data;

TEST(PlainTurn, StreamsTheAnswerAsEventsAndAddsItToTheSession) {
  testsupport::FakeOpenAI upstream;
  upstream.enqueue(ScriptedResponse::sse({sse_data(R"({"choices":[{"delta":{"content":"Hel"}}]})"),
                                          sse_data(R"({"choices":[{"delta":{"content":"lo"}}]})"),
                                          sse_data("[DONE]")}));
  // The session folder is named by process id and removed at the end of the test.
  auto dir = std::filesystem::temp_directory_path() / ("plain_turn_" + std::to_string(::getpid()));
  session::SessionManagerOptions so;
  so.dir = dir;
  session::SessionManager sessions(so);
  TurnRequest turn;
  turn.session = *sessions.GetOrCreate("session_abcdefghij01", "t");
  turn.message = "hi";
  turn.cfg.llm.model = "m";
  config::ChannelConfig channel;
  channel.name = "c";
  channel.base_url = upstream.base_url();
  turn.cfg.llm.channels.push_back(channel);
  auto deps = std::make_shared<Deps>();
  deps->P = *provider::openai::NewRouter({{"c", upstream.base_url(), "k", {"m"}}}, "m");
  turn.deps = deps;
  turn.bus = event::New();
  auto sub = turn.bus->Subscribe();
  ASSERT_TRUE(plainTurnRunner()(runtime::Context(), turn).has_value());
  std::vector<std::string> types;
  std::string text;
  // The runner has already returned, so non-blocking pops read every event it published.
  while (auto e = sub.queue().try_pop()) {
    types.push_back(e->type);
    if (e->type == "chat.chunk") text += (*e->data)["content"].get<std::string>();
  }
  EXPECT_EQ(types, (std::vector<std::string>{"chat.step_start", "chat.chunk", "chat.chunk", "chat.done"}));
  EXPECT_EQ(text, "Hello");
  auto path = turn.session->ActivePath();
  // The user's "hi" followed by the streamed reply.
  ASSERT_EQ(path.size(), 2u);
  EXPECT_EQ(path[1].content, "Hello");
  std::filesystem::remove_all(dir);
}

// A default request has no deps and no channels, so the runner fails before touching the session,
// which is never set.
TEST(PlainTurn, WithoutAChannelAsksForALogin) {
  TurnRequest turn;
  turn.bus = event::New();
  auto sub = turn.bus->Subscribe();
  EXPECT_FALSE(plainTurnRunner()(runtime::Context(), turn).has_value());
  auto e = sub.queue().try_pop();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->type, "chat.error");
  EXPECT_EQ((*e->data)["code"], "login_required");
}

}  // namespace
}  // namespace quillary::server

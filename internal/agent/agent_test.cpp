// The turn loop over an in-memory backend: steps, notices, failures and the end of a turn.

#include "agent/agent.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "provider/completion.h"
#include "provider/errors.h"
#include "scripted_provider/scripted_provider.h"

namespace quillary::agent {
namespace {

using testsupport::ScriptedAnswer;
using testsupport::ScriptedProvider;

// A tool that always returns the text "echo"; with fail set the result is marked failed, which the
// agent counts toward the failure streak.
class EchoTool : public tool::Tool {
 public:
  explicit EchoTool(std::string name, bool fail = false) : name_(std::move(name)), fail_(fail) {}
  std::string Description() const override { return "echo"; }
  std::string Name() const override { return name_; }
  std::string Parameters() const override { return R"({"type":"object"})"; }
  runtime::Result<tool::Result> Run(const runtime::Context&, std::string_view) override {
    return tool::Result{"echo", fail_, {}};
  }

 private:
  std::string name_;
  bool fail_;
};

// Scripted provider, event bus, fake clock and a session that starts with one system prompt
// section; events are read back from the bus subscription.
struct Harness {
  std::shared_ptr<ScriptedProvider> provider = std::make_shared<ScriptedProvider>();
  std::shared_ptr<event::Bus> bus = event::New();
  event::Subscription sub = bus->Subscribe();
  runtime::FakeClock clock;
  std::shared_ptr<session::Session> session;
  std::shared_ptr<tool::Registry> tools = tool::NewRegistry();

  Harness() {
    session::SessionMeta meta;
    meta.id = "s1";
    session::SessionEnv env;
    env.clock = &clock;
    // The session starts with no messages, so the first snapshot is the system prompt followed by
    // the question.
    session = std::make_shared<session::Session>(meta, std::vector<provider::Message>{},
                                                 std::vector<prompt::Section>{{"system", "系统提示词", "你是助手"}}, env);
  }
  // The fake clock is handed to the agent, so retry pauses run through it.
  std::unique_ptr<Agent> agent(Options o) {
    auto a = New(provider, tools, session, std::move(o), Publisher(bus, "s1"));
    a->set_clock(clock);
    return a;
  }
  // Drains every queued event without blocking; an event without data becomes JSON null.
  std::vector<std::pair<std::string, nlohmann::json>> events() {
    std::vector<std::pair<std::string, nlohmann::json>> out;
    while (auto e = sub.queue().try_pop()) out.emplace_back(e->type, e->data ? *e->data : nlohmann::json());
    return out;
  }
};

// One tool call with id "c" and the arguments "{}".
ScriptedAnswer toolStep(std::string name) {
  ScriptedAnswer a;
  a.tool_calls({{"c", std::move(name), "{}"}});
  return a;
}

// The request's last message, where notices land.
std::string lastUserText(const provider::Request& r) { return r.messages.back().content; }

// With MaxSteps 3, step 0 already satisfies MaxSteps-step == 3, and the notice stays for all three
// requests. The fourth step fails with no error code, and every event carries session_id "s1".
TEST(AgentLoop, WrapUpNoticeFromTheFirstStepWithThreeSteps) {
  Harness h;
  h.tools->Add(std::make_shared<EchoTool>("t"));
  h.provider->enqueue(toolStep("t"));
  h.provider->enqueue(toolStep("t"));
  h.provider->enqueue(toolStep("t"));
  Options o;
  o.MaxSteps = 3;
  auto r = h.agent(o)->Run(runtime::Context::background(), "问");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "agent: max steps (3) reached");
  auto reqs = h.provider->requests();
  ASSERT_EQ(reqs.size(), 3u);
  for (const auto& req : reqs) EXPECT_EQ(lastUserText(req), noticeWrapUp(3));
  auto ev = h.events();
  EXPECT_EQ(ev.back().first, "chat.error");
  EXPECT_FALSE(ev.back().second.contains("code"));
  for (const auto& [type, data] : ev) EXPECT_EQ(data["session_id"], "s1") << type;
}

// Every search fails. After steps 0 to 2 the streak reaches 3, so request 3 carries the
// repeated-failure notice. After step 9 there have been 10 retrievals, so the retrieval notice
// takes over in request 10 and shows 11 in request 11. The twelfth answer ends the turn.
TEST(AgentLoop, RetrievalNoticeAfterTenSearchesAndRepeatedFailureNotice) {
  Harness h;
  h.tools->Add(std::make_shared<EchoTool>("rag_search", true));
  for (int i = 0; i < 11; ++i) h.provider->enqueue(toolStep("rag_search"));
  ScriptedAnswer done;
  done.content("答");
  h.provider->enqueue(done);
  auto r = h.agent({})->Run(runtime::Context::background(), "问");
  ASSERT_TRUE(r.has_value());
  auto reqs = h.provider->requests();
  ASSERT_EQ(reqs.size(), 12u);
  EXPECT_EQ(reqs[2].messages.back().role, "tool");  // no notice yet
  EXPECT_EQ(lastUserText(reqs[3]), kNoticeRepeatedFailures);  // three failing steps in a row
  EXPECT_EQ(lastUserText(reqs[10]), noticeRetrieval(10));
  EXPECT_EQ(lastUserText(reqs[11]), noticeRetrieval(11));
}

// Memory sits right after the system message, yet only the question and the answer are stored. The
// stats expect total_tokens equal to the 100 scripted prompt tokens and a hit rate of 0.4.
// chat.done names the user message and precedes chat.context_stats.
TEST(AgentLoop, MemoryAfterSystemAndNoticesNeverStored) {
  Harness h;
  ScriptedAnswer a;
  a.content("好").usage(100, 5, 40);
  h.provider->enqueue(a);
  Options o;
  o.Memory = "喜欢简洁";
  o.ContextWindow = 1000;
  auto agent = h.agent(o);
  ASSERT_TRUE(agent->Run(runtime::Context::background(), "问").has_value());
  auto req = h.provider->requests().at(0);
  ASSERT_GE(req.messages.size(), 3u);
  EXPECT_EQ(req.messages[0].role, "system");
  EXPECT_EQ(req.messages[1].content, std::string(kMemoryPrefix) + "喜欢简洁");
  auto stored = h.session->Messages();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[1].usage->prompt_tokens, 100);
  ASSERT_TRUE(stored[1].context_stats.has_value());
  EXPECT_EQ(stored[1].context_stats->total_tokens, 100);
  EXPECT_DOUBLE_EQ(stored[1].context_stats->cache_hit_rate, 0.4);

  auto ev = h.events();
  ASSERT_GE(ev.size(), 2u);
  EXPECT_EQ(ev[ev.size() - 2].first, "chat.done");
  EXPECT_EQ(ev[ev.size() - 2].second["entry_role"], "user");
  EXPECT_EQ(ev[ev.size() - 2].second["entry_id"], stored[0].id);
  EXPECT_EQ(ev.back().first, "chat.context_stats");
  EXPECT_EQ(ev.back().second["context_window"], 1000);
}

// Reasoning only, with 50 completion tokens against MaxTokens 50: the agent asks once more, and
// the second request ends with the empty-answer notice.
TEST(AgentLoop, EmptyAnswerAfterReasoningAsksAgain) {
  Harness h;
  ScriptedAnswer empty;
  empty.thinking("想了很久").usage(10, 50);
  ScriptedAnswer real;
  real.content("正文");
  h.provider->enqueue(empty);
  h.provider->enqueue(real);
  Options o;
  o.MaxTokens = 50;
  auto r = h.agent(o)->Run(runtime::Context::background(), "问");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, "正文");
  EXPECT_EQ(lastUserText(h.provider->requests().at(1)), kNoticeEmptyAnswer);
}

// Both cases end in chat.error with its code: a 400 refusal gets the stream prefix and ErrorCode's
// code, and a looping answer gets the repetition code. Neither emits chat.done, and the session
// keeps only the question.
TEST(AgentLoop, FailuresPublishTheirCodes) {
  struct Case {
    ScriptedAnswer answer;
    Options opts;
    std::string want_error;
    std::string want_code;
  };
  ScriptedAnswer refused;
  refused.refuse = provider::StatusError{400, "bad", ""}.to_error();
  ScriptedAnswer looping;
  looping.content("重复重复重复重复重复重复");
  Options rep;
  rep.Repetition = {2, 0, 3};
  std::vector<Case> cases = {
      {refused, {}, "agent: stream: provider: status 400: bad", provider::ErrorCode(*refused.refuse)},
      {looping, rep, "agent: 检测到回答内容无限重复,已自动停止(可重试或反馈)", "repetition"},
  };
  for (auto& c : cases) {
    Harness h;
    h.provider->enqueue(c.answer);
    h.provider->set_repeat(true);  // a refused start is tried three times
    auto r = h.agent(c.opts)->Run(runtime::Context::background(), "问");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.want_error);
    auto ev = h.events();
    ASSERT_EQ(ev.back().first, "chat.error");
    EXPECT_EQ(ev.back().second.value("code", ""), c.want_code);
    for (const auto& e : ev) EXPECT_NE(e.first, "chat.done");
    // Nothing reached the user, or only a loop: the failed step stores nothing.
    EXPECT_EQ(h.session->ActivePath().size(), 1u);
  }
}

// A stream that breaks after the user saw part of the answer: the turn fails, and what was shown
// stays in the session as an answer marked as cut off.
TEST(AgentLoop, AnAnswerCutOffMidStreamIsKeptMarked) {
  // Thinking plus two content pieces, then a broken stream. Because output reached the user there
  // is one call and no retry. The error event carries the provider's raw message, and the stored
  // answer is the joined text followed by the mark.
  Harness h;
  ScriptedAnswer broken;
  broken.thinking("想").content("部分").content("回答").error(
      provider::stream_broken(runtime::Error("openai: stream ended before the answer was finished")));
  h.provider->enqueue(broken);
  Options opts;
  opts.Model = "m1";
  auto r = h.agent(opts)->Run(runtime::Context::background(), "问");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(h.provider->calls(), 1) << "output reached the user: no retry";
  auto ev = h.events();
  ASSERT_EQ(ev.back().first, "chat.error");
  EXPECT_EQ(ev.back().second["error"], "openai: stream ended before the answer was finished");
  for (const auto& e : ev) EXPECT_NE(e.first, "chat.done");
  auto path = h.session->ActivePath();
  ASSERT_EQ(path.size(), 2u);
  EXPECT_EQ(path[1].role, provider::kRoleAssistant);
  EXPECT_EQ(path[1].content, std::string("部分回答\n\n") + kCutOffMark);
  EXPECT_EQ(path[1].thinking, "想");
  EXPECT_EQ(path[1].model, "m1");

  // Reasoning alone was seen: it is kept, and the mark stands in for the missing text.
  Harness thinking_only;
  // Only reasoning was streamed before the break, so the stored content is the mark alone.
  ScriptedAnswer cut;
  cut.thinking("想").error(provider::stream_broken(runtime::Error("openai: read stream: reset")));
  thinking_only.provider->enqueue(cut);
  ASSERT_FALSE(thinking_only.agent({})->Run(runtime::Context::background(), "问").has_value());
  auto kept = thinking_only.session->ActivePath();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[1].content, kCutOffMark);
  EXPECT_EQ(kept[1].thinking, "想");
}

// The question is added straight to the session; regeneration reports the new answer, the active
// leaf, as the finished entry with role assistant.
TEST(AgentLoop, RegenerateAnswersTheActiveQuestion) {
  Harness h;
  provider::Message q;
  q.role = "user";
  q.content = "问";
  h.session->Add(q);
  ScriptedAnswer a;
  a.content("新答");
  h.provider->enqueue(a);
  auto r = h.agent({})->RunRegenerate(runtime::Context::background());
  ASSERT_TRUE(r.has_value());
  auto ev = h.events();
  auto done = std::find_if(ev.begin(), ev.end(), [](auto& e) { return e.first == "chat.done"; });
  ASSERT_NE(done, ev.end());
  EXPECT_EQ(done->second["entry_role"], "assistant");
  EXPECT_EQ(done->second["entry_id"], h.session->ActiveLeaf());
}

}  // namespace
}  // namespace quillary::agent

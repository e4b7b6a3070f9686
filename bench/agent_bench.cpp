// Agent overhead of one step (request snapshot, tool definitions, guard, events, session
// additions, context statistics) over a session of 200 messages, with a backend that answers at
// once, so neither the model nor the retrieval service is waited for.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "agent/agent.h"
#include "citation/guard.h"
#include "scripted_provider/scripted_provider.h"

namespace {

using namespace quillary;

class NoopTool : public tool::Tool {
 public:
  explicit NoopTool(std::string name) : name_(std::move(name)) {}
  std::string Description() const override { return "检索所选论文中与问题最相关的段落,每段带引用编号。"; }
  std::string Name() const override { return name_; }
  std::string Parameters() const override {
    return R"({"type":"object","properties":{"query":{"type":"string"}},"required":["query"]})";
  }
  runtime::Result<tool::Result> Run(const runtime::Context&, std::string_view) override { return tool::Result{}; }

 private:
  std::string name_;
};

// Builds n messages alternating user and assistant, starting with user; each id is i + 1 as 16 hex
// digits (i = 0 gives "0000000000000001"), and each parent_id is the previous id, so the messages
// form one chain whose first parent is empty.
std::vector<provider::Message> history(int n) {
  std::vector<provider::Message> out;
  std::string parent;
  for (int i = 0; i < n; ++i) {
    provider::Message m;
    m.role = i % 2 == 0 ? "user" : "assistant";
    m.content = std::string(300, i % 2 == 0 ? 'q' : 'a') + "检索增强生成的段落引用[1]。";
    m.id = fmt::format("{:016x}", i + 1);
    m.parent_id = parent;
    m.kind = "msg";
    parent = m.id;
    out.push_back(std::move(m));
  }
  return out;
}

void BM_AgentStep(benchmark::State& state) {
  // Recording is off and repeat is on, so the single queued answer below is replayed for every
  // iteration instead of being used up after the first step.
  auto provider = std::make_shared<testsupport::ScriptedProvider>();
  provider->set_record(false);
  provider->set_repeat(true);
  testsupport::ScriptedAnswer answer;
  for (int i = 0; i < 20; ++i) answer.content("长文档按章节切分后检索效果更好[1],");
  answer.usage(20000, 300, 1000);
  provider->enqueue(answer);

  auto tools = tool::NewRegistry();
  tools->Add(std::make_shared<NoopTool>("rag_search"));
  tools->Add(std::make_shared<NoopTool>("rag_read"));
  tools->Add(std::make_shared<NoopTool>("mcp"));
  auto bus = event::New();
  auto sub = bus->Subscribe();  // one open chat stream, drained after each step
  const auto messages = history(static_cast<int>(state.range(0)));

  agent::Options opts;
  opts.ContextWindow = 128000;
  opts.MaxTokens = 4000;
  opts.Model = "m";
  // The guard's source callback always returns an empty list, so the guard runs with no sources at
  // all.
  opts.AnswerGuard = citation::TurnGuard([] { return std::vector<rag::sources::Source>{}; });

  for (auto _ : state) {
    // A fresh session and agent are built outside the timed region on each iteration, so every
    // step starts from the same 200 messages instead of a history that grows with the step's
    // additions.
    state.PauseTiming();
    session::SessionMeta meta;
    meta.id = "bench";
    auto session = std::make_shared<session::Session>(
        meta, messages, std::vector<prompt::Section>{{"system", "系统提示词", std::string(2000, 's')}},
        session::SessionEnv{});
    auto a = agent::New(provider, tools, session, opts, agent::Publisher(bus, "bench"));
    state.ResumeTiming();

    auto r = a->RunRegenerate(runtime::Context::background());
    benchmark::DoNotOptimize(r);

    state.PauseTiming();
    // Pending events are drained while timing is paused, so the subscriber's queue does not grow
    // across iterations and draining is not counted in the step.
    while (sub.queue().try_pop()) {
    }
    state.ResumeTiming();
  }
}
// The argument is the number of history messages.
BENCHMARK(BM_AgentStep)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

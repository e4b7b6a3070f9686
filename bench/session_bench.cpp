// Opening a long session and building its request, and appending one turn to it.
// Target: 10,000 messages opened and snapshotted in under 50 ms; a turn's save costs the same
// whatever the length of the session (only the new lines are read or written).
#include <cstdlib>
#include <filesystem>

#include <benchmark/benchmark.h>

#include "session/manager.h"

namespace {

using quillary::provider::Message;
using namespace quillary::session;

std::string repeat(std::string_view unit, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// A turn as the agent stores it: question, answer with a tool call, the tool's result, final
// answer with cited sources. About 4 KB of mixed Chinese and Latin text.
std::vector<Message> turn() {
  Message question;
  question.role = "user";
  question.content = repeat("请比较这两篇论文的实验设计。", 8);
  Message call;
  call.role = "assistant";
  call.thinking = repeat("Need to search both papers. ", 10);
  call.tool_calls = {{"call_1", "rag_search", R"({"query":"experimental design","paper_ids":["p1","p2"]})"}};
  Message result;
  result.role = "tool";
  result.tool_call_id = "call_1";
  result.name = "rag_search";
  result.content = repeat("[1] 第3页: The experiment used a randomized controlled design with 120 participants. ", 12);
  Message answer;
  answer.role = "assistant";
  answer.content = repeat("两篇论文都采用随机对照设计[1],但样本量不同[2]。", 20);
  answer.model = "model-x";
  answer.usage = quillary::provider::Usage{12000, 800, 9000, 3000};
  for (int i = 1; i <= 4; ++i) {
    quillary::rag::sources::Source s;
    s.chunk_id = "chunk-" + std::to_string(i);
    s.paper_id = "paper-" + std::to_string(i);
    s.paper_title = "A study of things";
    s.page = i;
    s.score = 0.5;
    s.cite_index = i;
    s.snippet = repeat("snippet text ", 10);
    answer.sources.push_back(s);
  }
  return {question, call, result, answer};
}

struct Store {
  std::filesystem::path dir;
  std::unique_ptr<SessionManager> manager;
  std::string id = "bench-session-0000001";

  explicit Store(size_t messages) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "session-bench-XXXXXX").string();
    dir = ::mkdtemp(tmpl.data());
    manager = std::make_unique<SessionManager>(SessionManagerOptions{
        .dir = dir, .providers = {[] { return quillary::prompt::Section{"system", "系统提示词", repeat("规则。", 2000)}; }},
        .env = {}});
    auto session = manager->GetOrCreate(id, "bench").value();
    auto one = turn();
    for (size_t added = 0; added < messages; added += one.size()) {
      for (auto& m : one) session->Add(m);
    }
    if (!manager->Save(*session)) std::abort();
  }
  ~Store() { std::filesystem::remove_all(dir); }
};

void BM_OpenAndSnapshot(benchmark::State& state) {
  Store store(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto session = store.manager->Get(store.id).value();
    auto request = session->Snapshot(120000);
    benchmark::DoNotOptimize(request);
  }
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(store.manager->messagesPath(store.id))) / 1e6;
}
BENCHMARK(BM_OpenAndSnapshot)->Arg(10000)->Unit(benchmark::kMillisecond);

// The two halves of the above.
void BM_ReadLog(benchmark::State& state) {
  Store store(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto log = read_log(store.manager->messagesPath(store.id));
    benchmark::DoNotOptimize(log);
  }
}
BENCHMARK(BM_ReadLog)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_Snapshot(benchmark::State& state) {
  Store store(static_cast<size_t>(state.range(0)));
  auto session = store.manager->Get(store.id).value();
  for (auto _ : state) {
    auto request = session->Snapshot(120000);
    benchmark::DoNotOptimize(request);
  }
}
BENCHMARK(BM_Snapshot)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_AppendTurn(benchmark::State& state) {
  Store store(static_cast<size_t>(state.range(0)));
  auto session = store.manager->Get(store.id).value();
  auto messages = turn();
  for (auto _ : state) {
    for (auto& m : messages) session->Add(m);
    if (!store.manager->Save(*session)) std::abort();
  }
}
BENCHMARK(BM_AppendTurn)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

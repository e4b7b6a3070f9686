// A whole chat turn against the fake chat-completions server and the fake retrieval service.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "agent/gate.h"
#include "agent/turn.h"
#include "fake_mcp/fake_mcp.h"
#include "fake_openai/fake_openai.h"
#include "mcp/manager.h"
#include "mcp/proxy_tool.h"
#include "fake_rag/fake_rag.h"
#include "provider/openai/client.h"
#include "runtime/clock.h"

namespace quillary::agent {
namespace {

using nlohmann::json;
using testsupport::sse_content;
using testsupport::sse_done;
using testsupport::sse_tool_call;
using testsupport::sse_usage;

// One bus event as the tests read it: its type and its data, or null JSON when it has none.
struct Seen {
  std::string type;
  json data;
};

// Every event of the bus so far, without waiting.
std::vector<Seen> drain(event::Subscription& sub) {
  // try_pop never blocks, so only events already queued when this is called are returned.
  std::vector<Seen> out;
  while (auto e = sub.queue().try_pop()) out.push_back({e->type, e->data ? *e->data : json()});
  return out;
}

// Keeps only the event types, in order, so sequences can be compared whole.
std::vector<std::string> types(const std::vector<Seen>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.type);
  return out;
}

// Reads in binary mode, so the text comes back byte for byte for line splitting.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Parses each non-blank line as one JSON object; a malformed line makes json::parse throw and
// fails the test.
std::vector<json> jsonLines(const std::string& text) {
  std::vector<json> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(json::parse(line));
  }
  return out;
}

// A tool that must be confirmed through the session's gate before it runs.
class GatedTool : public tool::Confirmer {
 public:
  // All confirmation behaviour comes from the shared gate, so a test can release it from another
  // thread.
  explicit GatedTool(std::shared_ptr<SessionGate> gate) : gate_(std::move(gate)) {}
  std::string Description() const override { return "external"; }
  std::string Name() const override { return "mcp"; }
  std::string Parameters() const override { return R"({"type":"object"})"; }
  // Asks the gate each time, so once the gate is approved no further confirmation is needed.
  bool NeedsConfirmation() const override { return gate_->NeedsConfirmation(); }
  runtime::Result<void> AwaitConfirmation(const runtime::Context& ctx) override { return gate_->Wait(ctx); }
  // Counts runs, so a test can show the tool did not run before the release.
  runtime::Result<tool::Result> Run(const runtime::Context&, std::string_view) override {
    ++runs;
    return tool::Result{"external ok", false, {}};
  }
  std::atomic<int> runs{0};

 private:
  std::shared_ptr<SessionGate> gate_;
};

// Each test gets a fake retrieval service, a fake model server, a fake clock, a bus subscription
// and sessions under a fresh temp directory.
class TurnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The retrieval fake must be up before deps.rag points at its URL.
    ASSERT_TRUE(rag_service.start());
    std::random_device rd;
    // Two random numbers in the name keep parallel runs from sharing a directory.
    dir = std::filesystem::temp_directory_path() / ("agent-turn-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(dir);

    // One paper with two chunks on pages 1 and 2; its year is 2021.
    rag::Paper paper;
    paper.paper_id = "p1";
    paper.title = "面向长文档的检索增强生成";
    paper.authors = "张三, 李四";
    paper.year = 2021;
    rag::Chunk c1;
    c1.id = "p1:0";
    c1.content = "检索增强生成把检索到的段落交给模型。";
    c1.page = 1;
    rag::Chunk c2;
    c2.id = "p1:1";
    c2.content = "长文档按章节切分后检索效果更好。";
    c2.page = 2;
    rag_service.add_paper(paper, {{c1, false}, {c2, false}});
    // Every search returns this one hit on chunk p1:0.
    rag::Result hit;
    hit.chunk_id = "p1:0";
    hit.paper_id = "p1";
    hit.content = c1.content;
    hit.page = 1;
    hit.score = 0.5;
    hit.rerank_score = 0.9;
    rag_service.set_search_results({hit});

    // The provider talks to the fake server, which answers with whatever responses were queued, in
    // order.
    provider::openai::Config pc;
    pc.base_url = llm.base_url();
    pc.model = "m1";
    deps.provider = std::make_shared<provider::openai::Client>(pc);
    deps.rag = std::make_shared<rag::Client>(rag_service.base_url(), std::make_shared<rag::HttpClient>());
    deps.bus = event::New();
    // Retry pauses go through the fake clock instead of the real one.
    deps.clock = &clock;
    // Logs go to a capture sink, not to the real logger.
    deps.logger = runtime::Logger(std::make_shared<runtime::CaptureSink>());
    deps.sessions = std::make_shared<session::SessionManager>(session::SessionManagerOptions{
        dir / "sessions", {}, session::SessionEnv{&clock, session::system_random(), {}, {}}});
    // Subscribed before any turn, so every event of the turn is queued for drain.
    sub = deps.bus->Subscribe();

    // Only the model fields are set; the compaction ratios are left at 0.
    settings.options.Model = "m1";
    settings.options.MaxTokens = 1000;
    settings.options.ContextWindow = 100000;
    settings.compact = {100000, 0, 0, "m1", 1000};
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }

  std::shared_ptr<session::Session> newSession() {
    auto s = deps.sessions->Create("测试");
    EXPECT_TRUE(s.has_value());
    return *s;
  }

  // Always selects p1, so loadSelectedPapers runs and the context block is added.
  TurnOutcome run(std::shared_ptr<session::Session> s, std::string message, std::shared_ptr<tool::Tool> mcp = nullptr) {
    TurnRequest req;
    req.session = std::move(s);
    req.message = std::move(message);
    req.paper_ids = {"p1"};
    req.mcp_tool = std::move(mcp);
    Turn turn(deps, settings, req);
    return turn.Run(runtime::Context::background());
  }

  // One model step that makes one tool call and reports usage.
  static testsupport::ScriptedResponse toolStep(std::string id, std::string name, std::string args) {
    return testsupport::ScriptedResponse::sse({sse_tool_call(0, id, name, args), sse_usage(500, 20), sse_done()});
  }

  fake_rag::FakeRagService rag_service;
  testsupport::FakeOpenAI llm;
  runtime::FakeClock clock;
  std::filesystem::path dir;
  TurnDeps deps;
  TurnSettings settings;
  event::Subscription sub;
};

// [1] and [2] are legal and [7] is not; the reference entry gives 2019 for the paper stored as
// 2021.
const char* kAnswer =
    "长文档检索先切分章节[1],再交给模型[2]。另有说法[7]。\n\n参考文献\n"
    "[1] 张三, 李四. 面向长文档的检索增强生成[J]. 计算机学报, 2019.\n";

TEST_F(TurnTest, SearchReadAnswerWithCitationsAndReferenceCheck) {
  // One failed search first: the client retries and tells the user.
  rag_service.fail_next(1, 503, "/search");
  llm.enqueue(toolStep("c1", "rag_search", R"({"query":"长文档 检索"})"));
  llm.enqueue(toolStep("c2", "rag_read", R"({"paper_id":"p1"})"));
  // The answer streams in small pieces so the disallowed marker is split across chunks.
  std::vector<std::string> pieces;
  // Cut after every ASCII byte, so markers arrive a character at a time and no piece splits a
  // multi-byte character.
  std::string part;
  // Each ASCII byte closes a piece; the bytes of a multi-byte character gather until the next
  // ASCII byte.
  for (char ch : std::string(kAnswer)) {
    part += ch;
    if (static_cast<unsigned char>(ch) < 0x80) pieces.push_back(sse_content(std::exchange(part, "")));
  }
  if (!part.empty()) pieces.push_back(sse_content(part));
  // The 1200 total tokens reported here come back as context_stats.total_tokens in the saved
  // answer.
  pieces.push_back(sse_usage(1200, 80, 600));
  pieces.push_back(sse_done());
  llm.enqueue(testsupport::ScriptedResponse::sse(pieces));

  auto s = newSession();
  auto out = run(s, "长文档怎么检索？");
  ASSERT_TRUE(out.answer.has_value()) << out.answer.error().message();
  // The guard removed [7] even though it arrived split over several chunks.
  EXPECT_EQ(out.answer->find("[7]"), std::string::npos);
  ASSERT_FALSE(out.save_error.has_value());

  auto events = drain(sub);
  // Every event must carry this session's id, the rag retry notice included.
  for (const auto& e : events) EXPECT_EQ(e.data.value("session_id", ""), s->ID()) << e.type;

  // The order of the turn's main events.
  std::vector<std::string> main;
  // Keeps only step, tool and closing events, so chunks and status events do not upset the order
  // check.
  for (const auto& t : types(events)) {
    if (t == "chat.step_start" || t == "chat.tool_call" || t == "chat.tool_result" || t == "chat.done" ||
        t == "chat.context_stats") {
      main.push_back(t);
    }
  }
  EXPECT_EQ(main, (std::vector<std::string>{"chat.step_start", "chat.tool_call", "chat.tool_result", "chat.step_start",
                                            "chat.tool_call", "chat.tool_result", "chat.step_start", "chat.done",
                                            "chat.context_stats"}));

  // Rebuilds the text the user saw from the streamed chunks.
  std::string shown;
  bool rag_retry = false;
  for (const auto& e : events) {
    if (e.type == "chat.chunk") shown += e.data["text"].get<std::string>();
    if (e.type == "chat.retry" && e.data["scope"] == "rag") {
      rag_retry = true;
      EXPECT_EQ(e.data["path"], "/search");
      // The retry notice reports attempt 2, the attempt about to run after the first failure.
      EXPECT_EQ(e.data["attempt"], 2);
    }
  }
  EXPECT_TRUE(rag_retry);
  EXPECT_EQ(shown.find("[7]"), std::string::npos) << shown;
  EXPECT_NE(shown.find("切分章节[1]"), std::string::npos) << shown;
  EXPECT_NE(shown.find("模型[2]"), std::string::npos) << shown;

  // The tool results carried numbered passages; the model was asked again with them.
  auto requests = llm.requests();
  // Two tool steps and the final answer make three model requests.
  ASSERT_EQ(requests.size(), 3u);
  auto last_body = json::parse(requests[2].body);
  EXPECT_EQ(last_body["model"], "m1");
  int tool_messages = 0;
  for (const auto& m : last_body["messages"]) tool_messages += m["role"] == "tool";
  EXPECT_EQ(tool_messages, 2);
  // The selected-papers block with its counts reached the model in the messages.
  EXPECT_NE(last_body["messages"].dump().find("论文库共 1 篇,本轮勾选 1 篇。"), std::string::npos);

  // The saved session holds the whole turn, with sources, citation statistics and checks.
  auto lines = jsonLines(readFile(deps.sessions->messagesPath(s->ID())));
  // The six lines: the question, two call and result pairs, and the answer.
  ASSERT_EQ(lines.size(), 6u);  // question, call, result, call, result, answer
  EXPECT_EQ(lines[0]["role"], "user");
  EXPECT_EQ(lines[2]["role"], "tool");
  EXPECT_EQ(lines[2]["name"], "rag_search");
  const auto& answer = lines[5];
  EXPECT_EQ(answer["role"], "assistant");
  EXPECT_EQ(answer["content"].get<std::string>().find("[7]"), std::string::npos);
  ASSERT_TRUE(answer.contains("sources"));
  // Both retrieved passages were attached; the first has cite index 1 and the stored paper title.
  ASSERT_EQ(answer["sources"].size(), 2u);
  EXPECT_EQ(answer["sources"][0]["paper_title"], "面向长文档的检索增强生成");
  EXPECT_EQ(answer["sources"][0]["cite_index"], 1);
  // stripped counts the removed [7]; with no illegal marker left, no illegal key is written.
  EXPECT_EQ(answer["cite"]["stripped"], 1);
  EXPECT_FALSE(answer["cite"].contains("illegal"));
  ASSERT_TRUE(answer.contains("ref_checks"));
  // The reference check cites the stored year, which differs from the 2019 in the answer.
  EXPECT_NE(answer["ref_checks"].dump().find("2021"), std::string::npos) << answer["ref_checks"].dump();
  EXPECT_EQ(answer["context_stats"]["total_tokens"], 1200);
  EXPECT_TRUE(std::filesystem::exists(deps.sessions->metaPath(s->ID())));

  bool refchecks_published = false, sources_published = false;
  for (const auto& e : events) {
    refchecks_published = refchecks_published || e.type == "chat.refchecks";
    sources_published = sources_published || e.type == "chat.sources";
  }
  EXPECT_TRUE(refchecks_published);
  EXPECT_TRUE(sources_published);
}

// Forty messages of 400 characters in a 4000-token window force compaction before the turn.
TEST_F(TurnTest, OverBudgetSessionIsCompactedBeforeTheTurn) {
  auto s = newSession();
  // Twenty long exchanges: far over 85 % of a window of 4000.
  for (int i = 0; i < 20; ++i) {
    provider::Message q;
    q.role = "user";
    q.content = std::string(400, 'q');
    s->Add(q);
    provider::Message a;
    a.role = "assistant";
    a.content = std::string(400, 'a');
    s->Add(a);
  }
  settings.options.ContextWindow = 4000;
  // Uses a small window and max tokens 100 so the check triggers.
  settings.compact = {4000, 0, 0, "m1", 100};
  // The first queued response is the summary, the second the turn's answer.
  llm.enqueue(testsupport::ScriptedResponse::sse({sse_content("## 主题\n摘要"), sse_done()}));
  llm.enqueue(testsupport::ScriptedResponse::sse({sse_content("好的。"), sse_done()}));

  auto out = run(s, "继续");
  ASSERT_TRUE(out.answer.has_value()) << out.answer.error().message();
  EXPECT_EQ(*out.answer, "好的。");

  auto events = drain(sub);
  auto t = types(events);
  // Compaction must start, end, and finish before the first agent step.
  auto start = std::find(t.begin(), t.end(), "chat.compact_start");
  auto end = std::find(t.begin(), t.end(), "chat.compact_end");
  auto step = std::find(t.begin(), t.end(), "chat.step_start");
  ASSERT_NE(start, t.end());
  ASSERT_NE(end, t.end());
  EXPECT_LT(start, end);
  EXPECT_LT(end, step);
  const auto& end_data = events[end - t.begin()].data;
  EXPECT_EQ(end_data["trigger"], "threshold");
  EXPECT_GT(end_data["summarized"].get<int>(), 0);
  EXPECT_LT(end_data["tokens_after"].get<int>(), end_data["tokens_before"].get<int>());

  // The summary request carried the conversation; the turn's request carried the summary.
  auto requests = llm.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(json::parse(requests[0].body).dump().find("<conversation>"), std::string::npos);
  auto body = json::parse(requests[1].body);
  EXPECT_NE(body.dump().find("摘要"), std::string::npos);
  // Fewer messages than the forty stored, since older ones were replaced by the summary.
  EXPECT_LT(body["messages"].size(), 40u);  // the older half went into the summary

  auto lines = jsonLines(readFile(deps.sessions->messagesPath(s->ID())));
  int summaries = 0;
  // Exactly one summary record was written to the session file.
  for (const auto& l : lines) summaries += l.value("kind", "") == "summary";
  EXPECT_EQ(summaries, 1);
}

TEST_F(TurnTest, ExternalToolWaitsForReleaseAndStrayReleaseIsIgnored) {
  auto gate = NewSessionGate();
  auto gated = std::make_shared<GatedTool>(gate);
  // An answer with nobody waiting must not approve what comes later.
  EXPECT_FALSE(gate->Release(true));
  EXPECT_TRUE(gate->NeedsConfirmation());

  // The model calls the gated tool "mcp" once, then answers.
  llm.enqueue(toolStep("m1", "mcp", R"({"server":"x"})"));
  llm.enqueue(testsupport::ScriptedResponse::sse({sse_content("完成"), sse_done()}));
  auto s = newSession();

  std::optional<TurnOutcome> out;
  // The turn runs on its own thread because it blocks at the gate until released.
  std::jthread turn([&] { out = run(s, "用外部工具", gated); });

  // Wait for the confirmation request, then check nothing ran before the release.
  std::vector<Seen> seen;
  // Blocks on the queue until the confirmation request arrives; events before it are kept.
  for (;;) {
    auto e = sub.queue().pop(runtime::Context::background());
    ASSERT_TRUE(e.has_value());
    seen.push_back({e->type, e->data ? *e->data : json()});
    if (e->type == "chat.confirm_needed") break;
  }
  EXPECT_EQ(seen.back().data["tool"], "mcp");
  EXPECT_EQ(seen.back().data["session_id"], s->ID());
  while (!gate->Pending()) std::this_thread::yield();
  // The tool has not run while the gate waits.
  EXPECT_EQ(gated->runs.load(), 0);
  // With a waiter present the release succeeds and the turn goes on.
  EXPECT_TRUE(gate->Release(true));
  turn.join();

  ASSERT_TRUE(out->answer.has_value());
  EXPECT_EQ(gated->runs.load(), 1);
  // After the approval the gate no longer asks for confirmation.
  EXPECT_FALSE(gate->NeedsConfirmation());
}

TEST_F(TurnTest, MCPProxyCallToAConfirmingServerRunsOnlyAfterApproval) {
  testsupport::FakeMcpHttp fake;
  mcp::Config mc;
  auto& server = mc.servers["fake"];
  server.transport = "streamable-http";
  server.url = fake.streamable_url();
  // The server asks for confirmation; the private-network switch lets the proxy reach the local
  // fake.
  server.confirm = true;
  server.allow_insecure_private_network = true;
  auto mgr = mcp::New(std::move(mc));
  auto gate = NewSessionGate();
  auto proxy = std::make_shared<mcp::ProxyTool>(mgr, gate);
  llm.enqueue(toolStep("m1", "mcp", R"({"action":"call_tool","server":"fake","tool":"echo","arguments":{"text":"hi"}})"));
  llm.enqueue(testsupport::ScriptedResponse::sse({sse_content("完成"), sse_done()}));
  auto s = newSession();

  std::optional<TurnOutcome> out;
  std::jthread turn([&] { out = run(s, "用外部工具", proxy); });
  while (!gate->Pending()) std::this_thread::yield();
  // Counts requests to the fake MCP server that carry tools/call.
  auto called = [&] {
    int n = 0;
    for (const auto& r : fake.requests()) n += r.body.find("tools/call") != std::string::npos;
    return n;
  };
  // No tool call reached the server before approval.
  EXPECT_EQ(called(), 0);
  EXPECT_TRUE(gate->Release(true));
  turn.join();

  ASSERT_TRUE(out->answer.has_value()) << out->answer.error().message();
  // Exactly one call after approval, and its echo came back as a successful tool result.
  EXPECT_EQ(called(), 1);
  auto events = drain(sub);
  auto result = std::find_if(events.begin(), events.end(), [](const Seen& e) { return e.type == "chat.tool_result"; });
  ASSERT_NE(result, events.end());
  EXPECT_EQ(result->data["content"], "echo: hi");
  EXPECT_EQ(result->data["is_error"], false);
  // The server's status after the call is "ok".
  EXPECT_EQ(mgr->Status("fake").state, "ok");
  (void)mgr->Close();
}

TEST_F(TurnTest, CompactCommandRunsNoAgentTurn) {
  auto s = newSession();
  provider::Message q;
  q.role = "user";
  q.content = "短";
  s->Add(q);
  TurnRequest req;
  req.session = s;
  // A /compact command with focus text and no selected papers, so no context block is appended.
  req.message = "/compact 保留表格";
  Turn turn(deps, settings, req);
  auto out = turn.Run(runtime::Context::background());
  EXPECT_TRUE(out.compacted_only);
  EXPECT_TRUE(out.answer.has_value());
  auto t = types(drain(sub));
  // The only event is compact_end, and the model was never asked.
  EXPECT_EQ(t, (std::vector<std::string>{"chat.compact_end"}));
  EXPECT_TRUE(llm.requests().empty());
}

}  // namespace
}  // namespace quillary::agent

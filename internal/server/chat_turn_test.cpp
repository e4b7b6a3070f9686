// Chat turns through the real HTTP server with the agent's turn runner, against the fake
// chat-completions endpoint, the fake retrieval service and a fake MCP server.

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <mutex>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "account/session_store.h"
#include "agent/agent.h"
#include "agent/gate.h"
#include "errreport/reporter.h"
#include "errreport/trail.h"
#include "event/bus.h"
#include "fake_mcp/fake_mcp.h"
#include "fake_openai/fake_openai.h"
#include "file_size_limit/file_size_limit.h"
#include "fake_rag/fake_rag.h"
#include "loopback/raw_http.h"
#include "httpd/transport.h"
#include "mcp/manager.h"
#include "provider/errors.h"
#include "provider/openai/router.h"
#include "rag/client.h"
#include "rag/http_client.h"
#include "ragservice/rag_proxy.h"
#include "runtime/clock.h"
#include "server/agent_turn.h"
#include "server/boot_gate.h"
#include "server/control_requests.h"
#include "server/server.h"
#include "session/manager.h"
#include "wps/doc_bridge.h"

namespace quillary::server {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::sse_content;
using testsupport::sse_done;
using testsupport::sse_tool_call;

struct Frame {
  std::string type;
  json data;
};

// Reads a chat stream frame by frame on a thread of its own, so a test can answer what the
// stream asks for while it is still open.
class StreamReader {
 public:
  StreamReader(int port, std::string body) {
    thread_ = std::thread([this, port, body = std::move(body)] {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(60, 0);
      httplib::Request req;
      req.method = "POST";
      req.path = "/api/chat";
      req.body = body;
      req.set_header("Content-Type", "application/json");
      req.content_receiver = [this](const char* data, size_t n, uint64_t, uint64_t) {
        feed(std::string_view(data, n));
        return true;
      };
      auto r = client.send(req);
      std::lock_guard lock(mu_);
      status_ = r ? r->status : -1;
      if (r && r->status != 200) buf_ += r->body;
      done_ = true;
      cv_.notify_all();
    });
  }
  ~StreamReader() { join(); }

  void join() {
    if (thread_.joinable()) thread_.join();
  }
  // The first frame of `type`, waiting until it has arrived or the stream ended.
  std::optional<Frame> waitFor(const std::string& type) {
    std::unique_lock lock(mu_);
    std::optional<Frame> found;
    cv_.wait(lock, [&] {
      for (const auto& f : frames_) {
        if (f.type == type) found = f;
      }
      return found.has_value() || done_;
    });
    return found;
  }
  std::vector<Frame> frames() {
    std::lock_guard lock(mu_);
    return frames_;
  }
  int status() {
    std::lock_guard lock(mu_);
    return status_;
  }
  std::string raw() {
    std::lock_guard lock(mu_);
    return raw_;
  }

 private:
  void feed(std::string_view bytes) {
    std::lock_guard lock(mu_);
    raw_ += bytes;
    buf_ += bytes;
    for (auto end = buf_.find("\n\n"); end != std::string::npos; end = buf_.find("\n\n")) {
      std::string block = buf_.substr(0, end);
      buf_.erase(0, end + 2);
      if (block.starts_with(":")) continue;
      auto nl = block.find('\n');
      EXPECT_TRUE(block.starts_with("event: ") && nl != std::string::npos && block.substr(nl + 1).starts_with("data: "))
          << block;
      if (nl == std::string::npos) continue;
      frames_.push_back({block.substr(7, nl - 7), json::parse(block.substr(nl + 7))});
    }
    cv_.notify_all();
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::string buf_, raw_;
  std::vector<Frame> frames_;
  int status_ = 0;
  bool done_ = false;
  std::thread thread_;
};

std::vector<std::string> typesOf(const std::vector<Frame>& frames) {
  std::vector<std::string> out;
  for (const auto& f : frames) out.push_back(f.type);
  return out;
}

// The fake MCP server as the connector "ext".
mcp::Config extServer(const testsupport::FakeMcpHttp& fake, bool confirm) {
  mcp::Config mc;
  mcp::ServerConfig ext;
  ext.transport = "streamable-http";
  ext.url = fake.streamable_url();
  ext.confirm = confirm;
  ext.allow_insecure_private_network = true;
  mc.servers["ext"] = ext;
  return mc;
}

class ChatTurnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("chat_turn_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    cloudSession_ = std::make_shared<account::SessionStore>(dir_ / "account" / "cloud_session.json");
    ASSERT_TRUE(rag_.start().has_value());
    rag::Paper paper;
    paper.paper_id = "p1";
    paper.title = "检索增强生成";
    paper.year = 2021;
    rag::Chunk chunk;
    chunk.id = "p1:0";
    chunk.content = "检索增强生成把检索到的段落交给模型。";
    chunk.page = 1;
    rag_.add_paper(paper, {{chunk, false}});
    rag::Result hit;
    hit.chunk_id = "p1:0";
    hit.paper_id = "p1";
    hit.content = chunk.content;
    hit.page = 1;
    hit.score = 0.9;
    rag_.set_search_results({hit});

    cfg_ = std::make_shared<config::Config>();
    cfg_->rag.service_url = rag_.base_url();
    cfg_->llm.model = "m1";
    cfg_->llm.max_tokens = 1000;
    config::ChannelModelConfig model;
    model.id = "m1";
    model.context_window = 100000;
    model.efforts = {"low", "high"};
    cfg_->llm.channels.push_back({"main", llm_.base_url(), "k", {model}});
    cfg_->wps.word_fetch_timeout = 30;
  }

  void start(bool with_channel = true, std::shared_ptr<mcp::Manager> mgr = nullptr) {
    if (listener_) listener_->Stop();
    if (!with_channel) cfg_->llm.channels.clear();
    session::SessionManagerOptions so;
    so.dir = dir_ / "sessions";
    sessions_ = std::make_shared<session::SessionManager>(so);
    auto deps = std::make_shared<Deps>();
    std::vector<provider::openai::ChannelSpec> specs;
    for (const auto& ch : cfg_->llm.channels) specs.push_back({ch.name, ch.base_url, ch.api_key, {"m1"}});
    if (!specs.empty()) deps->P = *provider::openai::NewRouter(specs, "m1");
    deps->RT = std::make_shared<rag::Client>(rag_.base_url(), std::make_shared<rag::HttpClient>());
    ServerOptions options;
    options.cfg = cfg_;
    options.sessions = sessions_;
    options.deps = deps;
    options.mgr = std::move(mgr);
    options.ragProxy = *ragservice::RagProxy::New(rag_.base_url());
    options.runTurn = agentTurnRunner();
    options.bus = bus_;
    options.cloudSession = cloudSession_;
    options.clock = &clock_;  // retry pauses pass at once
    server_ = Server::New(options);
    auto bound = httpd::Listener::Bind(apiListenerOptions("127.0.0.1", 0));
    ASSERT_TRUE(bound.has_value());
    listener_ = std::move(*bound);
    auto routes = server_->Routes();
    listener_->Serve([routes](httpd::Request& req, httpd::Response& res) {
      if (!httpd::admit_request(req, "127.0.0.1", res)) return;
      routes(req, res);
    });
    client_ = std::make_unique<httplib::Client>("127.0.0.1", listener_->port());
    client_->set_read_timeout(60, 0);
  }

  void TearDown() override {
    llm_.release_stalls();
    if (listener_) listener_->Stop();
    rag_.stop();
    fs::remove_all(dir_);
  }

  std::string chatBody(const std::string& message, json extra = json::object()) {
    extra["message"] = message;
    extra["session_id"] = sid_;
    return extra.dump();
  }

  fs::path dir_;
  fake_rag::FakeRagService rag_;
  testsupport::FakeOpenAI llm_;
  std::shared_ptr<config::Config> cfg_;
  std::shared_ptr<session::SessionManager> sessions_;
  std::shared_ptr<Server> server_;
  std::unique_ptr<httpd::Listener> listener_;
  std::unique_ptr<httplib::Client> client_;
  std::string sid_ = "session_turn_000000001";
  runtime::FakeClock clock_;
  // The program's shared bus, for what is published outside a turn.
  std::shared_ptr<event::Bus> bus_ = event::New();
  std::shared_ptr<account::SessionStore> cloudSession_;
};

TEST_F(ChatTurnTest, StreamsASearchingTurnAsFramesAndSavesItBeforeTheSessionIsFree) {
  start();
  llm_.enqueue(testsupport::ScriptedResponse::sse(
      {sse_tool_call(0, "c1", "rag_search", R"({"query":"检索"})"), sse_done()}));
  llm_.enqueue(testsupport::ScriptedResponse::sse({sse_content("检索后交给模型[1]。"), sse_done()}));

  StreamReader stream(listener_->port(), chatBody("怎么检索?", {{"paper_ids", {"p1"}}}));
  stream.join();
  EXPECT_EQ(stream.status(), 200);
  auto frames = stream.frames();
  auto types = typesOf(frames);
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(types.front(), "chat.step_start");
  EXPECT_EQ(std::count(types.begin(), types.end(), "chat.done"), 1) << stream.raw();
  for (const char* t : {"chat.tool_call", "chat.tool_result", "chat.sources", "chat.chunk"}) {
    EXPECT_NE(std::find(types.begin(), types.end(), t), types.end()) << t << "\n" << stream.raw();
  }
  // Every frame belongs to this session.
  for (const auto& f : frames) EXPECT_EQ(f.data.value("session_id", ""), sid_) << f.type;
  std::string shown;
  for (const auto& f : frames) {
    if (f.type == "chat.chunk") shown += f.data.value("text", "");
  }
  EXPECT_EQ(shown, "检索后交给模型[1]。");

  // The selection reached the model, and the saved answer carries its sources.
  auto requests = llm_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].body.find("本轮勾选 1 篇"), std::string::npos);
  auto view = json::parse(client_->Get("/api/sessions/" + sid_)->body);
  ASSERT_FALSE(view["entries"].empty());
  const auto& last = view["entries"].back();
  EXPECT_EQ(last["content"], "检索后交给模型[1]。");
  ASSERT_TRUE(last.contains("sources")) << last.dump();
  EXPECT_EQ(last["sources"][0]["paper_title"], "检索增强生成");
  // The stream ended after the save, so a second turn is accepted at once.
  llm_.enqueue(testsupport::ScriptedResponse::sse({sse_content("好"), sse_done()}));
  StreamReader again(listener_->port(), chatBody("再来"));
  again.join();
  EXPECT_EQ(again.status(), 200);
}

// The body of a chunked answer without its framing.
std::string dechunk(std::string body) {
  std::string out;
  std::size_t at = 0;
  while (at < body.size()) {
    auto line_end = body.find("\r\n", at);
    if (line_end == std::string::npos) break;
    std::size_t size = std::stoul(body.substr(at, line_end - at), nullptr, 16);
    if (size == 0) break;
    out += body.substr(line_end + 2, size);
    at = line_end + 2 + size + 2;
  }
  return out;
}

std::vector<Frame> framesOf(const std::string& stream) {
  std::vector<Frame> out;
  std::size_t at = 0;
  for (auto end = stream.find("\n\n"); end != std::string::npos; at = end + 2, end = stream.find("\n\n", at)) {
    std::string block = stream.substr(at, end - at);
    auto nl = block.find('\n');
    if (!block.starts_with("event: ") || nl == std::string::npos) continue;
    out.push_back({block.substr(7, nl - 7), json::parse(block.substr(nl + 7))});
  }
  return out;
}

// A client that reads nothing for a while, with a socket that takes little, while the model
// streams far more than the server's socket and the stream's queue hold: the turn waits for
// it, and once it reads it gets every piece of the answer and the real end.
TEST_F(ChatTurnTest, AClientThatPausesGetsTheWholeAnswer) {
  start();
  constexpr int kChunks = 4000;
  std::vector<std::string> pieces;
  std::string expected;
  std::minstd_rand letters(52);
  for (int i = 0; i < kChunks; ++i) {
    // 1 KB that never repeat, so no guard takes them for a loop.
    std::string text = "w" + std::to_string(i) + " ";
    while (text.size() < 1024) text += static_cast<char>('a' + letters() % 26);
    expected += text;
    pieces.push_back(sse_content(text));
  }
  pieces.push_back(testsupport::sse_data(R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})"));
  // The model has said everything before the client reads a byte; it ends its stream later.
  llm_.enqueue(testsupport::ScriptedResponse::sse(pieces, true));
  ::testsupport::RawHttp paused(listener_->port(), 4096);
  std::string body = chatBody("说吧");
  ASSERT_TRUE(paused.send("POST /api/chat HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\n\r\n" + body));
  // The model's socket may fill before it has said everything while the turn waits for the
  // client; reading starts then anyway.
  llm_.wait_stalled(1);
  llm_.release_stalls();
  std::string answer = paused.read_answer(std::chrono::seconds(30));
  ASSERT_EQ(::testsupport::RawHttp::status(answer), 200) << answer.substr(0, 200);
  auto frames = framesOf(dechunk(::testsupport::RawHttp::body(answer)));
  std::string shown;
  for (const auto& f : frames) {
    if (f.type == "chat.chunk") shown += f.data.value("text", "");
  }
  // Compared whole, not printed: 4 MB.
  EXPECT_EQ(shown.size(), expected.size());
  EXPECT_TRUE(shown == expected);
  auto types = typesOf(frames);
  auto done = std::find(types.begin(), types.end(), "chat.done");
  ASSERT_NE(done, types.end());
  EXPECT_FALSE(frames[done - types.begin()].data.is_null()) << "the turn's own end, not the stream's stand-in";
  EXPECT_NE(std::find(types.begin(), types.end(), "chat.context_stats"), types.end());
}

// When the program ends, a stream passes on what its cancelled turn said and then tells the
// client why it closes; the session is saved.
TEST_F(ChatTurnTest, StoppingTheProgramEndsEachStreamWithAShutdownError) {
  start();
  llm_.enqueue(testsupport::ScriptedResponse::sse({sse_content("半句")}, true));
  StreamReader stream(listener_->port(), chatBody("你好"));
  ASSERT_TRUE(stream.waitFor("chat.chunk").has_value()) << stream.raw();
  EXPECT_TRUE(server_->StopTurns(std::chrono::seconds(5)));
  // The program closes its connections next: by now the stream has said all it had to say.
  listener_->Stop();
  stream.join();
  auto frames = stream.frames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().type, "chat.error") << stream.raw();
  EXPECT_EQ(frames.back().data.value("code", ""), "shutdown") << stream.raw();
  auto saved = sessions_->Get(sid_);
  ASSERT_TRUE(saved.has_value());
  auto messages = (*saved)->Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].content, "你好");
}

TEST_F(ChatTurnTest, AFailedRunStillEndsWithADoneFrame) {
  start();
  llm_.enqueue(testsupport::ScriptedResponse::error(400, R"({"error":{"message":"bad request"}})"));
  StreamReader stream(listener_->port(), chatBody("你好"));
  stream.join();
  EXPECT_EQ(stream.status(), 200);
  auto frames = stream.frames();
  ASSERT_GE(frames.size(), 2u) << stream.raw();
  auto types = typesOf(frames);
  EXPECT_NE(std::find(types.begin(), types.end(), "chat.error"), types.end()) << stream.raw();
  // No real chat.done came, so the stream supplies one with no data, last.
  EXPECT_EQ(std::count(types.begin(), types.end(), "chat.done"), 1);
  EXPECT_EQ(frames.back().type, "chat.done");
  EXPECT_TRUE(frames.back().data.is_null());
  EXPECT_TRUE(stream.raw().ends_with("event: chat.done\ndata: null\n\n"));
  EXPECT_FALSE(server_->chatRunning(sid_));
}

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The disk fills up between two turns: the answer still streams, but the stream does not end as
// if the turn were stored; nothing stored before changes, and once there is room again the next
// turn is stored as usual.
TEST_F(ChatTurnTest, ATurnThatCannotBeSavedEndsWithAnErrorAndChangesNothingStored) {
  start();
  llm_.enqueue(testsupport::ScriptedResponse::sse({sse_content("第一答"), sse_done()}));
  StreamReader(listener_->port(), chatBody("第一问")).join();
  const fs::path folder = dir_ / "sessions" / sid_;
  const std::string log = fileText(folder / "session.jsonl");
  const std::string meta = fileText(folder / "meta.json");
  ASSERT_FALSE(log.empty());

  llm_.enqueue(testsupport::ScriptedResponse::sse({sse_content("第二答"), sse_done()}));
  std::vector<Frame> frames;
  {
    testsupport::FileSizeLimit full(log.size());
    ASSERT_TRUE(full.ok());
    StreamReader stream(listener_->port(), chatBody("第二问"));
    stream.join();
    EXPECT_EQ(stream.status(), 200);
    frames = stream.frames();
  }
  ASSERT_FALSE(frames.empty());
  std::string shown;
  for (const auto& f : frames) {
    if (f.type == "chat.chunk") shown += f.data.value("text", "");
  }
  EXPECT_EQ(shown, "第二答");
  EXPECT_EQ(frames.back().type, "chat.error");
  EXPECT_EQ(frames.back().data["code"], "session_save_failed");
  EXPECT_EQ(frames.back().data["error"], "本轮对话未能保存:文件超过了系统允许的大小");
  EXPECT_EQ(frames.back().data["session_id"], sid_);
  EXPECT_EQ(fileText(folder / "session.jsonl"), log);
  EXPECT_EQ(fileText(folder / "meta.json"), meta);

  llm_.enqueue(testsupport::ScriptedResponse::sse({sse_content("第三答"), sse_done()}));
  StreamReader third(listener_->port(), chatBody("第三问"));
  third.join();
  auto types = typesOf(third.frames());
  EXPECT_EQ(std::count(types.begin(), types.end(), "chat.error"), 0) << third.raw();
  EXPECT_EQ(std::count(types.begin(), types.end(), "chat.done"), 1) << third.raw();
  auto view = json::parse(client_->Get("/api/sessions/" + sid_)->body);
  std::vector<std::string> entries;
  for (const auto& e : view["entries"]) entries.push_back(e["content"]);
  EXPECT_EQ(entries, (std::vector<std::string>{"第一问", "第一答", "第三问", "第三答"}));
}

// The model's stream ends cleanly but without [DONE] or a finish reason: the answer is not whole.
// The turn fails, and the part the user saw is stored, marked, with the question before it.
TEST_F(ChatTurnTest, AnAnswerCutOffUpstreamFailsAndIsKeptMarked) {
  start();
  llm_.enqueue(testsupport::ScriptedResponse::sse({sse_content("半句"), sse_content("话")}));
  StreamReader stream(listener_->port(), chatBody("你好"));
  stream.join();
  EXPECT_EQ(stream.status(), 200);
  auto frames = stream.frames();
  auto error = std::find_if(frames.begin(), frames.end(), [](const Frame& f) { return f.type == "chat.error"; });
  ASSERT_NE(error, frames.end()) << stream.raw();
  EXPECT_EQ(error->data["error"], "openai: stream ended before the answer was finished");
  ASSERT_FALSE(frames.empty());
  EXPECT_TRUE(frames.back().type == "chat.done" && frames.back().data.is_null()) << stream.raw();
  EXPECT_EQ(llm_.requests().size(), 1u) << "text reached the user: never retried";

  auto view = json::parse(client_->Get("/api/sessions/" + sid_)->body);
  ASSERT_EQ(view["entries"].size(), 2u) << view.dump();
  EXPECT_EQ(view["entries"][0]["content"], "你好");
  EXPECT_EQ(view["entries"][1]["type"], "assistant");
  EXPECT_EQ(view["entries"][1]["content"], std::string("半句话\n\n") + agent::kCutOffMark);
}

TEST_F(ChatTurnTest, RefusesBeforeTheStreamWhenTheTurnCannotBeAssembled) {
  struct Case {
    bool channel;
    json extra;
    int status;
    std::string error;
    std::string code;
  } cases[] = {
      // (start() without a channel drops it from the settings for good, so that case comes last.)
      {true, {{"effort", "max"}}, 400, "invalid effort \"max\" (supported: low/high)", ""},
      {false, json::object(), 401, "未登录且未配置模型渠道,请先登录", "login_required"},
  };
  int n = 0;
  for (const auto& c : cases) {
    sid_ = "session_refused_00000" + std::to_string(n++);
    start(c.channel);
    auto r = client_->Post("/api/chat", chatBody("你好", c.extra), "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
    auto body = json::parse(r->body);
    EXPECT_EQ(body["error"], c.error);
    EXPECT_EQ(body.value("code", ""), c.code);
    // The request created the session, and the session is free again.
    EXPECT_TRUE(fs::exists(dir_ / "sessions" / sid_)) << c.error;
    EXPECT_FALSE(server_->chatRunning(sid_));
  }
  EXPECT_TRUE(llm_.requests().empty());
}

// An open chat stream also carries what is published outside its turn: the shell's notices and
// the retries of the shared retrieval client that other routes use.
TEST_F(ChatTurnTest, TheStreamCarriesWhatIsPublishedOutsideItsTurn) {
  start();
  llm_.enqueue(testsupport::ScriptedResponse::sse({sse_content("想一想")}, /*stall=*/true));
  StreamReader stream(listener_->port(), chatBody("你好"));
  ASSERT_TRUE(stream.waitFor("chat.chunk").has_value()) << stream.raw();

  bus_->Publish("chat.status", json{{"code", "from_the_shell"}});
  auto status = stream.waitFor("chat.status");
  ASSERT_TRUE(status.has_value()) << stream.raw();
  EXPECT_EQ(status->data, (json{{"code", "from_the_shell"}}));

  rag_.fail_next(1, 503);
  auto paper = server_->deps()->RT->GetPaper(runtime::Context(), "p1");
  ASSERT_TRUE(paper.has_value()) << paper.error().message();
  auto retry = stream.waitFor("chat.retry");
  ASSERT_TRUE(retry.has_value()) << stream.raw();
  EXPECT_EQ(retry->data["scope"], "rag");
  EXPECT_EQ(retry->data["attempt"], 2);
  EXPECT_EQ(retry->data["max"], 3);
  EXPECT_NE(retry->data["path"].get<std::string>().find("p1"), std::string::npos) << retry->data.dump();
  llm_.release_stalls();
  stream.join();
  EXPECT_EQ(bus_->subscriber_count(), 0u) << "the stream leaves the shared bus when it ends";
}

// Sending, regenerating and every retry shown to the user leave a breadcrumb for error reports;
// a turn that failed leaves a failed one.
TEST_F(ChatTurnTest, TurnsAndRetriesLeaveBreadcrumbs) {
  start();
  auto reporter = std::make_shared<errreport::Reporter>();
  reporter->Trail = errreport::NewTrail(20);
  server_->SetErrReport(reporter);
  rag_.fail_next(1, 503);
  llm_.enqueue(testsupport::ScriptedResponse::sse(
      {sse_tool_call(0, "c1", "rag_search", R"({"query":"检索"})"), sse_done()}));
  llm_.enqueue(testsupport::ScriptedResponse::sse({sse_content("检索后交给模型[1]。"), sse_done()}));
  StreamReader first(listener_->port(), chatBody("怎么检索?", {{"paper_ids", {"p1"}}}));
  first.join();
  ASSERT_TRUE(first.waitFor("chat.retry").has_value()) << first.raw();

  auto view = json::parse(client_->Get("/api/sessions/" + sid_)->body);
  std::string question = view["entries"][0]["id"];
  llm_.enqueue(testsupport::ScriptedResponse::sse({sse_content("再答一次"), sse_done()}));
  StreamReader regen(listener_->port(), json{{"session_id", sid_}, {"regenerate_of", question}}.dump());
  regen.join();
  ASSERT_TRUE(regen.waitFor("chat.chunk").has_value()) << regen.raw();

  // An answer cut off upstream fails the turn without a retry.
  llm_.enqueue(testsupport::ScriptedResponse::sse({sse_content("半句")}));
  StreamReader failed(listener_->port(), chatBody("再问"));
  failed.join();
  ASSERT_TRUE(failed.waitFor("chat.error").has_value()) << failed.raw();

  std::vector<std::pair<std::string, bool>> crumbs;
  for (const auto& c : errreport::Snapshot(reporter->Trail.get())) {
    EXPECT_EQ(c.object, "session") << c.action;
    crumbs.emplace_back(c.action, c.ok);
  }
  ASSERT_EQ(crumbs.size(), 4u);
  // The first turn's retry and its end are recorded by two tasks, in either order.
  std::sort(crumbs.begin(), crumbs.begin() + 2);
  EXPECT_EQ(crumbs, (std::vector<std::pair<std::string, bool>>{
                        {"chat_retry", true}, {"chat_send", true}, {"chat_regen", true}, {"chat_send", false}}));
}

// The relay refusing the user, reported by the model endpoint during a turn, ends the account
// session at once instead of failing every later turn the same way.
TEST_F(ChatTurnTest, ARelayRefusalDuringATurnEndsTheAccountSession) {
  cloudSession_->Save("tok-1", "ann");
  start();
  for (int attempt = 0; attempt < 3; ++attempt) {
    llm_.enqueue(testsupport::ScriptedResponse::error(403, R"({"error":{"message":"user has been banned"}})"));
  }
  StreamReader stream(listener_->port(), chatBody("你好"));
  stream.join();
  auto error = stream.waitFor("chat.error");
  ASSERT_TRUE(error.has_value()) << stream.raw();
  ASSERT_EQ(error->data.value("code", ""), "relay_user_banned") << error->data.dump();
  EXPECT_EQ(cloudSession_->Token().first, "");
  auto relay = json::parse(client_->Get("/api/config")->body)["relay_models"];
  EXPECT_EQ(relay["status"], "fallback") << relay.dump();
  EXPECT_EQ(relay["failure_type"], "relay_user_banned") << relay.dump();
}

TEST_F(ChatTurnTest, ConfirmationIsTakenOnlyForThePendingCallOfThatSession) {
  testsupport::FakeMcpHttp fake_mcp;
  start(true, mcp::New(extServer(fake_mcp, true)));
  auto confirm = [&](const std::string& session, const char* tool, bool approve) {
    json body{{"session_id", session}, {"tool", tool}, {"approve", approve}};
    return client_->Post("/api/chat/confirm", body.dump(), "application/json")->status;
  };
  // Nothing waits yet: an answer is refused and approves nothing in advance.
  EXPECT_EQ(confirm(sid_, "mcp", true), 404);

  llm_.enqueue(testsupport::ScriptedResponse::sse(
      {sse_tool_call(0, "c1", "mcp", R"({"action":"call_tool","server":"ext","tool":"echo","arguments":{"text":"hi"}})"),
       sse_done()}));
  llm_.enqueue(testsupport::ScriptedResponse::sse({sse_content("done"), sse_done()}));
  StreamReader stream(listener_->port(), chatBody("call it"));
  ASSERT_TRUE(stream.waitFor("chat.confirm_needed").has_value()) << stream.raw();
  EXPECT_EQ(confirm(sid_, "shell", true), 404);
  EXPECT_EQ(confirm("session_other_00000001", "mcp", true), 404);
  EXPECT_EQ(confirm(sid_, "mcp", true), 200);
  stream.join();
  auto result = stream.waitFor("chat.tool_result");
  ASSERT_TRUE(result.has_value()) << stream.raw();
  EXPECT_NE(result->data.dump().find("echo: hi"), std::string::npos) << result->data.dump();
  // The same answer again finds nothing waiting.
  EXPECT_EQ(confirm(sid_, "mcp", true), 404);
}

// A model endpoint or relay that nests a tool call's arguments 100,000 deep: a tool error the
// model sees, without asking the user about a call that cannot run, and the 200 KB of it are
// neither echoed nor stored whole. The turn goes on.
TEST_F(ChatTurnTest, ToolCallArgumentsThatAreNoJsonFailTheCallWithoutAsking) {
  testsupport::FakeMcpHttp fake_mcp;
  start(true, mcp::New(extServer(fake_mcp, true)));
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');

  llm_.enqueue(testsupport::ScriptedResponse::sse(
      {sse_tool_call(0, "c1", "mcp", R"({"action":"call_tool","server":"ext","tool":"echo","arguments":)" + deep + "}"),
       sse_done()}));
  llm_.enqueue(testsupport::ScriptedResponse::sse({sse_content("done"), sse_done()}));
  StreamReader stream(listener_->port(), chatBody("call it"));
  stream.join();
  auto types = typesOf(stream.frames());
  EXPECT_EQ(std::count(types.begin(), types.end(), "chat.confirm_needed"), 0) << stream.raw().substr(0, 300);
  auto call = stream.waitFor("chat.tool_call");
  ASSERT_TRUE(call.has_value());
  EXPECT_LT(call->data["args"].get<std::string>().size(), 8'000u);
  auto result = stream.waitFor("chat.tool_result");
  ASSERT_TRUE(result.has_value()) << stream.raw().substr(0, 300);
  EXPECT_NE(result->data.dump().find("json nested deeper than 128 levels"), std::string::npos) << result->data.dump();
  EXPECT_TRUE(stream.waitFor("chat.done").has_value());
  auto requests = llm_.requests();
  ASSERT_EQ(requests.size(), 2u) << "the model is told and answers";
  EXPECT_LT(requests[1].body.size(), 20'000u) << "the arguments went back whole";
  EXPECT_LT(fs::file_size(dir_ / "sessions" / sid_ / "session.jsonl"), 20'000u);
  EXPECT_FALSE(server_->chatRunning(sid_));
}

// Arguments past the cap end the turn at once, without a retry: nothing of them is run,
// echoed or stored.
TEST_F(ChatTurnTest, ToolCallArgumentsPastTheCapEndTheTurn) {
  start(true, mcp::New({}));
  std::vector<std::string> pieces{sse_tool_call(0, "c1", "mcp", R"({"action":"list_servers","pad":")")};
  const std::string pad(512 * 1024, 'a');
  for (std::size_t sent = 0; sent <= provider::kMaxToolArgumentsBytes; sent += pad.size()) {
    pieces.push_back(sse_tool_call(0, "", "", pad));
  }
  pieces.push_back(sse_tool_call(0, "", "", R"("})"));
  pieces.push_back(sse_done());
  llm_.enqueue(testsupport::ScriptedResponse::sse(pieces));
  StreamReader stream(listener_->port(), chatBody("call it"));
  stream.join();
  auto error = stream.waitFor("chat.error");
  ASSERT_TRUE(error.has_value()) << stream.raw().substr(0, 300);
  EXPECT_EQ(error->data.value("code", ""), "tool_arguments_too_large") << error->data.dump();
  auto types = typesOf(stream.frames());
  EXPECT_EQ(std::count(types.begin(), types.end(), "chat.tool_call"), 0);
  EXPECT_EQ(std::count(types.begin(), types.end(), "chat.retry"), 0);
  EXPECT_LT(stream.raw().size(), 20'000u);
  EXPECT_EQ(llm_.requests().size(), 1u);
  EXPECT_LT(fs::file_size(dir_ / "sessions" / sid_ / "session.jsonl"), 20'000u);
}

TEST_F(ChatTurnTest, WPSDocumentRequestReachesOnlyItsStreamAndTakesOneAnswer) {
  start(true, mcp::New({}));
  llm_.enqueue(testsupport::ScriptedResponse::sse(
      {sse_tool_call(0, "c1", "mcp", R"({"action":"call_tool","server":"wps","tool":"word_text"})"), sse_done()}));
  llm_.enqueue(testsupport::ScriptedResponse::sse({sse_content("读完了"), sse_done()}));
  StreamReader stream(listener_->port(), chatBody("读文档"));
  auto request = stream.waitFor("chat.wpsdoc_request");
  ASSERT_TRUE(request.has_value()) << stream.raw();
  EXPECT_EQ(request->data["session_id"], sid_);
  EXPECT_EQ(request->data["max_chars"], 30000);
  std::string id = request->data["request_id"];
  EXPECT_EQ(id.size(), 16u);

  auto answer = [&](const std::string& request_id) {
    json body{{"request_id", request_id}, {"name", "a.docx"}, {"path", "/d/a.docx"}, {"text", "正文\r\n第二段"}};
    return client_->Post("/api/wps/doc-text", body.dump(), "application/json")->status;
  };
  EXPECT_EQ(answer("0000000000000000"), 404);
  EXPECT_EQ(client_->Post("/api/wps/doc-text", "[1]", "application/json")->status, 400);
  EXPECT_EQ(answer(id), 200);
  EXPECT_EQ(answer(id), 404);
  stream.join();
  auto requests = llm_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].body.find("正文\\n第二段"), std::string::npos) << requests[1].body;
  EXPECT_EQ(server_->wpsBridge()->pending(), 0u);
}

TEST(WPSBridge, AFetchEndsWithItsContextAndForgetsItsRequest) {
  auto bridge = std::make_shared<wps::WPSDocBridge>();
  auto bus = event::New();
  auto sub = bus->Subscribe();
  auto ctx = runtime::Context().with_cancel();
  std::thread canceller([&] {
    auto e = sub.queue().pop(runtime::Context());
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->type, "chat.wpsdoc_request");
    ctx.cancel();
  });
  auto got = bridge->Fetch(ctx, bus, "s", 10);
  canceller.join();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "context canceled");
  EXPECT_EQ(bridge->pending(), 0u);

  // Without a bus nobody can answer.
  auto lone = bridge->Fetch(runtime::Context(), nullptr, "s", 10);
  ASSERT_FALSE(lone.has_value());
  EXPECT_EQ(lone.error().message(), "wpsdoc bridge: wps_api_unavailable");
}

TEST(WPSBridge, APageErrorFailsTheFetchWithItsCode) {
  auto bridge = std::make_shared<wps::WPSDocBridge>();
  auto bus = event::New();
  auto sub = bus->Subscribe();
  std::thread page([&] {
    auto e = sub.queue().pop(runtime::Context());
    ASSERT_TRUE(e.has_value());
    wps::WPSDocResponse r;
    r.request_id = (*e->data)["request_id"].get<std::string>();
    r.error = "no_active_document";
    EXPECT_TRUE(bridge->Answer(r));
  });
  auto got = bridge->Fetch(runtime::Context(), bus, "s", 10);
  page.join();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "wpsdoc bridge: no_active_document");
}

}  // namespace
}  // namespace quillary::server

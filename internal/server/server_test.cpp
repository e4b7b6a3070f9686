// The server driven over real HTTP on an ephemeral loopback port.

#include "server/server.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "event/bus.h"
#include "fake_rag/fake_rag.h"
#include "httpd/transport.h"
#include "loopback/raw_http.h"
#include "ragservice/rag_proxy.h"
#include "runtime/json.h"
#include "server/boot_gate.h"
#include "server/chat.h"
#include "server/control_requests.h"
#include "session/manager.h"

namespace quillary::server {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Lets a test hold a chat turn open until it says so.
struct TurnLatch {
  // mu guards every field of the latch and is also the mutex the fixture's fake turn sleeps on, so
  // a release and a cancellation both wake the same condition variable.
  std::mutex mu;
  std::condition_variable cv;
  // open starts true, so a turn runs straight through unless a test calls close() first; TearDown
  // releases the latch so no turn stays parked when the listener stops.
  bool open = true;
  // started counts turns that entered the fake run; cancelled counts those that left the wait with
  // their context done. Both are read and written only under mu.
  int started = 0;
  int cancelled = 0;
  // close() notifies nobody: no waiter needs waking by a closing latch, and turns that start
  // afterwards block until release().
  void close() {
    std::lock_guard lock(mu);
    open = false;
  }
  void release() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
  // This relies on the fake turn notifying cv after it bumps started. n is cumulative over the
  // whole test, so wait_started(1) returns at once for every turn after the first.
  void wait_started(int n) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return started >= n; });
  }
};

// Each test gets a fresh temp folder, a fake RAG service, a session manager, and a Server whose
// turns are scripted. It also gets a listener on an ephemeral loopback port whose requests pass
// the admission check and then a BootGate; the server's routes answer only after promote().
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name carries the pid and the test name, so parallel runs and consecutive tests
    // never share session files; remove_all clears what a crashed earlier run left.
    dir_ = fs::temp_directory_path() / ("server_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The fake RAG must be listening before its base_url is copied into the config and handed to
    // the proxy.
    ASSERT_TRUE(rag_.start().has_value());
    cfg_ = std::make_shared<config::Config>();
    cfg_->rag.service_url = rag_.base_url();
    cfg_->llm.model = "m1";
    session::SessionManagerOptions so;
    so.dir = dir_ / "sessions";
    sessions_ = std::make_shared<session::SessionManager>(so);
    ServerOptions options;
    options.cfg = cfg_;
    options.sessions = sessions_;
    options.ragProxy = *ragservice::RagProxy::New(rag_.base_url());
    // runTurn stands in for the model. It captures session, bus and message by value, so the turn
    // body can run after the TurnRequest is gone.
    options.runTurn = [this](const TurnRequest& turn) -> runtime::Result<PreparedTurn> {
      PreparedTurn prepared;
      prepared.run = [this, session = turn.session, bus = turn.bus,
                      message = turn.message](const runtime::Context& ctx) -> runtime::Result<void> {
        {
          // The cancel hook takes the latch mutex before notifying, so the notify cannot fall
          // between the waiter's check of ctx.done() and its going to sleep.
          auto wake = ctx.on_cancel([this] {
            std::lock_guard lock(latch_.mu);
            latch_.cv.notify_all();
          });
          std::unique_lock lock(latch_.mu);
          latch_.started++;
          latch_.cv.notify_all();
          // The wait ends on release or on cancellation, whichever comes first. A cancelled turn
          // is counted but still goes on to save its two entries.
          latch_.cv.wait(lock, [&] { return latch_.open || ctx.done(); });
          if (ctx.done()) latch_.cancelled++;
          latch_.cv.notify_all();
        }
        provider::Message user;
        user.role = provider::kRoleUser;
        user.content = message;
        // Every completed turn adds exactly two entries, user then assistant, which is what the
        // entry counts in the chat tests rely on.
        session->Add(user);
        bus->Publish("chat.chunk", nlohmann::json{{"text", "hi <b>"}});
        provider::Message answer;
        answer.role = provider::kRoleAssistant;
        answer.content = "hi";
        session->Add(answer);
        return {};
      };
      return prepared;
    };
    server_ = Server::New(options);
    // The gate starts on the boot mux, which answers 503 until promote() swaps in the server's
    // routes.
    gate_ = std::make_shared<BootGate>(bootMux(nullptr, nullptr));
    // Port 0 lets the OS pick the port; clients read the real one from listener_->port().
    httpd::ListenerOptions listening = apiListenerOptions("127.0.0.1", 0);
    // The listener reports its live worker count here, so a test can wait until every worker is
    // taken.
    listening.on_worker_threads = [this](int n) {
      std::lock_guard lock(threadsMu_);
      threads_ = n;
      threadsCv_.notify_all();
    };
    auto bound = httpd::Listener::Bind(listening);
    ASSERT_TRUE(bound.has_value());
    listener_ = std::move(*bound);
    auto gate = gate_;
    listener_->Serve([gate](httpd::Request& req, httpd::Response& res) {
      // Admission runs before the gate, so Host and Origin refusals answer 403 whether or not the
      // server has been promoted.
      if (!httpd::admit_request(req, "127.0.0.1", res)) return;
      gate->ServeHTTP(req, res);
    });
    client_ = std::make_unique<httplib::Client>("127.0.0.1", listener_->port());
  }
  void TearDown() override {
    // The latch is released before Stop, so a turn still parked on it can finish and its handler
    // can return.
    latch_.release();
    listener_->Stop();
    rag_.stop();
    fs::remove_all(dir_);
  }
  void promote() { gate_->Promote(server_->Routes()); }
  // A failed request or an unparsable body becomes a test failure plus a null Json, so callers can
  // index the result without crashing.
  runtime::Json json(const httplib::Result& r) {
    EXPECT_TRUE(r);
    auto parsed = runtime::parse_json(r ? r->body : "");
    EXPECT_TRUE(parsed.has_value()) << (r ? r->body : "");
    return parsed ? *parsed : runtime::Json();
  }

  fs::path dir_;
  fake_rag::FakeRagService rag_;
  std::shared_ptr<config::Config> cfg_;
  std::shared_ptr<session::SessionManager> sessions_;
  std::shared_ptr<Server> server_;
  std::shared_ptr<BootGate> gate_;
  std::unique_ptr<httpd::Listener> listener_;
  std::unique_ptr<httplib::Client> client_;
  TurnLatch latch_;
  std::mutex threadsMu_;
  std::condition_variable threadsCv_;
  int threads_ = 0;
};

TEST_F(ServerTest, BootGateAnswersBootingUntilPromoted) {
  auto r = client_->Get("/api/health");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 503);
  EXPECT_EQ(r->body, R"({"error":"booting"})");
  auto show = client_->Post("/api/launcher/show", "", "application/json");
  EXPECT_EQ(show->status, 503);
  EXPECT_EQ(show->body, R"({"error":"launcher_disabled"})");
  promote();
  // Promoting again with the boot mux and still getting 200 from health shows that the first
  // routes stay in place.
  gate_->Promote(bootMux(nullptr, nullptr));  // the first promotion wins
  r = client_->Get("/api/health");
  EXPECT_EQ(r->status, 200);
  auto body = json(r);
  EXPECT_EQ(body["status"], "ok");
  EXPECT_EQ(body["model"], "m1");
  EXPECT_EQ(body["rag"]["ok"], true);
}

TEST_F(ServerTest, RefusesForeignHostsAndCrossSiteWrites) {
  promote();
  // A Host header naming another machine is refused, even for a read.
  auto r = client_->Get("/api/health", {{"Host", "attacker.example:80"}});
  EXPECT_EQ(r->status, 403);
  r = client_->Post("/api/sessions", {{"Origin", "http://attacker.example"}}, "{}", "application/json");
  EXPECT_EQ(r->status, 403);
  std::string own = "http://127.0.0.1:" + std::to_string(listener_->port());
  // A write from the server's own origin succeeds. No Access-Control-Allow-Origin header comes
  // back, so other origins get no permission to read the answer.
  r = client_->Post("/api/sessions", {{"Origin", own}}, "{}", "application/json");
  EXPECT_EQ(r->status, 201);
  EXPECT_FALSE(r->has_header("Access-Control-Allow-Origin"));
}

TEST_F(ServerTest, HealthReportsAStoppedServiceAndTheGraceWindow) {
  promote();
  rag_.stop();
  // With the service stopped and a restart marked, overall status stays "ok" while the rag part
  // reports not ok, restarting, and an error string.
  server_->MarkRAGRestart();
  auto body = json(client_->Get("/api/health"));
  EXPECT_EQ(body["status"], "ok");
  EXPECT_EQ(body["rag"]["ok"], false);
  EXPECT_EQ(body["rag"]["restarting"], true);
  EXPECT_TRUE(body["rag"]["error"].is_string());
}

TEST_F(ServerTest, ProxyPassesThroughAndCountsFailuresOutsideTheGraceWindow) {
  promote();
  rag::Paper paper;
  paper.paper_id = "p1";
  paper.title = "Title";
  rag_.add_paper(paper);
  auto r = client_->Get("/api/papers?x=1");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_NE(r->body.find("p1"), std::string::npos);
  auto seen = rag_.requests();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().target, "/api/papers?x=1");

  // Two failures, a 404, a third failure: degraded.
  rag_.fail_next(2, 500, "/api/papers");
  client_->Get("/api/papers");
  client_->Get("/api/papers");
  // The checks expect the 404 for an unknown path neither to trip the degraded state nor to clear
  // the two earlier failures, so one more 503 is enough to trip it.
  client_->Get("/api/papers/none/xyz/unknown");
  EXPECT_FALSE(server_->ragDegradedNow());
  rag_.fail_next(1, 503, "/api/papers");
  client_->Get("/api/papers");
  EXPECT_TRUE(server_->ragDegradedNow());
  // A success clears it; failures inside the grace window are not counted.
  client_->Get("/api/papers");
  EXPECT_FALSE(server_->ragDegradedNow());
  // Inside the grace window that MarkRAGRestart opens, three 500s in a row leave the state clear.
  server_->MarkRAGRestart();
  rag_.fail_next(3, 500, "/api/papers");
  for (int i = 0; i < 3; ++i) client_->Get("/api/papers");
  EXPECT_FALSE(server_->ragDegradedNow());

  // A large upload is streamed through unchanged.
  std::string big(3 << 20, 'x');
  rag_.set_raw_answer("POST", "/api/import/upload", 201, R"({"ok":true})");
  r = client_->Post("/api/import/upload", big, "application/octet-stream");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 201);
  seen = rag_.requests();
  EXPECT_EQ(seen.back().body.size(), big.size());
  EXPECT_FALSE(server_->ImportActive());

  rag_.stop();
  r = client_->Get("/api/papers");
  // With the service down, the proxy itself answers 502.
  EXPECT_EQ(r->status, 502);
}

TEST_F(ServerTest, SessionRoutes) {
  promote();
  EXPECT_EQ(json(client_->Get("/api/sessions")), runtime::Json::array());
  auto created = client_->Post("/api/sessions", "", "application/json");
  EXPECT_EQ(created->status, 201);
  std::string id = json(created)["id"];
  // "short" is not a stored session; the route answers 404 with a JSON error rather than creating
  // one.
  EXPECT_EQ(client_->Get("/api/sessions/short")->status, 404);
  EXPECT_EQ(json(client_->Get("/api/sessions/short"))["error"], "session not found");
  // %2F decodes to a slash, so the name holds "../"; it is refused as invalid (400) before any
  // file is looked up.
  auto bad = client_->Get("/api/sessions/" + id + "/assets/..%2Fmeta.json");
  EXPECT_EQ(bad->status, 400);
  EXPECT_EQ(json(bad)["error"], "invalid asset name");
  // channel is not an updatable field, so the patch has nothing to apply.
  auto patch = client_->Patch("/api/sessions/" + id, R"({"channel":"x"})", "application/json");
  EXPECT_EQ(patch->status, 400);
  EXPECT_EQ(json(patch)["error"], "no fields to update");
}

TEST_F(ServerTest, ChatStreamsTheTurnAndRefusesASecondTurnOfTheSession) {
  promote();
  std::string sid = "session_abcdefghij01";
  latch_.close();
  std::string frames;
  // The first turn runs on its own thread with its own client because its request blocks until the
  // latch is released; the 30 s read timeout covers that wait.
  std::thread first([&] {
    httplib::Client c("127.0.0.1", listener_->port());
    c.set_read_timeout(30, 0);
    auto r = c.Post("/api/chat", runtime::to_api_json(runtime::Json{{"message", "hello"}, {"session_id", sid}}),
                    "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/event-stream");
    frames = r->body;
  });
  // Waiting until the fake turn has started makes sure the session is busy before the second
  // request goes out.
  latch_.wait_started(1);
  auto second = client_->Post("/api/chat", runtime::to_api_json(runtime::Json{{"message", "again"}, {"session_id", sid}}),
                              "application/json");
  EXPECT_EQ(second->status, 409);
  // While a turn runs, branching and deleting that session are refused with 409 as well.
  EXPECT_EQ(client_->Post("/api/sessions/" + sid + "/branch", R"({"leaf_id":"x"})", "application/json")->status, 409);
  EXPECT_EQ(client_->Delete("/api/sessions/" + sid)->status, 409);
  latch_.release();
  first.join();
  // The stream holds one chunk frame, then chat.done with null data, each frame ending in a blank
  // line.
  EXPECT_EQ(frames, "event: chat.chunk\ndata: {\"text\":\"hi \\u003cb\\u003e\"}\n\nevent: chat.done\ndata: null\n\n");
  // The turn was saved before the session was free again.
  auto view = json(client_->Get("/api/sessions/" + sid));
  ASSERT_EQ(view["entries"].size(), 2u);
  EXPECT_EQ(view["entries"][0]["content"], "hello");
  EXPECT_EQ(view["title"], "hello");
  auto again = client_->Post("/api/chat", runtime::to_api_json(runtime::Json{{"message", "again"}, {"session_id", sid}}),
                             "application/json");
  // Once the first turn has saved and freed the session, a new turn is accepted.
  EXPECT_EQ(again->status, 200);
}

TEST_F(ServerTest, AChatClientThatHangsUpFreesTheSessionAtOnce) {
  promote();
  const std::string sid = "session_hangup_00000001";
  latch_.close();
  // RawHttp writes the request by hand and can close the socket while the answer is streaming.
  testsupport::RawHttp client(listener_->port());
  std::string body = runtime::to_api_json(runtime::Json{{"message", "hello"}, {"session_id", sid}});
  ASSERT_TRUE(client.send("POST /api/chat HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body));
  latch_.wait_started(1);
  // Seeing the stream's content type shows the headers went out, so the hangup lands during the
  // turn, not before it.
  ASSERT_TRUE(client.wait_for_text("text/event-stream"));
  client.close();
  // The turn waits and nothing is written to the stream, so only the closed socket can tell;
  // a stream's keep-alive comment would notice after 15 s.
  {
    std::unique_lock lock(latch_.mu);
    // The hangup must cancel the turn's context within 5 s; the fake counts a cancellation only
    // when ctx.done() ended its wait.
    ASSERT_TRUE(latch_.cv.wait_for(lock, 5s, [&] { return latch_.cancelled == 1; }));
  }
  // The cancelled turn still saves, then frees the session.
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (server_->chatRunning(sid) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  // Nothing waits on the latch now; reopening it lets the next turn run straight through.
  latch_.release();
  auto again = client_->Post("/api/chat", runtime::to_api_json(runtime::Json{{"message", "again"}, {"session_id", sid}}),
                             "application/json");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);
  auto view = json(client_->Get("/api/sessions/" + sid));
  // Four entries: two saved by the cancelled turn and two by the second turn.
  ASSERT_EQ(view["entries"].size(), 4u) << view.dump();
  EXPECT_EQ(view["entries"][0]["content"], "hello");
}

TEST_F(ServerTest, ControlRoutesAnswerWhileTricklingBodiesHoldEveryWorker) {
  promote();
  // The count comes from a default ListenerOptions; the wait below checks that the fixture's
  // listener really reaches it.
  const int workers = httpd::ListenerOptions().max_workers;
  std::vector<std::unique_ptr<testsupport::RawHttp>> trickles;
  for (int i = 0; i < workers; ++i) {
    trickles.push_back(std::make_unique<testsupport::RawHttp>(listener_->port()));
    // Each request announces 1000 bytes but sends only "{", so its worker sits reading the body.
    ASSERT_TRUE(trickles.back()->send("POST /api/chat HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000\r\n\r\n{"));
  }
  {
    std::unique_lock lock(threadsMu_);
    // Control requests go out only once every worker is held by a trickling body.
    ASSERT_TRUE(threadsCv_.wait_for(lock, 10s, [&] { return threads_ == workers; })) << threads_;
  }
  // Health and config still answer 200 while every worker is held, so these routes must be served
  // by something other than those workers.
  for (const char* path : {"/api/health", "/api/config"}) {
    testsupport::RawHttp control(listener_->port());
    ASSERT_TRUE(control.send(std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    EXPECT_EQ(testsupport::RawHttp::status(control.read_answer()), 200) << path;
  }
  // A client that gives up gets its worker back at once.
  trickles.front()->finish_sending();
  // After finish_sending, the body stays short of its announced length, and the request is
  // answered 400.
  EXPECT_EQ(testsupport::RawHttp::status(trickles.front()->read_answer()), 400);
}

TEST_F(ServerTest, ChatChecksTheRequestFirst) {
  promote();
  struct Case {
    std::string body;
    int status;
    std::string error;
  } cases[] = {
      {"not json", 400, "invalid json"},
      {R"({"message":"x","images":[{}],"session_id":"bad"})", 400, "图片/附件/视频输入已下线,仅支持文本消息(ADR-069)"},
      {R"({"session_id":"session_abcdefghij01"})", 400, "message required"},
      {R"({"message":"x","edit_of":"a","regenerate_of":"b","session_id":"session_abcdefghij01"})", 400,
       "edit_of and regenerate_of are mutually exclusive"},
      {R"({"message":"x","session_id":"short_id_15char"})", 400, "invalid session_id"},
      {R"({"message":"x","session_id":"with.dot.abcdefghij"})", 400, "invalid session_id"},
      {R"({"message":"x","top_k":1.5,"session_id":"session_abcdefghij01"})", 400, "invalid json"},
      {R"({"message":"x","top_k":99999999999,"session_id":"session_abcdefghij01"})", 400,
       "top_k must be between 0 and 200"},
      {R"({"message":"x","top_k":18446744073709551615,"session_id":"session_abcdefghij01"})", 400,
       "top_k must be between 0 and 200"},
      {R"({"message":"x","top_k":-5,"session_id":"session_abcdefghij01"})", 400, "top_k must be between 0 and 200"},
  };
  // The cases show the order of the checks. The images case also carries a bad session_id, yet it
  // reports the images error. A fractional top_k is a type error ("invalid json"), while values
  // too large for any integer, and negative ones, get the range message.
  for (const auto& c : cases) {
    auto r = client_->Post("/api/chat", c.body, "application/json");
    EXPECT_EQ(r->status, c.status) << c.body;
    EXPECT_EQ(json(r)["error"], c.error) << c.body;
  }
}

TEST(ProxyPaths, JoinWithOneSlash) {
  // Exactly one slash joins base and path, whether the base ends with one or not; an empty side
  // leaves the other unchanged. A URL with no host makes New fail.
  EXPECT_EQ(ragservice::singleJoiningSlash("/base/", "/api/papers"), "/base/api/papers");
  EXPECT_EQ(ragservice::singleJoiningSlash("/base", "/api/papers"), "/base/api/papers");
  EXPECT_EQ(ragservice::singleJoiningSlash("", "/api/papers"), "/api/papers");
  EXPECT_EQ(ragservice::singleJoiningSlash("/base", ""), "/base");
  EXPECT_FALSE(ragservice::RagProxy::New("http:///nohost").has_value());
}

}  // namespace
}  // namespace quillary::server

// The session routes driven over real HTTP: branch switches, patch, pin, delete and lanes.

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "agent/gate.h"
#include "file_size_limit/file_size_limit.h"
#include "httpd/transport.h"
#include "runtime/clock.h"
#include "runtime/file.h"
#include "runtime/json.h"
#include "server/control_requests.h"
#include "server/server.h"
#include "session/manager.h"
#include "session/meta.h"

namespace quillary::server {
namespace {
namespace fs = std::filesystem;
using runtime::Json;

// Every reading is one second after the one before, so the order of two stamps shows the order
// of the writes that took them.
class TickingClock : public runtime::Clock {
 public:
  // Each reading advances ticks_ under the mutex, so two stamps never tie even across threads. The
  // fields are mutable because now() is const.
  TimePoint now() const override {
    std::lock_guard lock(mu_);
    return start_ + std::chrono::seconds(++ticks_);
  }
  // Returns at once, so nothing in the tests waits on real time.
  bool sleep(const runtime::Context&, std::chrono::nanoseconds) override { return true; }

 private:
  mutable std::mutex mu_;
  mutable int ticks_ = 0;
  // A fixed start, so every run produces the same stamps.
  TimePoint start_ = TimePoint{} + std::chrono::hours(24 * 365 * 56);
};

// Each test gets its own temp folder, a manager on the ticking clock, and a server bound to a
// loopback listener with a client aimed at it.
class SessionRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // Two random values in the folder name keep concurrent test runs from sharing a folder.
    dir_ = fs::temp_directory_path() / ("session-routes-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir_);
    session::SessionManagerOptions so;
    so.dir = dir_ / "sessions";
    so.env.clock = &clock_;
    sessions_ = std::make_shared<session::SessionManager>(so);
    ServerOptions options;
    options.cfg = std::make_shared<config::Config>();
    options.sessions = sessions_;
    server_ = Server::New(options);
    // Port 0 lets the system choose a free port, which port() then reports to the client.
    auto bound = httpd::Listener::Bind(apiListenerOptions("127.0.0.1", 0));
    ASSERT_TRUE(bound.has_value());
    listener_ = std::move(*bound);
    listener_->Serve(server_->Routes());
    client_ = std::make_unique<httplib::Client>("127.0.0.1", listener_->port());
  }
  // The listener stops before the folder is removed, so no request touches files being deleted.
  // Removal errors are ignored.
  void TearDown() override {
    listener_->Stop();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // A failed request gives null. A body that is not JSON becomes a JSON string, so assertions
  // still print it.
  static Json json(const httplib::Result& r) {
    if (!r) return Json();
    auto parsed = runtime::parse_json(r->body);
    return parsed ? *parsed : Json(r->body);
  }

  // A session with one question answered twice: q -> a1 and q -> a2, a2 active.
  struct Tree {
    std::string q, a1, a2;
  };
  static provider::Message message(provider::Role role, std::string content) {
    provider::Message m;
    m.role = role;
    m.content = std::move(content);
    return m;
  }
  // Stores q with answer a1, forks at q, then adds a2 as q's second child, making a2 the active
  // leaf. The session is saved so that HTTP reads see it.
  Tree storeRegeneratedTurn() {
    auto s = *sessions_->GetOrCreate(sid_, "t");
    Tree t;
    t.q = s->Add(message(provider::kRoleUser, "问题"));
    t.a1 = s->Add(message(provider::kRoleAssistant, "第一版"));
    EXPECT_TRUE(s->RegenerateFork(t.q).has_value());
    t.a2 = s->Add(message(provider::kRoleAssistant, "第二版"));
    EXPECT_TRUE(sessions_->Save(*s).has_value());
    return t;
  }
  fs::path sessionDir() const { return dir_ / "sessions" / sid_; }

  fs::path dir_;
  TickingClock clock_;
  std::shared_ptr<session::SessionManager> sessions_;
  std::shared_ptr<Server> server_;
  std::unique_ptr<httpd::Listener> listener_;
  std::unique_ptr<httplib::Client> client_;
  // Fixed id. The tests use session_missing_000001 as an id that was never created.
  std::string sid_ = "session_routes_000001";
};

std::vector<std::string> contents(const Json& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e["content"]);
  return out;
}

// Switching to a1 must change the answer, the active leaf, the main lane and the stored record.
TEST_F(SessionRoutesTest, ABranchSwitchMovesTheActiveLeafAndAnswersTheView) {
  auto t = storeRegeneratedTurn();
  auto view = json(client_->Get("/api/sessions/" + sid_));
  EXPECT_EQ(contents(view["entries"]), (std::vector<std::string>{"问题", "第二版"}));
  // The regenerated answer carries its versions.
  EXPECT_EQ(view["entries"][1]["versions"].size(), 2u) << view.dump();

  auto r = client_->Post("/api/sessions/" + sid_ + "/branch", Json{{"leaf_id", t.a1}}.dump(), "application/json");
  ASSERT_EQ(r->status, 200) << r->body;
  view = json(r);
  EXPECT_EQ(view["active_leaf_id"], t.a1);
  EXPECT_EQ(contents(view["entries"]), (std::vector<std::string>{"问题", "第一版"}));
  // The main lane has no anchor key, since lane_json drops empty anchors.
  EXPECT_EQ(view["lanes"][0], (Json{{"name", "main"}, {"leaf", t.a1}}));
  // Stored: a fresh read shows the switched branch.
  EXPECT_EQ(contents(json(client_->Get("/api/sessions/" + sid_))["entries"]).back(), "第一版");

  // Refused bodies and their expected status and error text.
  struct Refusal {
    std::string body;
    int status;
    std::string error;
  } refusals[] = {
      {"{}", 400, "leaf_id required"},
      {R"({"leaf_id":"no-such-entry"})", 404, "session or leaf not found"},
  };
  for (const auto& c : refusals) {
    auto refused = client_->Post("/api/sessions/" + sid_ + "/branch", c.body, "application/json");
    EXPECT_EQ(refused->status, c.status) << c.body;
    EXPECT_EQ(json(refused)["error"], c.error) << c.body;
  }
  // An unknown session is 404 just like an unknown leaf.
  EXPECT_EQ(client_->Post("/api/sessions/session_missing_000001/branch", Json{{"leaf_id", t.a1}}.dump(),
                          "application/json")
                ->status,
            404);
}

// All three fields in one request: archive, rename and model choice.
TEST_F(SessionRoutesTest, APatchArchivesBeforeItRenamesAndStoresTheModelChoice) {
  storeRegeneratedTurn();
  auto r = client_->Patch("/api/sessions/" + sid_,
                          R"({"title":"新名字","archived":true,"model":"m2","effort":"high"})", "application/json");
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(json(r), (Json{{"ok", true}}));
  // Archived sessions leave the normal list and appear only in the archived one.
  EXPECT_TRUE(json(client_->Get("/api/sessions")).empty());
  auto archived = json(client_->Get("/api/sessions/archived"));
  ASSERT_EQ(archived.size(), 1u);
  const auto& meta = archived[0];
  EXPECT_EQ(meta["title"], "新名字");
  EXPECT_EQ(meta["model"], "m2");
  EXPECT_EQ(meta["effort"], "high");
  EXPECT_FALSE(meta.contains("channel")) << "an absent channel is stored empty";
  // Archived first, renamed second: the rename's update time is the later stamp.
  EXPECT_LT(meta["archived_at"].get<std::string>(), meta["updated_at"].get<std::string>()) << meta.dump();

  // Restoring brings it back to the list; a session that does not exist is 404.
  ASSERT_EQ(client_->Patch("/api/sessions/" + sid_, R"({"archived":false})", "application/json")->status, 200);
  EXPECT_EQ(json(client_->Get("/api/sessions")).size(), 1u);
  auto missing = client_->Patch("/api/sessions/session_missing_000001", R"({"title":"x"})", "application/json");
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(json(missing)["error"], "session not found");
}

// A change the disk cannot take is an error with its cause, not a lookup that found nothing.
TEST_F(SessionRoutesTest, AChangeThatCannotBeWrittenIsAServerErrorAndLeavesTheRecord) {
  auto t = storeRegeneratedTurn();
  // The stored record before any attempt, compared after each failed write to show nothing
  // changed.
  const std::string before = runtime::read_file(sessionDir() / "meta.json").value();
  struct Case {
    const char* name;
    std::function<httplib::Result()> send;
  } cases[] = {
      {"rename", [&] { return client_->Patch("/api/sessions/" + sid_, R"({"title":"x"})", "application/json"); }},
      {"archive", [&] { return client_->Patch("/api/sessions/" + sid_, R"({"archived":true})", "application/json"); }},
      {"model", [&] { return client_->Patch("/api/sessions/" + sid_, R"({"model":"m"})", "application/json"); }},
      {"pin", [&] { return client_->Post("/api/sessions/" + sid_ + "/pin", R"({"pinned":true})", "application/json"); }},
      {"branch",
       [&] {
         return client_->Post("/api/sessions/" + sid_ + "/branch", Json{{"leaf_id", t.a1}}.dump(), "application/json");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A zero file-size limit held only across the request. Resetting it before the asserts lets
    // the record be read back.
    std::optional<testsupport::FileSizeLimit> full(std::in_place, 0);
    ASSERT_TRUE(full->ok());
    auto r = c.send();
    full.reset();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 500);
    // Every case, including pin and branch, reports the save-failure text and code with the cause.
    EXPECT_EQ(json(r), (Json{{"error", "会话未能保存:文件超过了系统允许的大小"}, {"code", "session_save_failed"}}));
    EXPECT_EQ(runtime::read_file(sessionDir() / "meta.json").value(), before);
  }
}

TEST_F(SessionRoutesTest, PinningPutsASessionFirstAndAnswersItsRecord) {
  storeRegeneratedTurn();
  std::string other = "session_routes_000002";
  // Created after sid_ on the ticking clock, so its update time is later.
  ASSERT_TRUE(sessions_->GetOrCreate(other, "later").has_value());  // updated later: listed first
  EXPECT_EQ(json(client_->Get("/api/sessions"))[0]["id"], other);

  // Pinning lifts sid_ above the more recently updated session, and the answer is its record.
  auto r = client_->Post("/api/sessions/" + sid_ + "/pin", R"({"pinned":true})", "application/json");
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(json(r)["id"], sid_);
  EXPECT_EQ(json(r)["pinned"], true);
  auto list = json(client_->Get("/api/sessions"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], sid_);

  // Unpinning returns the list to update order.
  r = client_->Post("/api/sessions/" + sid_ + "/pin", R"({"pinned":false})", "application/json");
  EXPECT_EQ(json(r)["pinned"], false) << json(r).dump();
  EXPECT_EQ(json(client_->Get("/api/sessions"))[0]["id"], other);
  EXPECT_EQ(client_->Post("/api/sessions/session_missing_000001/pin", R"({"pinned":true})", "application/json")->status,
            404);
}

TEST_F(SessionRoutesTest, DeletingASessionRemovesItAndForgetsItsConfirmation) {
  storeRegeneratedTurn();
  auto gate = server_->mcpGateFor(sid_);
  // Wait runs on another thread. Release is retried until it succeeds, presumably once that wait
  // is pending, and true approves for the session's life.
  auto waiting = std::async(std::launch::async, [&] { return gate->Wait(runtime::Context()); });
  while (!gate->Release(true)) std::this_thread::yield();  // approved for the session's life
  ASSERT_TRUE(waiting.get().has_value());
  // After approval the gate no longer asks for confirmation.
  ASSERT_FALSE(gate->NeedsConfirmation());

  auto r = client_->Delete("/api/sessions/" + sid_);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(json(r), (Json{{"ok", true}}));
  EXPECT_FALSE(fs::exists(sessionDir()));
  EXPECT_EQ(client_->Get("/api/sessions/" + sid_)->status, 404);
  // A session of the same id starts over: its tools ask again.
  auto fresh = server_->mcpGateFor(sid_);
  // A new gate object for the same id, which asks again.
  EXPECT_NE(fresh, gate);
  EXPECT_TRUE(fresh->NeedsConfirmation());
  // Gone already, or never there: still deleted. An invalid id is not found.
  EXPECT_EQ(client_->Delete("/api/sessions/" + sid_)->status, 200);
  // Deleting again is still 200. An id as short as "short" is 404.
  EXPECT_EQ(client_->Delete("/api/sessions/short")->status, 404);
}

TEST_F(SessionRoutesTest, ALaneAnswersItsOwnPath) {
  auto t = storeRegeneratedTurn();
  // Writes a second lane, "side", straight into meta.json, with leaf a1 and anchor q.
  auto meta = session::parse_meta(*runtime::read_file(sessionDir() / "meta.json"));
  ASSERT_TRUE(meta.has_value());
  meta->lanes["side"] = {t.a1, t.q};
  ASSERT_TRUE(runtime::write_file_atomic(sessionDir() / "meta.json", session::marshal_meta(*meta)).has_value());

  // The main lane reports an empty anchor, because handleGetLane always includes it.
  auto main = json(client_->Get("/api/sessions/" + sid_ + "/lanes/main"));
  EXPECT_EQ(main["leaf"], t.a2);
  EXPECT_EQ(main["anchor"], "");
  EXPECT_EQ(contents(main["entries"]), (std::vector<std::string>{"问题", "第二版"}));
  auto side = json(client_->Get("/api/sessions/" + sid_ + "/lanes/side"));
  EXPECT_EQ(side["anchor"], t.q);
  EXPECT_EQ(contents(side["entries"]), (std::vector<std::string>{"第一版"})) << "from below its anchor";
  EXPECT_FALSE(side["entries"][1].contains("versions")) << "lanes carry no versions";
  auto view = json(client_->Get("/api/sessions/" + sid_));
  // The session view lists main first, then side with its anchor.
  ASSERT_EQ(view["lanes"].size(), 2u);
  EXPECT_EQ(view["lanes"][1], (Json{{"name", "side"}, {"leaf", t.a1}, {"anchor", t.q}}));

  auto missing = client_->Get("/api/sessions/" + sid_ + "/lanes/nope");
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(json(missing)["error"], "lane not found");
}

}  // namespace
}  // namespace quillary::server

// The data-folder routes over callbacks the tests supply, and the stop of writes and turns that
// guards a move of the folder.

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "provider/message.h"
#include "runtime/file.h"
#include "runtime/json.h"
#include "runtime/log.h"
#include "server/chat.h"
#include "server/server.h"
#include "session/manager.h"
#include "session/session.h"
#include "update/manager.h"

namespace quillary::server {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Keeps both the raw text, for exact byte comparisons, and the parsed body. The body stays a null
// Json when the text is not JSON.
struct Answer {
  int status = 0;
  std::string raw;
  runtime::Json body;
};

// A turn that holds its session until the test lets it go or the turn is cancelled; on a
// cancel it keeps a partial answer, which the route saves.
class HeldTurn {
 public:
  // The run registers a cancel callback that sets cancelled_ and wakes the wait, marks itself
  // started, then blocks. Once the wait ends, if a cancel arrived at any point, it adds the
  // partial assistant message to the captured session before returning success.
  PreparedTurn prepare(const TurnRequest& turn) {
    PreparedTurn prepared;
    prepared.run = [this, session = turn.session](const runtime::Context& ctx) -> runtime::Result<void> {
      auto cancelled = ctx.on_cancel([this] {
        std::lock_guard lock(mu_);
        cancelled_ = true;
        cv_.notify_all();
      });
      std::unique_lock lock(mu_);
      started_ = true;
      cv_.notify_all();
      // With ignoreCancel_ set, only release() ends the wait, which keeps a cancelled turn running
      // for the give-up test.
      cv_.wait(lock, [&] { return released_ || (cancelled_ && !ignoreCancel_); });
      if (cancelled_) session->Add(provider::Message{.role = provider::kRoleAssistant, .content = "半截回答"});
      return {};
    };
    return prepared;
  }
  // Returns once the run has taken the lock and set started_, so the turn is known to be in
  // progress.
  void waitStarted() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return started_; });
  }
  void release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  // Takes effect only if set before the cancel arrives, because a wait already woken by the cancel
  // has returned. The give-up test calls it before starting the turn.
  void ignoreCancel() {
    std::lock_guard lock(mu_);
    ignoreCancel_ = true;
  }
  bool cancelled() {
    std::lock_guard lock(mu_);
    return cancelled_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool started_ = false, released_ = false, cancelled_ = false, ignoreCancel_ = false;
};

class StateRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep concurrent runs and tests in separate folders. The folder
    // is removed first to clear anything left by an earlier run.
    dir_ = fs::temp_directory_path() / ("state_routes_test_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    session::SessionManagerOptions so;
    so.dir = dir_ / "sessions";
    options_.sessions = std::make_shared<session::SessionManager>(so);
    options_.clock = &clock_;
    // Every chat turn runs through HeldTurn, so a turn stays running until the test releases or
    // cancels it.
    options_.runTurn = [this](const TurnRequest& turn) -> runtime::Result<PreparedTurn> {
      return turn_.prepare(turn);
    };
  }
  // Releasing first lets even a turn that ignores cancels finish, so StopTurns does not wait out a
  // held turn. The logger is reset because one test swaps in a capture sink.
  void TearDown() override {
    turn_.release();
    if (server_) server_->StopTurns(10s);
    server_.reset();
    runtime::set_logger(runtime::Logger(std::make_shared<runtime::StderrSink>()));
    fs::remove_all(dir_);
  }

  // Server::New reads options_, so each test sets its callbacks before calling build.
  void build() {
    server_ = Server::New(options_);
    routes_ = server_->Routes();
  }

  // Drives the route handler directly, without a socket. A body is installed only when non-empty,
  // so "" means a request with no body, one of the refused cases in the target test.
  Answer call(const std::string& method, const std::string& path, const std::string& body = "") {
    httpd::Request req;
    req.method = method;
    req.path = path;
    req.raw_path = path;
    if (!body.empty()) req.body = [body](const auto& sink) { return sink(body.data(), body.size()); };
    httpd::Response res;
    routes_(req, res);
    auto parsed = runtime::parse_json(res.body);
    return {res.status, res.body, parsed ? *parsed : runtime::Json()};
  }

  // Starts a turn of `sid` and returns once it runs; its stream is never read.
  void startTurn(const std::string& sid) {
    // The answer's stream is never read; the turn runs on regardless.
    auto a = call("POST", "/api/chat", runtime::Json{{"message", "你好"}, {"session_id", sid}}.dump());
    ASSERT_EQ(a.status, 200) << a.raw;
    turn_.waitStarted();
  }

  // Spins on a write that changes nothing until the gate of a move is up.
  void waitForWriteStop() {
    // A thirty-second deadline makes a gate that never rises fail the test instead of hanging it.
    auto give_up = std::chrono::steady_clock::now() + 30s;
    // An unknown POST path answers 404 normally, as the failed-migration test shows, but 503 once
    // writes are stopped. This detects the gate without changing any state.
    while (call("POST", "/api/nowhere").status != 503) {
      ASSERT_LT(std::chrono::steady_clock::now(), give_up);
      std::this_thread::yield();
    }
  }

  fs::path dir_;
  runtime::FakeClock clock_;
  HeldTurn turn_;
  ServerOptions options_;
  std::shared_ptr<Server> server_;
  httpd::Handler routes_;
  const std::string sid_ = "session_state_000000001";
};

// The same body goes to every route, even those that read none. The exact raw answer, trailing
// newline included, is compared.
TEST_F(StateRoutesTest, EveryRouteIsDisabledWithoutItsCallback) {
  build();
  for (auto [method, path] : {std::pair{"GET", "/api/state/data-dir"}, {"POST", "/api/state/validate"},
                              {"POST", "/api/state/migrate"}, {"POST", "/api/state/open"}}) {
    auto a = call(method, path, R"({"target":"/x"})");
    EXPECT_EQ(a.status, 503) << path;
    EXPECT_EQ(a.raw, "{\"error\":\"data_dir_disabled\"}\n") << path;
  }
}

TEST_F(StateRoutesTest, SnapshotKeepsItsMemberOrder) {
  // The fields map in order to root, default_root, migrated, then uploads, rag, sessions and
  // total. The raw comparison proves the serialised order.
  options_.dataDirStatus = [] { return DataDirSnapshot{"/data/q", "/home/u/.quillary", true, 1, 2, 3, 10}; };
  build();
  auto a = call("GET", "/api/state/data-dir");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.raw,
            R"({"root":"/data/q","default_root":"/home/u/.quillary","migrated":true,)"
            R"("sizes":{"uploads":1,"rag":2,"sessions":3,"total":10}})"
            "\n");
}

TEST_F(StateRoutesTest, BodiesWithoutATargetAreRefusedBeforeAnyCallback) {
  int calls = 0;
  options_.dataDirValidate = [&](const std::string&) -> runtime::Result<void> {
    ++calls;
    return {};
  };
  // Both routes share the counter, which must stay at zero.
  options_.dataDirMigrate = options_.dataDirValidate;
  build();
  for (const char* path : {"/api/state/validate", "/api/state/migrate"}) {
    // Refused bodies: an empty target, a missing one, no body, text that is not JSON, a number,
    // and an array instead of an object.
    for (const char* body : {R"({"target":""})", "{}", "", "not json", R"({"target":5})", "[]"}) {
      auto a = call("POST", path, body);
      EXPECT_EQ(a.status, 400) << path << " " << body;
      EXPECT_EQ(a.body, (runtime::Json{{"ok", false}, {"error", R"(body 须为 {"target": 绝对路径})"}})) << a.raw;
    }
  }
  EXPECT_EQ(calls, 0);
}

TEST_F(StateRoutesTest, ValidationAndOpenPassTheShellsAnswerOn) {
  std::string seen;
  options_.dataDirValidate = [&](const std::string& target) -> runtime::Result<void> {
    seen = target;
    if (target == "rel") return runtime::fail("目标须为绝对路径,如 D:\\Solvantis-Data");
    return {};
  };
  bool open_fails = true;
  options_.openDataDir = [&]() -> runtime::Result<void> {
    if (open_fails) return runtime::fail("打开数据目录失败: start xdg-open: No such file or directory");
    return {};
  };
  build();
  // The validator's message is passed through unchanged as "error", with status 400.
  auto refused = call("POST", "/api/state/validate", R"({"target":"rel"})");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body, (runtime::Json{{"ok", false}, {"error", "目标须为绝对路径,如 D:\\Solvantis-Data"}}));
  auto ok = call("POST", "/api/state/validate", R"({"target":"/mnt/d"})");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.raw, "{\"ok\":true}\n");
  EXPECT_EQ(seen, "/mnt/d");
  auto open = call("POST", "/api/state/open");
  EXPECT_EQ(open.status, 500);
  // A failed open answers 500 with only "error" and no "ok" member.
  EXPECT_EQ(open.body, (runtime::Json{{"error", "打开数据目录失败: start xdg-open: No such file or directory"}}));
  open_fails = false;
  EXPECT_EQ(call("POST", "/api/state/open").raw, "{\"ok\":true}\n");
}

TEST_F(StateRoutesTest, MigrateRefusesWhileTheUpdaterIsBusy) {
  int migrations = 0;
  options_.dataDirMigrate = [&](const std::string&) -> runtime::Result<void> {
    ++migrations;
    return {};
  };
  auto upd = std::make_shared<update::Manager>();
  options_.Upd = upd;
  build();
  // Holding the updater's slot makes it busy. The migration is refused with 409 before writes are
  // stopped or the callback is called.
  ASSERT_TRUE(upd->tryLock());
  auto a = call("POST", "/api/state/migrate", R"({"target":"/mnt/d"})");
  upd->unlock();
  EXPECT_EQ(a.status, 409);
  EXPECT_EQ(a.body, (runtime::Json{{"ok", false}, {"error", "自更新进行中,请稍后再迁移"}}));
  EXPECT_EQ(migrations, 0);
  // The test gave the slot back: a later update is not blocked by it.
  EXPECT_TRUE(upd->tryLock());
  upd->unlock();
}

TEST_F(StateRoutesTest, AFailedMigrationAnswers400AndWritesGoOn) {
  options_.dataDirMigrate = [](const std::string&) -> runtime::Result<void> {
    return runtime::fail("复制数据目录失败: write /mnt/d/x: No space left on device");
  };
  bool restarted = false;
  options_.dataDirRestart = [&] { restarted = true; };
  build();
  auto a = call("POST", "/api/state/migrate", R"({"target":"/mnt/d"})");
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.body, (runtime::Json{{"ok", false}, {"error", "复制数据目录失败: write /mnt/d/x: No space left on device"}}));
  // The failed migration resumed writes, so the probe path is back to 404.
  EXPECT_EQ(call("POST", "/api/nowhere").status, 404);
  server_.reset();  // joins any restart task
  EXPECT_FALSE(restarted);
  // No restart task slept or ran.
  EXPECT_TRUE(clock_.sleeps().empty());
}

TEST_F(StateRoutesTest, ASuccessfulMigrationAnswersThenRestartsAfterTheDelay) {
  std::string moved_to;
  options_.dataDirMigrate = [&](const std::string& target) -> runtime::Result<void> {
    moved_to = target;
    return {};
  };
  std::promise<void> restarted;
  options_.dataDirRestart = [&] { restarted.set_value(); };
  build();
  auto a = call("POST", "/api/state/migrate", R"({"target":"/mnt/d/q"})");
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.raw, "{\"ok\":true}\n");
  EXPECT_EQ(moved_to, "/mnt/d/q");
  // The restart runs on its own thread, so the test waits for it. Before it, the fake clock
  // records exactly one sleep of 800 ms.
  ASSERT_EQ(restarted.get_future().wait_for(30s), std::future_status::ready);
  EXPECT_EQ(clock_.sleeps(), std::vector<std::chrono::nanoseconds>{800ms});
  // Until the restart nothing may write into the old folder any more.
  auto write = call("POST", "/api/chat", runtime::Json{{"message", "你好"}, {"session_id", sid_}}.dump());
  EXPECT_EQ(write.status, 503);
  EXPECT_EQ(write.body, (runtime::Json{{"error", "migrating"}}));
  // Reads are still served while writes stay stopped.
  EXPECT_EQ(call("GET", "/api/sessions").status, 200);
}

// Without dataDirRestart, the task logs an error after the delay instead of restarting.
TEST_F(StateRoutesTest, AMissingRestartCallbackIsLogged) {
  auto sink = std::make_shared<runtime::CaptureSink>();
  runtime::set_logger(runtime::Logger(sink));
  options_.dataDirMigrate = [](const std::string&) -> runtime::Result<void> { return {}; };
  build();
  EXPECT_EQ(call("POST", "/api/state/migrate", R"({"target":"/mnt/d"})").status, 200);
  server_.reset();  // joins the restart task
  bool logged = false;
  for (const auto& line : sink->lines()) logged |= line.find("迁移完成但重启钩子缺失,请手动重启应用") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(StateRoutesTest, MigrationWaitsForTheRunningTurnAndStopsNewWrites) {
  bool turn_running_at_move = true;
  options_.dataDirMigrate = [&](const std::string&) -> runtime::Result<void> {
    // Recorded inside the move itself: false shows the held turn had finished before anything
    // moved.
    turn_running_at_move = server_->chatRunning(sid_);
    return {};
  };
  build();
  startTurn(sid_);
  std::promise<Answer> migrated;
  // The migration blocks until the turn is idle, so it runs on its own thread and hands its answer
  // back through the promise.
  std::jthread mover([&] { migrated.set_value(call("POST", "/api/state/migrate", R"({"target":"/mnt/d"})")); });
  // The gate must be up before the checks; otherwise the chat below could still start.
  waitForWriteStop();
  // A turn for a different session is refused too, not only one for the busy session.
  auto other = call("POST", "/api/chat", runtime::Json{{"message", "再问"}, {"session_id", "session_state_000000002"}}.dump());
  EXPECT_EQ(other.status, 503);
  EXPECT_EQ(other.body, (runtime::Json{{"error", "migrating"}}));
  EXPECT_EQ(call("POST", "/api/sessions").status, 503);
  EXPECT_EQ(call("DELETE", "/api/sessions/" + sid_).status, 503);
  EXPECT_EQ(call("GET", "/api/sessions").status, 200);
  auto pending = migrated.get_future();
  // The migration is still waiting while the turn is held.
  EXPECT_EQ(pending.wait_for(0s), std::future_status::timeout);
  // Ending the turn lets the wait finish, the move run and the answer come back.
  turn_.release();
  auto answer = pending.get();
  EXPECT_EQ(answer.status, 200) << answer.raw;
  EXPECT_FALSE(turn_running_at_move);
}

TEST_F(StateRoutesTest, MigrationRefusesWhenATurnOutlastsTheWait) {
  int migrations = 0;
  options_.dataDirMigrate = [&](const std::string&) -> runtime::Result<void> {
    ++migrations;
    return {};
  };
  // One millisecond is shorter than the held turn, so the wait gives up.
  options_.migrateTurnWait = 1ms;
  build();
  startTurn(sid_);
  auto a = call("POST", "/api/state/migrate", R"({"target":"/mnt/d"})");
  EXPECT_EQ(a.status, 409);
  EXPECT_EQ(a.body, (runtime::Json{{"ok", false}, {"error", "仍有对话在进行,请等回答结束后再迁移"}}));
  EXPECT_EQ(migrations, 0);
  // The refused migration does not cancel the running turn.
  EXPECT_FALSE(turn_.cancelled());
  // Writes go on: the running turn's session stays busy, other requests are served.
  EXPECT_EQ(call("POST", "/api/chat", runtime::Json{{"message", "又问"}, {"session_id", sid_}}.dump()).status, 409);
}

TEST_F(StateRoutesTest, StopTurnsCancelsRunningTurnsAndWaitsForTheirSaves) {
  build();
  startTurn(sid_);
  // StopTurns cancels the held turn. HeldTurn then adds its partial answer, and the session file
  // shows StopTurns waited for that save.
  EXPECT_TRUE(server_->StopTurns(30s));
  EXPECT_TRUE(turn_.cancelled());
  EXPECT_FALSE(server_->chatRunning(sid_));
  auto saved = runtime::read_file(dir_ / "sessions" / sid_ / "session.jsonl");
  ASSERT_TRUE(saved.has_value());
  EXPECT_NE(saved->find("半截回答"), std::string::npos);
}

TEST_F(StateRoutesTest, StopTurnsGivesUpOnATurnThatIgnoresTheCancel) {
  build();
  // Set before the turn starts, so the cancel from StopTurns cannot end it.
  turn_.ignoreCancel();
  startTurn(sid_);
  // StopTurns gives up after one millisecond and reports false; the turn still runs until TearDown
  // releases it.
  EXPECT_FALSE(server_->StopTurns(1ms));
  EXPECT_TRUE(server_->chatRunning(sid_));
}

TEST_F(StateRoutesTest, NoTurnStartsOnceTurnsWereStopped) {
  build();
  // With no turn running, StopTurns succeeds at once; afterwards a chat is refused with 503 and no
  // turn starts.
  EXPECT_TRUE(server_->StopTurns(1ms));
  auto a = call("POST", "/api/chat", runtime::Json{{"message", "你好"}, {"session_id", sid_}}.dump());
  EXPECT_EQ(a.status, 503);
  EXPECT_FALSE(server_->chatRunning(sid_));
}

}  // namespace
}  // namespace quillary::server

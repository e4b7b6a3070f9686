// The update routes over a real updater with a fake update server behind it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fmt/format.h>
#include <fstream>

#include <httplib.h>

#include <thread>

#include "fake_rag/fake_rag.h"
#include "fake_update/fake_update.h"
#include "httpd/transport.h"
#include "ragservice/rag_proxy.h"
#include "runtime/json.h"
#include "server/control_requests.h"
#include "server/server.h"
#include "temp_dir/temp_dir.h"
#include "update/autowire.h"
#include "update/manager.h"

namespace quillary::server {
namespace {
namespace fs = std::filesystem;

// A handler's status with its body parsed as JSON, or a null Json when the body does not parse.
struct Answer {
  int status;
  runtime::Json body;
};

class UpdateRoutesTest : public ::testing::Test {
 protected:
  // The app folder holds a program file "quillary" with the text "old", which a successful apply
  // must replace.
  void SetUp() override {
    root_ = temp_.path();
    fs::create_directories(root_ / "app");
    std::ofstream(root_ / "app" / "quillary") << "old";
    upd_ = std::make_shared<update::Manager>();
    upd_->AppDir = root_ / "app";
    upd_->StateDir = root_ / "state";
    upd_->Current = "v0.16.6";
    // Process start and exit are replaced, so an apply records the program it would start and the
    // exit code instead of restarting the test.
    upd_->startProcess = [this](const fs::path& program, const fs::path&) -> runtime::Result<void> {
      restarted_ = program.filename().string();
      return {};
    };
    upd_->exitProcess = [this](int code) { exitCode_ = code; };
    // The package holds one executable "quillary" with the text "new"; the manifest names version
    // v0.17.0 and the package's real sha256, so a check downloads and verifies it.
    std::string pkg = testsupport::buildPackage({{"quillary", "new", 0755}});
    server_.serve("/ql/app.zip", pkg);
    server_.serve("/ql/app.json", fmt::format(R"({{"version":"v0.17.0","url":"{}/ql/app.zip","sha256":"{}"}})",
                                              server_.base_url(), testsupport::sha256Hex(pkg)));
    upd_->AppManifestURL = server_.base_url() + "/ql/app.json";
  }

  // Builds a request with no headers or body and calls the handler directly. With `finish` it also
  // runs on_finish, as the transport does after sending, which is where an apply starts its work.
  Answer call(httpd::Handler& h, const std::string& method, const std::string& path, bool finish = true) {
    httpd::Request req;
    req.method = method;
    req.path = path;
    req.raw_path = path;
    httpd::Response res;
    h(req, res);
    if (finish && res.on_finish) res.on_finish();
    auto body = runtime::parse_json(res.body);
    return {res.status, body ? *body : runtime::Json()};
  }

  // The Server is kept in a member so it outlives the handler that is returned.
  httpd::Handler routes(std::shared_ptr<update::Manager> upd) {
    ServerOptions options;
    options.Upd = std::move(upd);
    server = Server::New(std::move(options));
    return server->Routes();
  }

  testsupport::TempDir temp_{"update-routes-test"};
  fs::path root_;
  testsupport::FakeUpdateServer server_;
  std::shared_ptr<update::Manager> upd_;
  std::shared_ptr<Server> server;
  std::string restarted_;
  int exitCode_ = -1;
};

// With no updater, each of the three routes answers 503 with the update_disabled error.
TEST_F(UpdateRoutesTest, WithoutAnUpdaterEveryRouteIsDisabled) {
  auto h = routes(nullptr);
  for (auto [method, path] : {std::pair{"GET", "/api/update/status"}, {"POST", "/api/update/check"}, {"POST", "/api/update/apply"}}) {
    auto a = call(h, method, path);
    EXPECT_EQ(a.status, 503) << path;
    EXPECT_EQ(a.body, (runtime::Json{{"error", "update_disabled"}})) << path;
  }
}

// The check answers before its download ends; Wait blocks until the background work is done, after
// which the status shows a ready v0.17.0 and a check time.
TEST_F(UpdateRoutesTest, CheckAnswersAtOnceAndStatusFollowsTheDownload) {
  auto h = routes(upd_);
  auto before = call(h, "GET", "/api/update/status");
  EXPECT_EQ(before.status, 200);
  EXPECT_EQ(before.body["current"], "v0.16.6");
  EXPECT_EQ(before.body["app"]["state"], "idle");
  EXPECT_FALSE(before.body.contains("last_check_at"));

  auto started = call(h, "POST", "/api/update/check");
  EXPECT_EQ(started.status, 200);
  EXPECT_TRUE(started.body.contains("app"));
  upd_->Wait();
  auto after = call(h, "GET", "/api/update/status");
  EXPECT_EQ(after.body["app"]["state"], "ready");
  EXPECT_EQ(after.body["app"]["version"], "v0.17.0");
  EXPECT_EQ(after.body["can_apply"], true);
  EXPECT_TRUE(after.body.contains("last_check_at"));
}

// Walks all three outcomes: 400 before any check, 409 while the lock is held elsewhere (status
// still ready), then 200 once it is free.
TEST_F(UpdateRoutesTest, ApplyNeedsAReadyProgramLineAndAFreeLock) {
  auto h = routes(upd_);
  auto early = call(h, "POST", "/api/update/apply");
  EXPECT_EQ(early.status, 400);
  EXPECT_EQ(early.body, (runtime::Json{{"error", "update: 尚无可应用的更新"}}));

  upd_->CheckNow(runtime::Context::background());
  upd_->Wait();
  // Held by the test so the route's tryLock fails.
  ASSERT_TRUE(upd_->tryLock());
  auto busy = call(h, "POST", "/api/update/apply");
  EXPECT_EQ(busy.status, 409);
  EXPECT_EQ(busy.body["error"], "update: 下载/应用正在进行");
  EXPECT_EQ(busy.body["status"]["app"]["state"], "ready");
  upd_->unlock();

  auto ok = call(h, "POST", "/api/update/apply");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, (runtime::Json{{"ok", true}}));
  // The apply ran from on_finish on the updater's own worker; Wait lets it finish before the
  // restart, exit code 0 and new file contents are checked.
  upd_->Wait();
  EXPECT_EQ(restarted_, "quillary");
  EXPECT_EQ(exitCode_, 0);
  std::ifstream in(root_ / "app" / "quillary");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "new");
}

// The shell's rag hook consults the server's count of proxied imports: while an upload is being
// passed to the retrieval service, the installation waits.
TEST_F(UpdateRoutesTest, RagInstallWaitsWhileAnImportIsProxied) {
  fake_rag::FakeRagService rag;
  ASSERT_TRUE(rag.start().has_value());
  rag.set_raw_answer("POST", "/api/import/upload", 201, R"({"ok":true})");
  // A stalled fake service holds the upload, so the import stays in flight until it is released.
  rag.set_stalled(true);
  ServerOptions options;
  options.ragProxy = *ragservice::RagProxy::New(rag.base_url());
  server = Server::New(std::move(options));
  auto bound = httpd::Listener::Bind(apiListenerOptions("127.0.0.1", 0));
  ASSERT_TRUE(bound.has_value());
  auto listener = std::move(*bound);
  listener->Serve(server->Routes());
  std::thread upload([port = listener->port()] {
    httplib::Client client("127.0.0.1", port);
    client.Post("/api/import/upload", "pdf bytes", "application/octet-stream");
  });
  // Waits until one request is stalled, so ImportActive must already be true.
  rag.wait_until_stalled(1);
  ASSERT_TRUE(server->ImportActive());

  fs::create_directories(upd_->stagingDir("rag"));
  std::ofstream(upd_->stagingDir("rag") / "rag-service") << "new rag";
  std::vector<bool> activeAtSleep;
  bool released = false;
  update::ShellHooks hooks;
  hooks.importActive = [this] { return server->ImportActive(); };
  hooks.hold = [] {};
  hooks.resume = []() -> runtime::Result<void> { return {}; };
  hooks.healthy = [](const runtime::Context&) { return true; };
  // Records ImportActive at each sleep. The first sleep must ask for 30 seconds; on that first
  // call the hook releases the upload and joins it, so a later look sees no import.
  hooks.sleep = [&](std::chrono::nanoseconds d) {
    if (activeAtSleep.empty()) EXPECT_EQ(d, std::chrono::seconds(30));
    activeAtSleep.push_back(server->ImportActive());
    if (!released) {
      released = true;
      rag.release_stalled();
      upload.join();
    }
  };
  update::WireAutoApply(*upd_, hooks);
  // With a staged rag-service, the wired hooks must wait out the import before installing 1.1.0.
  upd_->onRagReady("1.1.0");
  upd_->Wait();
  ASSERT_FALSE(activeAtSleep.empty());
  EXPECT_TRUE(activeAtSleep.front());
  EXPECT_EQ(upd_->appliedVer("rag"), "1.1.0");
  std::ifstream in(root_ / "app" / "rag" / "rag-service");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "new rag");
  // Joined here only in case the sleep hook never did.
  if (upload.joinable()) upload.join();
  listener->Stop();
  rag.stop();
}

}  // namespace
}  // namespace quillary::server

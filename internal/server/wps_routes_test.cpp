// The WPS add-in registration routes over real HTTP.

#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "event/bus.h"
#include "httpd/transport.h"
#include "server/control_requests.h"
#include "server/server.h"
#include "wps/publish.h"

namespace quillary::server {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class WpsRoutesTest : public ::testing::Test {
 protected:
  void serve(bool folders,
             std::function<std::pair<wps::Cleaned, std::optional<runtime::Error>>()> clean = nullptr,
             const std::function<void()>& populate = nullptr) {
    dir_ = fs::temp_directory_path() / ("wps_routes_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "addon");
    fs::create_directories(dir_ / "launcher");
    if (populate) populate();
    auto cfg = std::make_shared<config::Config>();
    cfg->server.port = 18080;
    ServerOptions options;
    options.cfg = cfg;
    options.bus = bus_;
    if (folders) {
      options.wpsAddonDir = (dir_ / "addon").string();
      options.wpsJsaddonsDir = (dir_ / "jsaddons").string();
      options.launcherDir = (dir_ / "launcher").string();
    }
    options.cleanWpsCache = std::move(clean);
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
  }
  void TearDown() override {
    if (listener_) listener_->Stop();
    fs::remove_all(dir_);
  }
  // Status and body of a GET.
  std::pair<int, std::string> fetch(const std::string& path) {
    auto r = client_->Get(path);
    return r ? std::make_pair(r->status, r->body) : std::make_pair(0, std::string());
  }
  json get(const std::string& path, int want) {
    auto r = client_->Get(path);
    EXPECT_TRUE(r);
    EXPECT_EQ(r ? r->status : 0, want) << path;
    return r ? json::parse(r->body) : json();
  }
  json post(const std::string& path, const std::string& body, int want) {
    auto r = client_->Post(path, body, "application/json");
    EXPECT_TRUE(r);
    EXPECT_EQ(r ? r->status : 0, want) << path << " " << body;
    return r ? json::parse(r->body) : json();
  }

  fs::path dir_;
  std::shared_ptr<event::Bus> bus_ = event::New();
  std::shared_ptr<Server> server_;
  std::unique_ptr<httpd::Listener> listener_;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(WpsRoutesTest, UnconfiguredFolders) {
  serve(false);
  EXPECT_EQ(get("/api/wps/status", 200), (json{{"configured", false}, {"registered", false}, {"matched", false}}));
  EXPECT_EQ(post("/api/wps/register", "", 503), (json{{"error", "wps_disabled"}}));
}

TEST_F(WpsRoutesTest, RegisterFixesAMismatchedAddress) {
  serve(true);
  ASSERT_TRUE(wps::Install((dir_ / "jsaddons").string(), "Solvantis", "http://127.0.0.1:9999/wps-addon/"));
  EXPECT_EQ(get("/api/wps/status", 200), (json{{"configured", true},
                                               {"registered", true},
                                               {"url", "http://127.0.0.1:9999/wps-addon/"},
                                               {"expected_url", "http://127.0.0.1:18080/wps-addon/"},
                                               {"matched", false}}));
  EXPECT_EQ(post("/api/wps/register", "", 200), (json{{"ok", true}, {"url", "http://127.0.0.1:18080/wps-addon/"}}));
  EXPECT_EQ(get("/api/wps/status", 200)["matched"], true);
}

TEST_F(WpsRoutesTest, AddinAndLauncherFilesNeverLeaveTheirFolders) {
  serve(true, nullptr, [this] {
    std::ofstream(dir_ / "secret.txt") << "secret";
    std::ofstream(dir_ / "addon" / "main.js") << "js";
    fs::create_symlink(dir_ / "addon" / "main.js", dir_ / "addon" / "same.js");
    fs::create_symlink(dir_ / "secret.txt", dir_ / "addon" / "leak.js");
    fs::create_symlink(dir_ / "secret.txt", dir_ / "addon" / "favicon.ico");
    fs::create_directory_symlink(dir_, dir_ / "addon" / "up");
    std::ofstream(dir_ / "launcher" / "index.html") << "launcher";
    fs::create_symlink(dir_ / "secret.txt", dir_ / "launcher" / "leak.html");
    fs::create_directory_symlink(dir_, dir_ / "launcher" / "up");
  });
  const std::pair<int, std::string> missing{404, "404 page not found\n"};
  struct Case {
    const char* path;
    std::pair<int, std::string> want;
  } cases[] = {
      {"/wps-addon/main.js", {200, "js"}},
      {"/wps-addon/same.js", {200, "js"}},
      {"/wps-addon/leak.js", missing},
      {"/wps-addon/up/secret.txt", missing},
      {"/favicon.ico", missing},
      {"/launcher/", {200, "launcher"}},
      {"/launcher/leak.html", missing},
      {"/launcher/up/secret.txt", missing},
  };
  for (const auto& c : cases) EXPECT_EQ(fetch(c.path), c.want) << c.path;
}

TEST_F(WpsRoutesTest, CacheCleaningAnswersWhatWasCleanedOrWhyNot) {
  serve(false);
  EXPECT_EQ(post("/api/app/clean-wps-cache", "", 503)["error"], "clean_disabled");
  TearDown();

  bool running = true;
  serve(false, [&running]() -> std::pair<wps::Cleaned, std::optional<runtime::Error>> {
    if (running) return {{}, runtime::Error::coded(std::string(wps::kWpsRunningCode), std::string(wps::kWpsRunningText))};
    return {wps::Cleaned{2, true, 3, true}, std::nullopt};
  });
  EXPECT_EQ(post("/api/app/clean-wps-cache", "", 409)["error"], "wps 在运行,先完全退出再清理");
  running = false;
  EXPECT_EQ(post("/api/app/clean-wps-cache", "", 200),
            (json{{"ok", true}, {"auth_removed", 2}, {"auth_detached", true}, {"caches_removed", 3}, {"block_ini_gone", true}}));
}

}  // namespace
}  // namespace quillary::server

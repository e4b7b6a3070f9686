// The WPS add-in registration routes over real HTTP.

#include <fcntl.h>
#include <sys/stat.h>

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

// Runs a real Server behind an httpd::Listener on a port the OS picks, and drives it with an
// httplib client over loopback. serve() makes a fresh temp folder named by pid and test name, runs
// the optional populate step, sets the three folder options only when asked, and passes in an
// optional cache cleaner before binding. TearDown stops the listener and deletes the folder. A
// test may call TearDown itself and then call serve again to start a second server in the same
// fixture. The tests cover unset folders, re-registering a stale address, symlinks that lead out
// of their folder, If-Modified-Since, and cache cleaning results.
class WpsRoutesTest : public ::testing::Test {
 protected:
  // populate runs after the addon and launcher folders exist but before the Server is built, so
  // the server sees the files at construction.
  void serve(bool folders,
             std::function<std::pair<wps::Cleaned, std::optional<runtime::Error>>()> clean = nullptr,
             const std::function<void()>& populate = nullptr) {
    // Using both the pid and the test name keeps parallel runs and separate tests from sharing one
    // folder.
    dir_ = fs::temp_directory_path() / ("wps_routes_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything left by an earlier run that stopped before TearDown.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "addon");
    fs::create_directories(dir_ / "launcher");
    if (populate) populate();
    auto cfg = std::make_shared<config::Config>();
    // This port only feeds the expected add-in URL; the listener itself binds port 0.
    cfg->server.port = 18080;
    ServerOptions options;
    options.cfg = cfg;
    options.bus = bus_;
    // With folders false, the folder options stay empty, which the routes treat as WPS being off.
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
    // admit_request runs before any route and ends the request early when it refuses it.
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
    // A failed request shows as status 0 with an empty body, so comparing against a case fails
    // instead of crashing.
    return r ? std::make_pair(r->status, r->body) : std::make_pair(0, std::string());
  }
  json get(const std::string& path, int want) {
    auto r = client_->Get(path);
    EXPECT_TRUE(r);
    EXPECT_EQ(r ? r->status : 0, want) << path;
    // json::parse throws on a body that is not JSON, so these helpers suit only JSON routes.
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
  // Lists the add-in under another port so the status route reports a listed but mismatched
  // address.
  ASSERT_TRUE(wps::Install((dir_ / "jsaddons").string(), "Solvantis", "http://127.0.0.1:9999/wps-addon/"));
  EXPECT_EQ(get("/api/wps/status", 200), (json{{"configured", true},
                                               {"registered", true},
                                               {"url", "http://127.0.0.1:9999/wps-addon/"},
                                               {"expected_url", "http://127.0.0.1:18080/wps-addon/"},
                                               {"matched", false}}));
  // Registering rewrites the entry to the configured port 18080.
  EXPECT_EQ(post("/api/wps/register", "", 200), (json{{"ok", true}, {"url", "http://127.0.0.1:18080/wps-addon/"}}));
  EXPECT_EQ(get("/api/wps/status", 200)["matched"], true);
}

TEST_F(WpsRoutesTest, AddinAndLauncherFilesNeverLeaveTheirFolders) {
  // same.js links inside addon, while leak.js and favicon.ico link to a file above it, and each
  // "up" is a directory link back to the parent.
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
  // A refused file answers exactly like an unknown path, so the response does not show that the
  // file exists.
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

// A folder file not changed since the date a client holds answers 304, whichever of the three
// date forms the client writes it in; an earlier date, or one that is no date, gets the file.
TEST_F(WpsRoutesTest, AddinAndLauncherFilesCompareIfModifiedSinceAsAMoment) {
  serve(true, nullptr, [this] {
    std::ofstream(dir_ / "launcher" / "index.html") << "launcher";
    std::ofstream(dir_ / "addon" / "main.js") << "js";
    // UTIME_OMIT keeps the access time, so only the modification time is set.
    const timespec times[2] = {{0, UTIME_OMIT}, {1767323045, 0}};  // 2026-01-02 03:04:05 UTC
    for (const char* file : {"launcher/index.html", "addon/main.js"}) {
      ASSERT_EQ(::utimensat(AT_FDCWD, (dir_ / file).c_str(), times, 0), 0) << file;
    }
  });
  struct Case {
    const char* since;
    int status;
  } cases[] = {
      {"Fri, 02 Jan 2026 03:04:05 GMT", 304},
      {"Friday, 02-Jan-26 03:04:05 GMT", 304},
      {"Fri Jan  2 03:04:05 2026", 304},
      {"Sat, 03 Jan 2026 00:00:00 GMT", 304},
      {"Saturday, 03-Jan-26 00:00:00 GMT", 304},
      {"Sat Jan  3 00:00:00 2026", 304},
      {"Fri, 02 Jan 2026 03:04:04 GMT", 200},
      {"Friday, 02-Jan-26 03:04:04 GMT", 200},
      {"Fri Jan  2 03:04:04 2026", 200},
      {"Sat, 32 Jan 2026 00:00:00 GMT", 200},
      {"tomorrow", 200},
  };
  struct File {
    const char* path;
    const char* body;
  } files[] = {{"/launcher/index.html", "launcher"}, {"/launcher/", "launcher"}, {"/wps-addon/main.js", "js"}};
  for (const auto& f : files) {
    auto plain = client_->Get(f.path);
    ASSERT_TRUE(plain) << f.path;
    // Last-Modified uses the first of the three date forms and gives the modification time set
    // above.
    EXPECT_EQ(plain->get_header_value("Last-Modified"), "Fri, 02 Jan 2026 03:04:05 GMT") << f.path;
    for (const auto& c : cases) {
      auto r = client_->Get(f.path, {{"If-Modified-Since", c.since}});
      ASSERT_TRUE(r) << f.path << " " << c.since;
      EXPECT_EQ(r->status, c.status) << f.path << " " << c.since;
      // A 304 carries no body.
      EXPECT_EQ(r->body, c.status == 200 ? f.body : "") << f.path << " " << c.since;
      // Both the 200 and the 304 answers carry no-cache, so clients revalidate each time.
      EXPECT_EQ(r->get_header_value("Cache-Control"), "no-cache") << f.path << " " << c.since;
    }
  }
}

// With no cleaner passed in, the route answers 503; the fixture is then torn down and served again
// with a cleaner.
TEST_F(WpsRoutesTest, CacheCleaningAnswersWhatWasCleanedOrWhyNot) {
  serve(false);
  EXPECT_EQ(post("/api/app/clean-wps-cache", "", 503)["error"], "clean_disabled");
  TearDown();

  bool running = true;
  // The cleaner reads running by reference, so flipping it between posts changes the result
  // without restarting the server.
  serve(false, [&running]() -> std::pair<wps::Cleaned, std::optional<runtime::Error>> {
    if (running) return {{}, runtime::Error::coded(std::string(wps::kWpsRunningCode), std::string(wps::kWpsRunningText))};
    return {wps::Cleaned{2, true, 3, true}, std::nullopt};
  });
  // The coded running error maps to 409, with the error's text as the body's error value.
  EXPECT_EQ(post("/api/app/clean-wps-cache", "", 409)["error"], "wps 在运行,先完全退出再清理");
  running = false;
  // Cleaned's four values map in order to auth_removed, auth_detached, caches_removed and
  // block_ini_gone.
  EXPECT_EQ(post("/api/app/clean-wps-cache", "", 200),
            (json{{"ok", true}, {"auth_removed", 2}, {"auth_detached", true}, {"caches_removed", 3}, {"block_ini_gone", true}}));
}

}  // namespace
}  // namespace quillary::server

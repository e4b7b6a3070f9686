// The application action routes over real HTTP: absent callbacks switch actions off, results
// and failures of present ones become JSON.

#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "httpd/transport.h"
#include "runtime/clock.h"
#include "server/control_requests.h"
#include "server/server.h"

namespace quillary::server {
namespace {

using nlohmann::json;

// Serves the real routes over a loopback HTTP listener. Each test fills options with its callbacks
// first, then calls serve().
class AppRoutesTest : public ::testing::Test {
 protected:
  AppRoutesTest() {
    // A non-empty website lets open-website get as far as its callback check.
    cfg->server.website = "https://example.invalid/";
    options.cfg = cfg;
    options.version = "v9.9.9";
    options.clock = &clock;
  }
  void serve() {
    server = Server::New(options);
    // Port 0 lets the system pick a free port, which the client reads back from listener->port().
    auto bound = httpd::Listener::Bind(apiListenerOptions("127.0.0.1", 0));
    ASSERT_TRUE(bound.has_value());
    listener = std::move(*bound);
    listener->Serve(server->Routes());
    client = std::make_unique<httplib::Client>("127.0.0.1", listener->port());
  }
  // Stopping the listener ends the serving along with the test.
  ~AppRoutesTest() override {
    if (listener) listener->Stop();
  }
  // The answer's status and JSON body.
  std::pair<int, json> call(const std::string& method, const std::string& path, const std::string& body = "") {
    // Any method other than GET or PUT is sent as POST.
    httplib::Result r = method == "GET"   ? client->Get(path)
                        : method == "PUT" ? client->Put(path, body, "application/json")
                                          : client->Post(path, body, "application/json");
    // No connection gives status 0. A body that isn't JSON parses to a discarded value instead of
    // throwing.
    if (!r) return {0, json()};
    return {r->status, json::parse(r->body, nullptr, false)};
  }

  runtime::FakeClock clock;
  std::shared_ptr<config::Config> cfg = std::make_shared<config::Config>();
  ServerOptions options;
  std::shared_ptr<Server> server;
  std::unique_ptr<httpd::Listener> listener;
  std::unique_ptr<httplib::Client> client;
};

TEST_F(AppRoutesTest, AbsentCallbacksSwitchTheirActionsOff) {
  serve();
  struct Case {
    const char* method;
    const char* path;
    const char* code;
  } cases[] = {
      {"POST", "/api/launcher/show", "launcher_disabled"},
      {"POST", "/api/app/quit", "quit_disabled"},
      {"POST", "/api/app/open-ui", "open_ui_disabled"},
      {"POST", "/api/app/open-website", "open_website_disabled"},
      {"POST", "/api/app/open-logs", "open_logs_disabled"},
      {"POST", "/api/app/open-wps", "open_wps_disabled"},
      {"POST", "/api/app/clean-wps-cache", "clean_disabled"},
      {"PUT", "/api/app/autostart", "autostart_disabled"},
      {"POST", "/api/app/restart-rag", "restart_rag_disabled"},
  };
  for (const auto& c : cases) {
    // Every case gets the same valid autostart body, so the 503 shows that the missing callback is
    // checked before the body is read.
    EXPECT_EQ(call(c.method, c.path, R"({"enabled":true})"), std::make_pair(503, json{{"error", c.code}})) << c.path;
  }
  // Information never switches off: without autostart support it reports it unavailable and off.
  EXPECT_EQ(call("GET", "/api/app/info"),
            std::make_pair(200, json{{"version", "v9.9.9"},
                                     {"website", "https://example.invalid/"},
                                     {"autostart", {{"available", false}, {"enabled", false}}}}));
}

TEST_F(AppRoutesTest, PresentActionsAnswerOkOrTheirFailure) {
  // The counters prove each callback ran exactly once for its single request.
  int shown = 0, uis = 0, sites = 0;
  options.launcherShow = [&] { ++shown; };
  options.openUI = [&] { ++uis; };
  options.openWebsite = [&] { ++sites; };
  options.openLogs = [] { return runtime::Result<void>(); };
  // The failing callback's text comes back verbatim with status 500.
  options.openWps = [] { return runtime::Result<void>(runtime::fail("未找到 WPS 安装(App Paths 无 wps.exe)")); };
  serve();
  json ok{{"ok", true}};
  EXPECT_EQ(call("POST", "/api/launcher/show"), std::make_pair(200, ok));
  EXPECT_EQ(call("POST", "/api/app/open-ui"), std::make_pair(200, ok));
  EXPECT_EQ(call("POST", "/api/app/open-website"), std::make_pair(200, ok));
  EXPECT_EQ(call("POST", "/api/app/open-logs"), std::make_pair(200, ok));
  EXPECT_EQ(call("POST", "/api/app/open-wps"),
            std::make_pair(500, json{{"error", "未找到 WPS 安装(App Paths 无 wps.exe)"}}));
  EXPECT_EQ(std::tie(shown, uis, sites), std::make_tuple(1, 1, 1));
}

TEST_F(AppRoutesTest, AnEmptyWebsiteIsReportedBeforeTheCallbackIsAsked) {
  int sites = 0;
  options.openWebsite = [&] { ++sites; };
  serve();
  // The website is cleared through the shared config after serve(), so the route must read the
  // config at request time. The count of 0 shows the callback was never reached.
  cfg->server.website.clear();
  EXPECT_EQ(call("POST", "/api/app/open-website"), std::make_pair(503, json{{"error", "website_not_configured"}}));
  EXPECT_EQ(sites, 0);
}

TEST_F(AppRoutesTest, QuitAnswersWithoutWaitingForTheQuit) {
  auto release = std::make_shared<std::promise<void>>();
  auto quitting = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  std::future<void> quit = quitting->get_future();
  // The quit blocks until released. Getting the 200 while it is still blocked proves the answer
  // does not wait for it, and quit.get() then waits for the detached quit to finish.
  options.appQuit = [released, quitting] {
    released.wait();
    quitting->set_value();
  };
  serve();
  // The answer arrives while the quit is still held back.
  EXPECT_EQ(call("POST", "/api/app/quit"), std::make_pair(200, json{{"ok", true}}));
  release->set_value();
  quit.get();
}

// The transport finishes an exchange once its answer is written: only then may the quit stop
// the listener that writes it.
TEST_F(AppRoutesTest, QuitStartsOnceTheAnswerIsWritten) {
  auto quitting = std::make_shared<std::promise<void>>();
  std::future<void> quit = quitting->get_future();
  options.appQuit = [quitting] { quitting->set_value(); };
  server = Server::New(options);
  httpd::Handler routes = server->Routes();
  httpd::Request req;
  req.method = "POST";
  req.path = req.raw_path = "/api/app/quit";
  httpd::Response res;
  routes(req, res);
  EXPECT_EQ(res.status, 200);
  ASSERT_TRUE(res.on_finish);
  res.on_finish();
  quit.get();
}

// The 400 cases cover an empty body, a missing member, null, a string, a number, an array and
// non-JSON. asked staying empty shows that none of them reached the callback.
TEST_F(AppRoutesTest, AutostartTakesOnlyABooleanAndAnswersTheSwitchedState) {
  std::vector<bool> asked;
  options.autostartGet = [] { return std::pair<bool, bool>{true, false}; };
  options.autostartSet = [&](bool on) {
    asked.push_back(on);
    return on;
  };
  serve();
  const json bad{{"error", R"(body 须为 {"enabled": bool})"}};
  for (const char* body :
       {"", "{}", R"({"enabled":null})", R"({"enabled":"true"})", R"({"enabled":1})", "[true]", "not json"}) {
    EXPECT_EQ(call("PUT", "/api/app/autostart", body), std::make_pair(400, bad)) << body;
  }
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(call("PUT", "/api/app/autostart", R"({"enabled":false})"), std::make_pair(200, json{{"enabled", false}}));
  // Extra members are ignored, and the answer echoes what autostartSet returned.
  EXPECT_EQ(call("PUT", "/api/app/autostart", R"({"enabled":true,"x":1})"),
            std::make_pair(200, json{{"enabled", true}}));
  EXPECT_EQ(asked, (std::vector<bool>{false, true}));
  // info reports autostartGet's fixed {true, false}, not the state that was just set.
  EXPECT_EQ(call("GET", "/api/app/info").second["autostart"], (json{{"available", true}, {"enabled", false}}));
}

TEST_F(AppRoutesTest, RestartOpensTheGraceWindowOnlyWhenItSucceeded) {
  bool managed = false;
  int restarts = 0;
  options.restartRAG = [&]() -> runtime::Result<void> {
    if (!managed) return runtime::fail("rag_not_managed");
    ++restarts;
    return {};
  };
  serve();
  // A failing restart answers 503 with its message and leaves the grace window closed.
  EXPECT_EQ(call("POST", "/api/app/restart-rag"), std::make_pair(503, json{{"error", "rag_not_managed"}}));
  EXPECT_FALSE(server->ragInGraceNow());
  managed = true;
  EXPECT_EQ(call("POST", "/api/app/restart-rag"), std::make_pair(200, json{{"ok", true}}));
  EXPECT_EQ(restarts, 1);
  // Only the successful restart marks it, so the window is now open.
  EXPECT_TRUE(server->ragInGraceNow());
}

TEST_F(AppRoutesTest, CacheCleanRefusalIsRecognisedThroughWraps) {
  std::optional<runtime::Error> next;
  options.cleanWpsCache = [&]() -> std::pair<wps::Cleaned, std::optional<runtime::Error>> { return {{}, next}; };
  serve();
  // A coded error, then the same code under a wrap, both answer 409. A plain error with no code
  // answers 500. The message is passed through unchanged in every case.
  runtime::Error running = runtime::Error::coded(std::string(wps::kWpsRunningCode), std::string(wps::kWpsRunningText));
  struct Case {
    runtime::Error err;
    int status;
  } cases[] = {{running, 409}, {running.wrap("shell"), 409}, {runtime::Error("wps: 写入 authaddin.json: denied"), 500}};
  for (const auto& c : cases) {
    next = c.err;
    EXPECT_EQ(call("POST", "/api/app/clean-wps-cache"), std::make_pair(c.status, json{{"error", c.err.message()}}));
  }
}

}  // namespace
}  // namespace quillary::server

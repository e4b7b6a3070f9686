// Application action and launcher routes: each calls a desktop callback of the shell and turns
// its result into JSON. An absent callback switches its action off with 503 "<feature>_disabled",
// so the user interface can hide what the current mode does not offer.

#include <thread>

#include "httpd/json_writer.h"
#include "httpd/mux.h"
#include "httpd/request_json.h"
#include "runtime/json.h"
#include "server/server.h"
#include "wps/clean.h"

namespace quillary::server {
namespace {

using runtime::OrderedJson;

constexpr std::size_t kMaxAutostartBody = 4096;
constexpr const char* kAutostartBodyError = R"(body 须为 {"enabled": bool})";

void writeOK(httpd::Response& res) { httpd::writeJSON(res, 200, OrderedJson{{"ok", true}}); }

// Calls an action that cannot fail.
void runAction(const std::function<void()>& fn, const char* disabled, httpd::Response& res) {
  if (!fn) return httpd::writeError(res, 503, disabled);
  fn();
  writeOK(res);
}

// Calls an action whose failure is answered with 500 and its text.
void runFallible(const std::function<runtime::Result<void>()>& fn, const char* disabled, httpd::Response& res) {
  if (!fn) return httpd::writeError(res, 503, disabled);
  if (auto r = fn(); !r) return httpd::writeError(res, 500, r.error().message());
  writeOK(res);
}

}  // namespace

void Server::appRoutes(httpd::Mux& mux) {
  auto bind = [this](void (Server::*fn)(httpd::Request&, httpd::Response&)) {
    return [this, fn](httpd::Request& req, httpd::Response& res) { (this->*fn)(req, res); };
  };
  mux.must_handle("GET /api/app/info", bind(&Server::handleAppInfo));
  mux.must_handle("POST /api/launcher/show", bind(&Server::handleLauncherShow));
  mux.must_handle("POST /api/app/quit", bind(&Server::handleAppQuit));
  mux.must_handle("POST /api/app/open-ui", bind(&Server::handleAppOpenUI));
  mux.must_handle("POST /api/app/open-website", bind(&Server::handleAppOpenWebsite));
  mux.must_handle("POST /api/app/open-logs", bind(&Server::handleAppOpenLogs));
  mux.must_handle("POST /api/app/open-wps", bind(&Server::handleAppOpenWps));
  mux.must_handle("POST /api/app/clean-wps-cache", bind(&Server::handleAppCleanWpsCache));
  mux.must_handle("PUT /api/app/autostart", bind(&Server::handleAppAutostart));
  mux.must_handle("POST /api/app/restart-rag", bind(&Server::handleAppRestartRAG));
}

void Server::handleAppInfo(httpd::Request&, httpd::Response& res) {
  auto [available, enabled] = callbacks_.autostartGet ? callbacks_.autostartGet() : std::pair<bool, bool>{false, false};
  OrderedJson body;
  body["version"] = version_;
  body["website"] = snapshotConfig().first.server.website;
  body["autostart"] = OrderedJson{{"available", available}, {"enabled", enabled}};
  httpd::writeJSON(res, 200, body);
}

void Server::handleLauncherShow(httpd::Request&, httpd::Response& res) {
  runAction(callbacks_.launcherShow, "launcher_disabled", res);
}

void Server::handleAppQuit(httpd::Request&, httpd::Response& res) {
  if (!callbacks_.appQuit) return httpd::writeError(res, 503, "quit_disabled");
  writeOK(res);
  // Quitting stops the listener: it starts once the answer has been written, or the client may
  // be cut off without one. The answer does not wait for it, and nothing joins the task.
  res.on_finish = [quit = callbacks_.appQuit] { std::thread(quit).detach(); };
}

void Server::handleAppOpenUI(httpd::Request&, httpd::Response& res) { runAction(callbacks_.openUI, "open_ui_disabled", res); }

void Server::handleAppOpenWebsite(httpd::Request&, httpd::Response& res) {
  if (snapshotConfig().first.server.website.empty()) return httpd::writeError(res, 503, "website_not_configured");
  runAction(callbacks_.openWebsite, "open_website_disabled", res);
}

void Server::handleAppOpenLogs(httpd::Request&, httpd::Response& res) { runFallible(callbacks_.openLogs, "open_logs_disabled", res); }

void Server::handleAppOpenWps(httpd::Request&, httpd::Response& res) { runFallible(callbacks_.openWps, "open_wps_disabled", res); }

void Server::handleAppCleanWpsCache(httpd::Request&, httpd::Response& res) {
  if (!callbacks_.cleanWpsCache) return httpd::writeError(res, 503, "clean_disabled");
  auto [cleaned, err] = callbacks_.cleanWpsCache();
  if (err) return httpd::writeError(res, err->is(wps::kWpsRunningCode) ? 409 : 500, err->message());
  httpd::writeJSON(res, 200,
            OrderedJson{{"ok", true},
                        {"auth_removed", cleaned.AuthRemoved},
                        {"auth_detached", cleaned.AuthDetached},
                        {"caches_removed", cleaned.CachesRemoved},
                        {"block_ini_gone", cleaned.BlockIniGone}});
}

void Server::handleAppAutostart(httpd::Request& req, httpd::Response& res) {
  if (!callbacks_.autostartSet) return httpd::writeError(res, 503, "autostart_disabled");
  auto body = httpd::readJSONObject(req, kMaxAutostartBody);
  if (httpd::answeredUnread(body, res)) return;
  std::optional<bool> enabled;
  if (!body || !httpd::boolMember(*body, "enabled", &enabled) || !enabled) return httpd::writeError(res, 400, kAutostartBodyError);
  httpd::writeJSON(res, 200, OrderedJson{{"enabled", callbacks_.autostartSet(*enabled)}});
}

void Server::handleAppRestartRAG(httpd::Request&, httpd::Response& res) {
  if (!callbacks_.restartRAG) return httpd::writeError(res, 503, "restart_rag_disabled");
  if (auto r = callbacks_.restartRAG(); !r) return httpd::writeError(res, 503, r.error().message());
  // The supervisor's respawn hook marks as well; the grace window counts from the later mark.
  MarkRAGRestart();
  writeOK(res);
}

}  // namespace quillary::server

/*
 * Builds the API server, swaps in its settings-dependent dependencies, assembles its route table
 * and keeps track of the retrieval service's health. The constructor fills in defaults for absent
 * options. New then publishes the Deps and registers the in-process WPS server, which needs a
 * shared_ptr to the server to exist first. Routes builds the Mux once and wraps it in the write
 * gate and the error log. The health state (failure count and restart grace window) is shared
 * under ragFailMu_: noteRAGForward updates it, MarkRAGRestart opens the window, and ragDegradedNow
 * and ragInGraceNow read it.
 */
#include "server/server.h"
#include "server/upstream_models.h"

#include <algorithm>
#include <filesystem>

#include "announcements/announcements.h"
#include "config/mcp_user_store.h"
#include "event/bus.h"
#include "httpd/file_answer.h"
#include "httpd/json_writer.h"
#include "httpd/mux.h"
#include "httpd/static_files.h"
#include "mcp/manager.h"
#include "rag/client.h"
#include "runtime/json.h"
#include "runtime/log.h"
#include "wps/doc_bridge.h"

namespace quillary::server {

// Absent options get defaults: empty settings, a user store with an empty path, a new bus and the
// real clock. `callbacks_` keeps a copy of all the options for the desktop hooks.
Server::Server(ServerOptions options)
    : cfg_(options.cfg ? options.cfg : std::make_shared<config::Config>()),
      userMemory_(options.userMemory),
      mgr_(options.mgr),
      mcpUser_(options.mcpUser ? options.mcpUser : config::NewMCPUserStore("")),
      skills_(options.skills),
      sessions_(options.sessions),
      bus_(options.bus ? options.bus : event::New()),
      ragProxy_(options.ragProxy),
      version_(options.version),
      wpsAddonDir_(options.wpsAddonDir),
      wpsJsaddonsDir_(options.wpsJsaddonsDir),
      launcherDir_(options.launcherDir),
      callbacks_(options),
      runTurn_(options.runTurn),
      clock_(options.clock ? options.clock : &runtime::real_clock()),
      turns_(std::make_shared<TurnDrain>()),
      wpsBridge_(std::make_shared<wps::WPSDocBridge>()) {
  upd_ = options.Upd;
  cloud_ = options.cloud;
  cloudSession_ = options.cloudSession;
  relayModelFetch_ = options.relayModelFetch ? options.relayModelFetch : upstreamRelayFetch();
  annFeed_ = std::make_unique<announcements::AnnouncementFeed>();
  // A seed map given but empty stays empty; only an absent one falls back to the settings.
  if (options.mcpSeed) mcpSeed_ = config::MergeMCPServers(*options.mcpSeed, {});
  if (mcpSeed_.empty() && !options.mcpSeed) mcpSeed_ = config::MergeMCPServers(cfg_->mcp.servers, {});
  // A setting of zero or below falls back to 3 failures and a 120-second grace.
  ragFailThreshold_ = cfg_->rag.degraded_failures > 0 ? static_cast<int>(cfg_->rag.degraded_failures) : 3;
  ragRestartGrace_ = cfg_->rag.restart_grace_sec > 0 ? std::chrono::seconds(cfg_->rag.restart_grace_sec)
                                                     : std::chrono::seconds(120);
  // A limit of zero or below keeps kRagForwardLimit (48).
  if (options.ragForwardLimit > 0) ragForwardLimit_ = options.ragForwardLimit;
}

Server::~Server() = default;

std::shared_ptr<Server> Server::New(ServerOptions options) {
  auto deps = options.deps ? options.deps : std::make_shared<const Deps>();
  // Built with plain new because the constructor is private, out of make_shared's reach.
  std::shared_ptr<Server> s(new Server(std::move(options)));
  // SwapDeps calls weak_from_this, which only works once a shared_ptr owns the object, so it runs
  // here rather than in the constructor.
  s->SwapDeps(std::move(deps));
  if (s->mgr_) {
    // Listed with the other servers; a turn's calls reach it through that turn's own caller.
    std::weak_ptr<Server> weak = s;
    // The closure holds only a weak pointer, so the manager does not keep the server alive; once
    // the server is gone the builtin sees a default Config.
    s->mgr_->RegisterBuiltin(wps::kWPSServerName, std::make_shared<wps::WPSBuiltinServer>(s->wpsBridge_, [weak] {
      auto self = weak.lock();
      return self ? self->snapshotConfig().first : config::Config{};
    }));
  }
  return s;
}

void Server::SwapDeps(std::shared_ptr<const Deps> deps) {
  if (!deps) deps = std::make_shared<const Deps>();
  // With a retrieval client present, it is rebuilt with the same base URL and HTTP layer but with
  // extended hooks; without one, the Deps are stored as given.
  if (deps->RT) {
    std::weak_ptr<Server> weak = weak_from_this();
    auto hooks = deps->RT->hooks();
    // The client asks the server whether a restart grace window is open; the weak capture avoids
    // an ownership cycle.
    hooks.grace_active = [weak] {
      auto self = weak.lock();
      return self && self->ragInGraceNow();
    };
    // Retries are told on the shared bus, so every open chat stream shows them.
    hooks.on_retry = [bus = bus_, before = hooks.on_retry](const std::string& path, int attempt, int max,
                                                           const runtime::Error& err) {
      // Any hook already installed runs first, so wrapping keeps the earlier behaviour.
      if (before) before(path, attempt, max, err);
      bus->Publish("chat.retry", nlohmann::json{{"scope", "rag"},
                                                {"path", path},
                                                {"attempt", attempt},
                                                {"max", max},
                                                {"error", err.message()}});
    };
    auto rt = std::make_shared<rag::Client>(deps->RT->base_url(), deps->RT->http(), hooks);
    rt->set_clock(*clock_);
    // The provider carries over unchanged; a new Deps object is made rather than the published one
    // being changed.
    deps = std::make_shared<const Deps>(Deps{deps->P, rt});
  }
  // An atomic store, so deps() readers see either the whole old set or the whole new one.
  deps_.store(std::move(deps));
}

std::pair<config::Config, std::string> Server::snapshotConfig() const {
  // Copied under configMu_, so the settings and the memory text match each other.
  std::lock_guard lock(configMu_);
  return {*cfg_, userMemory_};
}

runtime::Clock::TimePoint Server::now() const { return clock_->now(); }

TurnDrain::Claim Server::claimChat(const std::string& session_id, const runtime::Context& ctx) {
  return turns_->claim(session_id, ctx);
}

void Server::releaseChat(const std::string& session_id) { turns_->release(session_id); }

bool Server::chatRunning(const std::string& session_id) const { return turns_->running(session_id); }

bool Server::StopTurns(std::chrono::milliseconds wait) {
  // The program is ending: a turn started now would be cut off unsaved, so none starts.
  stopping_.store(true);
  (void)turns_->stopWrites();
  turns_->cancelAll();
  // The deadline is taken before the first wait so both waits share one budget. For example, with
  // a 5 s wait and saving taking 3 s, the streams get 2 s; the remainder is clamped at zero if
  // saving used it all.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  const bool saved = turns_->waitIdle(wait);
  // Each stream still sends what its cancelled turn said and why it ends; closing the
  // connections before that would cut it.
  const bool sent = turns_->waitStreamsSent(std::max(deadline - std::chrono::steady_clock::now(),
                                                     std::chrono::steady_clock::duration::zero()));
  // True only when both the saves and the stream sends finished in time.
  return saved && sent;
}

namespace {

// Logs only responses with status 400 or above, along with the time spent in the inner handler.
httpd::Handler withErrorLog(httpd::Handler inner) {
  return [inner = std::move(inner)](httpd::Request& req, httpd::Response& res) {
    auto start = std::chrono::steady_clock::now();
    inner(req, res);
    if (res.status < 400) return;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    runtime::logger().warn("http error response", {runtime::kv("method", req.method), runtime::kv("path", req.path),
                                                   runtime::kv("status", res.status),
                                                   runtime::kv("ms", static_cast<long long>(ms))});
  };
}

}  // namespace

httpd::Handler Server::LauncherHandler(std::string dir) {
  return [dir = std::move(dir)](httpd::Request& req, httpd::Response& res) {
    // no-cache makes the browser revalidate launcher files on each load.
    res.set_header("Cache-Control", "no-cache");
    httpd::serveFolder(req, res, dir, "/launcher/");
  };
}

void Server::routes(httpd::Mux& mux) {
  // Turns a member-function pointer into a handler that calls it on this server.
  auto bind = [this](void (Server::*fn)(httpd::Request&, httpd::Response&)) {
    return [this, fn](httpd::Request& req, httpd::Response& res) { (this->*fn)(req, res); };
  };
  mux.must_handle("GET /api/health", bind(&Server::handleHealth));
  mux.must_handle("POST /api/chat", bind(&Server::handleChat));
  mux.must_handle("POST /api/chat/confirm", bind(&Server::handleChatConfirm));
  // Patterns without a method send any method under these paths to the retrieval-service proxy.
  mux.must_handle("/api/papers", bind(&Server::serveRAGProxy));
  mux.must_handle("/api/papers/", bind(&Server::serveRAGProxy));
  mux.must_handle("/api/import/", bind(&Server::serveRAGProxy));
  mux.must_handle("POST /api/papers/{id}/metadata/fill", bind(&Server::handlePaperMetadataFill));
  mux.must_handle("POST /api/papers/metadata/fill", bind(&Server::handleBatchMetadataFill));
  mux.must_handle("GET /api/wps/status", bind(&Server::handleWPSStatus));
  mux.must_handle("POST /api/wps/register", bind(&Server::handleWPSRegister));
  mux.must_handle("/api/maintenance/", bind(&Server::serveRAGProxy));
  mux.must_handle("GET /api/import/{paper_id}/progress", bind(&Server::handleImportProgress));
  mux.must_handle("DELETE /api/papers", bind(&Server::handleBatchDelete));
  mux.must_handle("DELETE /api/papers/trash", bind(&Server::handleEmptyTrash));
  mux.must_handle("DELETE /api/papers/{id}", bind(&Server::handleDeletePaper));
  mux.must_handle("POST /api/retrieve", bind(&Server::handleRetrieve));
  mux.must_handle("GET /api/image", bind(&Server::handleImage));
  mux.must_handle("GET /api/sources/{chunk_id}", bind(&Server::handleResolveSource));
  mux.must_handle("GET /api/sessions", bind(&Server::handleListSessions));
  mux.must_handle("POST /api/sessions", bind(&Server::handleCreateSession));
  mux.must_handle("GET /api/sessions/archived", bind(&Server::handleListArchivedSessions));
  mux.must_handle("DELETE /api/sessions/archived", bind(&Server::handleEmptyArchivedSessions));
  mux.must_handle("GET /api/sessions/{id}", bind(&Server::handleGetSession));
  // One handler serves both folders, with the folder name fixed by each route.
  mux.must_handle("GET /api/sessions/{id}/assets/{name}",
                  [this](httpd::Request& req, httpd::Response& res) { handleSessionFile(req, res, "assets"); });
  mux.must_handle("GET /api/sessions/{id}/artifacts/{name}",
                  [this](httpd::Request& req, httpd::Response& res) { handleSessionFile(req, res, "artifacts"); });
  mux.must_handle("GET /api/sessions/{id}/lanes/{name}", bind(&Server::handleGetLane));
  mux.must_handle("POST /api/sessions/{id}/branch", bind(&Server::handleSwitchBranch));
  mux.must_handle("PATCH /api/sessions/{id}", bind(&Server::handlePatchSession));
  mux.must_handle("DELETE /api/sessions/{id}", bind(&Server::handleDeleteSession));
  mux.must_handle("POST /api/sessions/{id}/pin", bind(&Server::handlePinSession));
  skillRoutes(mux);
  configRoutes(mux);
  mcpRoutes(mux);
  mux.must_handle("POST /api/wps/doc-text", bind(&Server::handleWPSDocText));

  appRoutes(mux);
  stateRoutes(mux);
  updateRoutes(mux);
  accountRoutes(mux);
  announcementRoutes(mux);
  feedbackRoutes(mux);

  // The add-in routes exist only when an add-in folder was given; the root then redirects with 302
  // to the add-in's app page.
  if (!wpsAddonDir_.empty()) {
    std::string dir = wpsAddonDir_;
    mux.must_handle("GET /wps-addon/", httpd::addonHandler(dir));
    std::error_code ec;
    // The favicon route is added only if the file exists when the routes are built.
    if (std::filesystem::is_regular_file(std::filesystem::path(dir) / "favicon.ico", ec)) {
      mux.must_handle("GET /favicon.ico", [dir](httpd::Request& req, httpd::Response& res) {
        httpd::serveFileInside(req, res, dir, std::filesystem::path(dir) / "favicon.ico");
      });
    }
    mux.must_handle("GET /{$}", [](httpd::Request&, httpd::Response& res) {
      res.status = 302;
      res.set_header("Location", "/wps-addon/app.html");
    });
  }
  if (!launcherDir_.empty()) mux.must_handle("GET /launcher/", LauncherHandler(launcherDir_));
}

httpd::Handler Server::Routes() {
  // The Mux is built on the first call only; later calls reuse it, so routes are never registered
  // twice.
  if (!mux_) {
    mux_ = std::make_shared<httpd::Mux>();
    routes(*mux_);
  }
  auto mux = mux_;
  auto turns = turns_;
  return withErrorLog([mux, turns](httpd::Request& req, httpd::Response& res) {
    // While the data folder moves, nothing may write into it; reads go on.
    if (turns->writesStopped() && req.method != "GET" && req.method != "HEAD") {
      return httpd::writeError(res, 503, "migrating");
    }
    mux->serve(req, res);
  });
}

// Clears the failure count and opens a grace window from now, 120 s by default.
void Server::MarkRAGRestart() {
  std::lock_guard lock(ragFailMu_);
  ragFails_ = 0;
  ragRestartUntil_ = now() + std::chrono::duration_cast<runtime::Clock::TimePoint::duration>(ragRestartGrace_);
}

bool Server::ragInGraceNow() const {
  std::lock_guard lock(ragFailMu_);
  // False when no window was ever opened or the last one was closed by a success.
  return ragRestartUntil_ && now() < *ragRestartUntil_;
}

bool Server::ragDegradedNow() const {
  std::lock_guard lock(ragFailMu_);
  // For example, with a threshold of 3, three 5xx answers with no success in between mark the
  // service degraded.
  return ragFailThreshold_ > 0 && ragFails_ >= ragFailThreshold_;
}

// A 5xx answer counts as a failure except during the grace window. Any answer below 400 clears
// both the count and the window. A 4xx answer changes neither.
void Server::noteRAGForward(int status) {
  std::lock_guard lock(ragFailMu_);
  if (status >= 500) {
    if (ragRestartUntil_ && now() < *ragRestartUntil_) return;
    ++ragFails_;
  } else if (status < 400) {
    ragFails_ = 0;
    ragRestartUntil_.reset();
  }
}
}  // namespace quillary::server

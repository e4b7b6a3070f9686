#pragma once
// The local API server: one object behind every route of the web user interface. The shell
// builds it once from ServerOptions, stores its hooks, and promotes Routes() into its listener.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "config/config.h"
#include "httpd/http.h"
#include "relay/relay.h"
#include "runtime/clock.h"
#include "runtime/error.h"
#include "server/turn_drain.h"
#include "wps/clean.h"

namespace quillary::event {
class Bus;
struct Event;
}
namespace quillary::provider {
class Provider;
}
namespace quillary::rag {
class Client;
}
namespace quillary::session {
class SessionManager;
}
namespace quillary::rag::metadata {
struct YearFiller;
class Orchestrator;
}  // namespace quillary::rag::metadata
namespace quillary::mcp {
class Manager;
}
namespace quillary::skill {
class Loader;
}
namespace quillary::config {
class MCPUserStore;
}
namespace quillary::agent {
class SessionGate;
}
namespace quillary::tool {
class Tool;
}
namespace quillary::update {
class Manager;
}
namespace quillary::errreport {
class Reporter;
}
namespace quillary::account {
class Client;
class SessionStore;
}

namespace quillary::httpd {
class Mux;
}
namespace quillary::ragservice {
class RagProxy;
}
namespace quillary::wps {
class WPSDocBridge;
}
namespace quillary::announcements {
struct AnnouncementFeed;
}

namespace quillary::server {

struct TurnRequest;

// The dependencies that change with the settings, replaced as a whole and never changed after
// publication. `RT` may be absent: a turn then has no paper tools.
struct Deps {
  std::shared_ptr<provider::Provider> P;
  std::shared_ptr<rag::Client> RT;
};

// A chat turn ready to run: `run` does the work on the turn's task (the route saves the session
// afterwards); `applied_skill` names the skill the message invoked, empty when none.
struct PreparedTurn {
  std::string applied_skill;
  // Runs the turn; an error means the turn failed (the stream has told the user already).
  std::function<runtime::Result<void>(const runtime::Context& ctx)> run;
};

// Assembles one chat turn on the request's task. An error is answered before the event stream
// starts (code "login_required": 401, otherwise 400); the prepared turn then runs on a task of
// its own, publishing on the turn's bus. The shell supplies agentTurnRunner().
using TurnRunner = std::function<runtime::Result<PreparedTurn>(const TurnRequest& turn)>;

// Where the state folder is and how large its parts are, in bytes.
struct DataDirSnapshot {
  std::string root;
  std::string default_root;
  bool migrated = false;
  std::int64_t uploads = 0;
  std::int64_t rag = 0;
  std::int64_t sessions = 0;
  std::int64_t total = 0;
};

// Of the local API's 64 workers, how many requests to the retrieval service may hold at once.
inline constexpr int kRagForwardLimit = 48;

struct ServerOptions {
  std::shared_ptr<config::Config> cfg;
  std::shared_ptr<mcp::Manager> mgr;          // may be absent
  // The MCP servers of the settings file (read-only connectors); absent: those of `cfg`.
  std::optional<std::map<std::string, config::MCPServerConfig>> mcpSeed;
  std::shared_ptr<config::MCPUserStore> mcpUser;  // the user's mcp.json; may be absent
  std::shared_ptr<skill::Loader> skills;      // may be absent
  std::shared_ptr<session::SessionManager> sessions;
  std::shared_ptr<event::Bus> bus;
  std::shared_ptr<const Deps> deps;
  std::string userMemory;
  std::shared_ptr<ragservice::RagProxy> ragProxy;
  // Requests forwarded to the retrieval service at once, streamed answers included; past it
  // they are refused as busy, so a service that hangs leaves workers to the rest of the API.
  int ragForwardLimit = kRagForwardLimit;
  std::string version;
  std::string wpsAddonDir;
  std::string wpsJsaddonsDir;
  std::string launcherDir;
  std::shared_ptr<update::Manager> Upd;       // absent: the update routes answer "update_disabled"
  // Desktop callbacks; an absent one switches its feature off.
  std::function<void()> launcherShow;
  std::function<void()> appQuit;
  std::function<void()> openUI;
  std::function<void()> openWebsite;
  std::function<runtime::Result<void>()> openLogs;
  std::function<runtime::Result<void>()> openWps;
  // Cleans WPS's add-in caches; an error coded kWpsRunningCode refuses while WPS runs.
  std::function<std::pair<wps::Cleaned, std::optional<runtime::Error>>()> cleanWpsCache;
  std::function<runtime::Result<void>()> restartRAG;
  // Autostart: (available, enabled), and a switch that answers the state asked for.
  std::function<std::pair<bool, bool>()> autostartGet;
  std::function<bool(bool on)> autostartSet;
  // The data folder; present only when the settings come from the state folder.
  std::function<DataDirSnapshot()> dataDirStatus;
  std::function<runtime::Result<void>(const std::string& target)> dataDirValidate;
  std::function<runtime::Result<void>(const std::string& target)> dataDirMigrate;
  std::function<void()> dataDirRestart;
  std::function<runtime::Result<void>()> openDataDir;
  // How long a move of the data folder waits for running chat turns before it refuses.
  std::chrono::milliseconds migrateTurnWait{std::chrono::seconds(30)};
  // How a chat turn runs; absent: chat answers 503 "chat_disabled".
  TurnRunner runTurn;
  runtime::Clock* clock = nullptr;  // null: the real clock
  // The account service and its session; an absent client switches the account routes off.
  std::shared_ptr<const account::Client> cloud;
  std::shared_ptr<account::SessionStore> cloudSession;
  // How the relay's model list is fetched; absent: the upstream model list of the relay.
  relay::RelayModelFetch relayModelFetch;
  // The newest lines of the in-memory log, oldest first; may be absent.
  std::function<std::vector<std::string>(std::size_t n)> logTail;
  // A path in the state folder; absent: the user's state folder.
  std::function<std::filesystem::path(const std::filesystem::path&)> statePath;
  // Set when start-up set the settings file aside for the seed: which file and why. A chat that
  // finds no channel says so, since the user's channel was most likely in that file.
  std::string settingsNotice;
};

struct BundleRequest;
struct BundleResult;

class Server : public std::enable_shared_from_this<Server> {
 public:
  static std::shared_ptr<Server> New(ServerOptions options);
  ~Server();

  void SetReload(std::function<runtime::Result<void>(const config::Config&)> fn) { reloadFn_ = std::move(fn); }
  void SwapDeps(std::shared_ptr<const Deps> deps);
  // The error reporter, set once the shell has built it; may stay absent.
  void SetErrReport(std::shared_ptr<errreport::Reporter> reporter) { errReport_.store(std::move(reporter)); }
  std::shared_ptr<errreport::Reporter> errReport() const { return errReport_.load(); }
  std::shared_ptr<const Deps> deps() const { return deps_.load(); }
  // Called with the new relay credentials (or none); must return at once.
  void SetCredsHook(std::function<void(std::shared_ptr<const relay::RelayCreds>)> fn) { onCredsChange_ = std::move(fn); }
  // Called after a saved change flipped the rerank switch; must return at once.
  void SetRerankFlipHook(std::function<void()> fn) { onRerankFlip_ = std::move(fn); }

  // Account session and relay channel.
  void RestoreSession(const runtime::Context& ctx);
  std::vector<config::ChannelConfig> EffectiveChannels(const config::Config& cfg) const;
  std::shared_ptr<const relay::RelayCreds> RelayCredentials() const { return relayCreds_.load(); }
  void refreshRelayChannel(bool force);
  // The relay model state as GET /api/config shows it.
  nlohmann::ordered_json relayModelsInfo() const;
  std::string relayWarning() const;
  void blockRelayUser(const std::string& code);

  // The request handler: the route table behind the error-logging wrapper.
  httpd::Handler Routes();
  static httpd::Handler LauncherHandler(std::string dir);

  // A copy of the live settings and the user memory text.
  std::pair<config::Config, std::string> snapshotConfig() const;

  // Retrieval-service health bookkeeping.
  void MarkRAGRestart();
  bool ragInGraceNow() const;
  bool ragDegradedNow() const;
  void noteRAGForward(int status);
  bool ImportActive() const { return importInflight_.load() > 0; }

  // Where the add-in must be registered: this server's /wps-addon/ address.
  std::string wpsAddonURL() const;

  // True while the session has a running chat turn.
  bool chatRunning(const std::string& session_id) const;
  // For the end of the program: refuses new turns and writes, cancels every running chat turn
  // and waits up to `wait` for their sessions to be saved and their streams sent; true when none
  // is left running or sending. Each open chat stream passes on what its turn published, then
  // ends with a chat.error whose code is "shutdown".
  bool StopTurns(std::chrono::milliseconds wait);

  // The session's confirmation gate, created on first use; it outlives the turn so an approval
  // holds until the session is deleted.
  std::shared_ptr<agent::SessionGate> mcpGateFor(const std::string& session_id);
  void dropGate(const std::string& session_id);
  // The turn's MCP proxy tool, or null without an MCP manager. Calls of the in-process "wps"
  // server publish their document request on `turn_bus`, so only this turn's stream sees it.
  std::shared_ptr<tool::Tool> mcpTool(const std::string& session_id, std::shared_ptr<event::Bus> turn_bus);
  const std::shared_ptr<wps::WPSDocBridge>& wpsBridge() const { return wpsBridge_; }

 private:
  explicit Server(ServerOptions options);
  void routes(httpd::Mux& mux);
  runtime::Clock::TimePoint now() const;

  void handleHealth(httpd::Request& req, httpd::Response& res);
  void serveRAGProxy(httpd::Request& req, httpd::Response& res);
  void handleChat(httpd::Request& req, httpd::Response& res);
  void handleChatConfirm(httpd::Request& req, httpd::Response& res);
  // What the chat stream does with an event besides writing it: a breadcrumb for a retry, and
  // the end of the account session when the relay refused the user.
  void noteStreamedEvent(const event::Event& event);
  void blockRelayUserFromEvent(const event::Event& event);
  void handleListSessions(httpd::Request& req, httpd::Response& res);
  void handleCreateSession(httpd::Request& req, httpd::Response& res);
  void handleListArchivedSessions(httpd::Request& req, httpd::Response& res);
  void handleEmptyArchivedSessions(httpd::Request& req, httpd::Response& res);
  void handleGetSession(httpd::Request& req, httpd::Response& res);
  void handleSessionFile(httpd::Request& req, httpd::Response& res, const char* folder);
  void handleGetLane(httpd::Request& req, httpd::Response& res);
  void handleSwitchBranch(httpd::Request& req, httpd::Response& res);
  void handlePatchSession(httpd::Request& req, httpd::Response& res);
  void handleDeleteSession(httpd::Request& req, httpd::Response& res);
  void handlePinSession(httpd::Request& req, httpd::Response& res);
  void handleWPSDocText(httpd::Request& req, httpd::Response& res);
  void handleImportProgress(httpd::Request& req, httpd::Response& res);
  void handleBatchDelete(httpd::Request& req, httpd::Response& res);
  void handleEmptyTrash(httpd::Request& req, httpd::Response& res);
  void handleDeletePaper(httpd::Request& req, httpd::Response& res);
  void handleRetrieve(httpd::Request& req, httpd::Response& res);
  void handleImage(httpd::Request& req, httpd::Response& res);
  void handleResolveSource(httpd::Request& req, httpd::Response& res);
  void updateRoutes(httpd::Mux& mux);
  void handleWPSStatus(httpd::Request& req, httpd::Response& res);
  void handleWPSRegister(httpd::Request& req, httpd::Response& res);
  void handlePaperMetadataFill(httpd::Request& req, httpd::Response& res);
  void handleBatchMetadataFill(httpd::Request& req, httpd::Response& res);
  // The web year lookup, when an MCP server named "exa" is known.
  std::optional<rag::metadata::YearFiller> yearFiller(const config::Config& cfg) const;
  // Null without a retrieval-service client.
  std::shared_ptr<const rag::metadata::Orchestrator> metadataOrchestrator() const;
  void accountRoutes(httpd::Mux& mux);
  void announcementRoutes(httpd::Mux& mux);
  void feedbackRoutes(httpd::Mux& mux);
  BundleResult buildFeedbackBundle(const runtime::Context& ctx, const BundleRequest& req);
  std::string bundleEnvironment(const runtime::Context& ctx, const BundleRequest& req, const std::string& meta) const;
  std::string ragHealthLine(const runtime::Context& ctx) const;
  // The stored token, or none after answering 503 (no account service) or 401 (signed out).
  std::optional<std::string> requireCloudToken(httpd::Response& res) const;

  // Relay state (relay_state.cpp).
  void applyRelayCreds(std::shared_ptr<const relay::RelayCreds> creds);
  std::pair<config::ChannelConfig, std::optional<runtime::Error>> buildRelayChannel(const relay::RelayCreds& creds,
                                                                                  const std::string& defaultModel);
  void fixupDefaultModel();
  void setRelayModelsSuccess(std::chrono::system_clock::time_point t);
  void setRelayModelsFailure(const runtime::Error& err, bool keepSnapshot);
  void clearRelayModelsState();
  void setRelayAuthWarning(std::string text);
  void clearLocalCredentials();
  void restoreLocalCredentials();
  void runReload(std::string_view failureText);
  std::chrono::system_clock::time_point wallNow() const;

  // MCP connector routes (mcp_connector_routes.cpp).
  void mcpRoutes(httpd::Mux& mux);
  void handleListMCPServers(httpd::Request& req, httpd::Response& res);
  void handleGetMCPServer(httpd::Request& req, httpd::Response& res);
  void handleCreateMCPServer(httpd::Request& req, httpd::Response& res);
  void handleUpdateMCPServer(httpd::Request& req, httpd::Response& res);
  void handleDeleteMCPServer(httpd::Request& req, httpd::Response& res);
  void handleToggleMCPServer(httpd::Request& req, httpd::Response& res);
  void handleImportMCPServers(httpd::Request& req, httpd::Response& res);
  void handleTestMCPServer(httpd::Request& req, httpd::Response& res);
  struct MCPLayers;
  runtime::Result<MCPLayers> loadMCPLayers() const;
  runtime::Result<std::string> saveMCPLayers(const std::string& expected, const MCPLayers& layers) const;
  void applyMCPLayers(const MCPLayers& layers) const;

  // Application action and launcher routes (app_routes.cpp).
  void appRoutes(httpd::Mux& mux);
  void handleAppInfo(httpd::Request& req, httpd::Response& res);
  void handleLauncherShow(httpd::Request& req, httpd::Response& res);
  void handleAppQuit(httpd::Request& req, httpd::Response& res);
  void handleAppOpenUI(httpd::Request& req, httpd::Response& res);
  void handleAppOpenWebsite(httpd::Request& req, httpd::Response& res);
  void handleAppOpenLogs(httpd::Request& req, httpd::Response& res);
  void handleAppOpenWps(httpd::Request& req, httpd::Response& res);
  void handleAppCleanWpsCache(httpd::Request& req, httpd::Response& res);
  void handleAppAutostart(httpd::Request& req, httpd::Response& res);
  void handleAppRestartRAG(httpd::Request& req, httpd::Response& res);

  // Settings routes (config_routes.cpp) and connection tests (connection_routes.cpp).
  void configRoutes(httpd::Mux& mux);
  void handleGetConfig(httpd::Request& req, httpd::Response& res);
  void handlePutConfig(httpd::Request& req, httpd::Response& res);
  void putUserMemory(const nlohmann::json& fields, httpd::Response& res);
  // Saves `next`, then publishes it as the live settings and runs the reload hook (a reload
  // failure is only logged). The caller holds configMu_; the reload hook must not take it.
  runtime::Result<void> applyConfigChange(config::Config next);
  void handleListModels(httpd::Request& req, httpd::Response& res);
  void handleProbeModels(httpd::Request& req, httpd::Response& res);
  void handleTestConfig(httpd::Request& req, httpd::Response& res);

  // Skill routes (skill_routes.cpp).
  void skillRoutes(httpd::Mux& mux);
  void handleListSkills(httpd::Request& req, httpd::Response& res);
  void handleRescanSkills(httpd::Request& req, httpd::Response& res);
  void handleGetSkill(httpd::Request& req, httpd::Response& res);
  void handleCreateSkill(httpd::Request& req, httpd::Response& res);
  void handleUpdateSkill(httpd::Request& req, httpd::Response& res);
  void handleSetSkillModelInvocation(httpd::Request& req, httpd::Response& res);
  void handleDeleteSkill(httpd::Request& req, httpd::Response& res);
  void cleanupSkillTrash(const runtime::Context& ctx) const;

  // Data-folder routes (state_routes.cpp).
  void stateRoutes(httpd::Mux& mux);
  void handleStateDataDir(httpd::Request& req, httpd::Response& res);
  void handleStateValidate(httpd::Request& req, httpd::Response& res);
  void handleStateMigrate(httpd::Request& req, httpd::Response& res);
  void handleStateOpen(httpd::Request& req, httpd::Response& res);

  // Marks the session busy with a turn that `ctx` cancels; refused when it already was or while
  // writes are stopped.
  TurnDrain::Claim claimChat(const std::string& session_id, const runtime::Context& ctx);
  void releaseChat(const std::string& session_id);

  mutable std::mutex configMu_;
  std::shared_ptr<config::Config> cfg_;
  std::string userMemory_;
  std::shared_ptr<mcp::Manager> mgr_;
  std::map<std::string, config::MCPServerConfig> mcpSeed_;
  std::shared_ptr<config::MCPUserStore> mcpUser_;
  std::shared_ptr<skill::Loader> skills_;
  std::shared_ptr<session::SessionManager> sessions_;
  std::shared_ptr<event::Bus> bus_;
  std::atomic<std::shared_ptr<const Deps>> deps_;
  std::function<runtime::Result<void>(const config::Config&)> reloadFn_;
  std::shared_ptr<ragservice::RagProxy> ragProxy_;
  std::string version_;
  std::string wpsAddonDir_;
  std::string wpsJsaddonsDir_;
  std::string launcherDir_;
  ServerOptions callbacks_;
  TurnRunner runTurn_;
  runtime::Clock* clock_;

  // Running chat turns and the switch that stops writes during a data-folder move.
  std::shared_ptr<TurnDrain> turns_;
  // Set when the program is ending, before the turns are cancelled.
  std::atomic<bool> stopping_{false};

  mutable std::mutex ragFailMu_;
  int ragFails_ = 0;
  int ragFailThreshold_ = 3;
  std::chrono::nanoseconds ragRestartGrace_ = std::chrono::seconds(120);
  std::optional<runtime::Clock::TimePoint> ragRestartUntil_;
  std::atomic<std::int64_t> importInflight_{0};
  int ragForwardLimit_ = kRagForwardLimit;
  std::atomic<int> ragForwards_{0};

  std::mutex mcpGatesMu_;
  std::map<std::string, std::shared_ptr<agent::SessionGate>> mcpGates_;
  std::shared_ptr<wps::WPSDocBridge> wpsBridge_;
  std::shared_ptr<update::Manager> upd_;
  std::atomic<std::shared_ptr<errreport::Reporter>> errReport_;

  std::shared_ptr<httpd::Mux> mux_;

  std::shared_ptr<const account::Client> cloud_;
  std::shared_ptr<account::SessionStore> cloudSession_;
  relay::RelayModelFetch relayModelFetch_;
  std::function<void(std::shared_ptr<const relay::RelayCreds>)> onCredsChange_;
  std::function<void()> onRerankFlip_;
  std::atomic<std::shared_ptr<const relay::RelayCreds>> relayCreds_;
  std::atomic<std::shared_ptr<const config::ChannelConfig>> relayCh_;
  std::atomic<std::int64_t> relayRefreshAt_{0};
  std::mutex relayRefreshMu_;
  mutable std::mutex relayModelsMu_;
  relay::RelayModelsState relayModels_;
  std::string relayAuthWarn_;
  std::unique_ptr<announcements::AnnouncementFeed> annFeed_;
  // The restart after a data-folder move; last, so it is joined before anything else goes.
  std::jthread restartTask_;
};

}  // namespace quillary::server

#include "cmd/quillary/startup.h"

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "account/client.h"
#include "account/session_store.h"
#include "cmd/quillary/autostart.h"
#include "cmd/quillary/data_dir.h"
#include "cmd/quillary/desktop.h"
#include "cmd/quillary/desktop_wiring.h"
#include "cmd/quillary/extensions.h"
#include "cmd/quillary/instance_wake.h"
#include "cmd/quillary/local_http.h"
#include "cmd/quillary/quit_hook.h"
#include "cmd/quillary/rag_settings_hooks.h"
#include "cmd/quillary/smoke.h"
#include "cmd/quillary/startup_steps.h"
#include "config/mcp_user_store.h"
#include "errreport/crash.h"
#include "errreport/shell.h"
#include "errreport/signal_crash.h"
#include "errreport/submit.h"
#include "mcp/manager.h"
#include "platform/user_config.h"
#include "prompt/section.h"
#include "runtime/clock.h"
#include "runtime/file.h"
#include "skill/loader.h"
#include "skill/section_provider.h"
#include "wps/publish.h"
#include <thread>
#include "event/bus.h"
#include "httpd/json_writer.h"
#include "httpd/transport.h"
#include "logfile/statelog.h"
#include "logring/ring.h"
#include "platform/console.h"
#include "platform/instance.h"
#include "platform/shutdown_signals.h"
#include "platform/supervised_child.h"
#include "rag/http_client.h"
#include "ragservice/rag_proxy.h"
#include "ragservice/rag_supervisor.h"
#include "runtime/format.h"
#include "runtime/log.h"
#include "server/agent_turn.h"
#include "server/boot_gate.h"
#include "server/control_requests.h"
#include "server/server.h"
#include "session/manager.h"
#include "statepath/statepath.h"
#include "update/autowire.h"
#include "update/shell.h"

namespace quillary::cmd {
namespace fs = std::filesystem;
using runtime::kv;

namespace {

constexpr const char* kFatalTitle = "Solvantis 启动失败";

std::string listenHost(const config::Config& cfg) { return cfg.server.ListenHost(); }

constexpr const char* kWpsAddinName = "Solvantis";

// The installer's uninstall step: the add-in leaves WPS's list, then the program exits.
int uninstallWps() {
  const auto& log = runtime::logger();
  auto folder = platform::wpsJsaddonsDir();
  if (!folder) {
    log.error("定位用户配置目录失败", {kv("err", folder.error())});
    return 1;
  }
  if (auto removed = wps::Uninstall(folder->string(), kWpsAddinName); !removed) {
    log.error("移除 WPS 加载项注册失败", {kv("err", removed.error())});
    return 1;
  }
  removeAutostart();
  log.info("WPS 加载项注册已移除");
  return 0;
}

// A relative add-in folder in state-folder mode lies beside the program.
std::string anchorAddonDir(const std::string& folder, const fs::path& programDir, bool stateMode) {
  if (!stateMode || folder.empty() || fs::path(folder).is_absolute()) return folder;
  return (programDir / folder).string();
}

// Puts the add-in into WPS's list under the address this server serves it from.
void registerWpsAddin(const std::string& addonDir, const config::Config& cfg) {
  const auto& log = runtime::logger();
  std::string host = cfg.server.host.empty() ? "127.0.0.1" : cfg.server.host;
  std::string url = fmt::format("http://{}:{}/wps-addon/", host, cfg.server.port);
  std::error_code ec;
  if (!fs::exists(addonDir, ec)) log.warn("wps_addon_dir 不存在,先构建前端(pnpm build)", {kv("dir", addonDir)});
  auto folder = platform::wpsJsaddonsDir();
  if (!folder) {
    log.warn("定位用户配置目录失败,跳过 WPS 加载项注册", {kv("err", folder.error())});
    return;
  }
  if (auto installed = wps::Install(folder->string(), kWpsAddinName, url); !installed) {
    log.warn("WPS publish.xml 写入失败", {kv("err", installed.error())});
    return;
  }
  log.info("WPS 加载项已注册", {kv("url", runtime::display_url(url))});
}

}  // namespace

int run(const CommandLine& line, const char* version, std::shared_ptr<platform::Desktop> desktop) {
  bool console = platform::hasConsole();
  bool hosted = std::getenv("PAPER_HOSTED") && *std::getenv("PAPER_HOSTED");
  fs::path root = statepath::StateRoot();

  auto secured = secureStateFolders(root);
  auto logs = setupLogging(console, root);
  auto appLog = logs.appLog;
  auto logRing = logs.ring;
  const auto& log = runtime::logger();
  if (!secured) log.warn("state folder not owner-only", {kv("err", secured.error())});
  // A crash is saved as a pending error event and sent at a later start; so is a fatal signal,
  // with a line in the log.
  auto reporterCell = std::make_shared<errreport::ReporterCell>();
  errreport::InstallCrashHandler(statepath::StatePath("errreport"), reporterCell);
  errreport::InstallSignalCrashHandler({statepath::StatePath("errreport"), version,
                                        appLog ? appLog->path() : fs::path(), console || !appLog});

  if (line.uninstall_wps) return uninstallWps();

  auto fatal = [desktop](const std::string& title, const std::string& text) { desktop->fatalDialog(title, text); };
  auto settings = loadStartSettings(line, root, console, fatal);
  if (!settings) return 1;
  auto cfg = settings->cfg;
  const bool state_mode = settings->state_mode;
  if (line.port > 0) cfg->OverridePort(line.port);
  if (appLog) appLog->setLimits(cfg->log.rotate_max_bytes, static_cast<int>(cfg->log.rotate_backups));

  if (!line.smoke) {
    auto first = platform::acquireSingleInstance(root.empty() ? fs::path(".") : root);
    if (!first) {
      // Without the lock a second copy could start on the same state folder.
      log.error("single instance", {kv("err", first.error())});
      if (!console) fatal(kFatalTitle, first.error().message());
      return 1;
    }
    if (!*first) {
      log.info("another instance is running; waking it");
      if (hosted) return 0;
      auto woke = waitPortThenWake(*cfg,
                                   {postEmpty, platform::openBrowser,
                                    [&root] {
                                      auto taken = platform::acquireSingleInstance(root.empty() ? fs::path(".") : root);
                                      return taken && *taken;
                                    }},
                                   runtime::real_clock());
      if (woke != Wake::TakeOver) return 0;
      log.info("the running instance has quit; starting in its place");
    }
  }

  syncRAGSettingsAtStart(statepath::StatePath("config/settings.json"), *cfg, log);

  auto upd = update::StartUpdater({cfg->update.app_manifest, cfg->update.rag_manifest, cfg->update.web_manifest,
                                   cfg->update.tuning_manifest, version, platform::executablePath().parent_path(),
                                   root.empty() ? fs::path(".") : root, cfg->chat.system_prompt_path,
                                   [] { platform::releaseSingleInstance(); }, !line.smoke});

  fs::path stateFolder = root.empty() ? fs::path(".") : root;
  if (!console && !hosted && !line.smoke) syncAutostart(stateFolder, platform::executablePath());

  auto proxy = ragservice::RagProxy::New(cfg->rag.service_url);
  if (!proxy) {
    log.error("rag proxy", {kv("err", proxy.error())});
    // A box nobody can close would hold up a console or an unattended smoke run for good.
    if (!console && !line.smoke) fatal(kFatalTitle, proxy.error().message());
    return 2;
  }

  auto supervisor = std::make_shared<ragservice::RagSupervisor>(
      ragservice::RagProbeCfg::FromConfig(*cfg), [cfg] { return ragservice::spawnBundledRAG(*cfg); },
      [url = cfg->rag.service_url](const runtime::Context& ctx) { return ragservice::ragHealthProbe(ctx, url); });

  // MCP servers: the settings' own, then the user's file over them, enabled ones only.
  auto mcp_user = config::NewMCPUserStore(statepath::StatePath("config/mcp.json").string());
  auto mcp_manager = newMCPManager(*cfg, *mcp_user, statepath::StatePath("config/mcp-status.json").string());
  auto skills = newSkillLoader(*cfg, root);

  std::string memory;
  std::error_code ec;
  if (!cfg->chat.user_memory_path.empty()) {
    auto read = runtime::read_file(cfg->chat.user_memory_path);
    if (read) {
      memory = std::move(*read);
    } else if (fs::exists(cfg->chat.user_memory_path, ec)) {
      log.warn("用户记忆读取失败,按空记忆运行", {kv("err", read.error())});
    }
  }

  auto bus = event::New();
  session::SessionManagerOptions session_options;
  session_options.dir = cfg->chat.sessions_dir;
  session_options.providers = sessionSections(*cfg, skills);
  auto sessions = std::make_shared<session::SessionManager>(session_options);

  auto rag_http = std::make_shared<rag::HttpClient>();
  auto built = buildDeps(*cfg, cfg->llm.channels, rag_http);
  if (!built) {
    log.error("init deps", {kv("err", built.error())});
    return 1;
  }
  std::shared_ptr<server::Deps> deps = *built;
  // Reranking runs inside the retrieval service; the line tells a reader of the log it is on.
  if (cfg->rerank.enabled) log.info("reranker 启用(微服务侧)", {kv("model", cfg->rerank.model)});

  // Desktop surfaces (launcher, browser, icon) only for a resident start on a desktop. The
  // toolkit comes up here, on the main thread, which runs its loop at the end of the start.
  const bool surfaces = !console && !hosted && !line.smoke;
  if (surfaces && !desktop->start()) log.info("无图形桌面,启动页与界面走浏览器");
  const std::string launcherDir =
      anchorAddonDir(cfg->server.launcher_dir, platform::executablePath().parent_path(), state_mode);
  auto launcher = surfaces ? startLauncher(launcherDir, uiURL(*cfg), *desktop) : nullptr;
  std::function<void()> launcherShow;
  if (launcher) launcherShow = [l = launcher.get()] { l->Show(); };

  std::string host = listenHost(*cfg);
  auto listener = httpd::Listener::Bind(server::apiListenerOptions(host, static_cast<int>(cfg->server.port)));
  if (!listener) {
    std::string addr = fmt::format("{}:{}", host, cfg->server.port);
    log.error("listen", {kv("addr", addr), kv("err", listener.error())});
    if (!console && !line.smoke) {
      fatal(kFatalTitle, "本地端口被占用:" + addr + "\n\n可能有另一实例或残留进程,详见 ~/.quillary/logs/app.log");
    }
    return 1;
  }
  // Shared: the quit route ends the wait from a task that may outlive this function.
  auto quit = std::make_shared<QuitHook>();
  // Ctrl-C and SIGTERM end the program as the quit route does: turns are cancelled and saved.
  platform::ShutdownSignals signals([quit] {
    runtime::logger().info("quit on signal");
    quit->quit(0);
  });
  httpd::Handler launcher_files;
  if (!launcherDir.empty()) launcher_files = server::Server::LauncherHandler(launcherDir);
  auto gate = std::make_shared<server::BootGate>(server::bootMux(launcherShow, launcher_files));
  (*listener)->Serve(
      [gate, host, quit](httpd::Request& req, httpd::Response& res) {
        if (!httpd::admit_request(req, host, res)) return;
        // A second start that asks a quitting copy to show its launcher would leave nothing
        // running: it is told, and waits to take over.
        if (quit->quitting()) return httpd::writeError(res, 503, "quitting");
        gate->ServeHTTP(req, res);
      },
      [quit](std::optional<runtime::Error> err) {
        if (err) {
          runtime::logger().error("server exited", {kv("err", *err)});
          quit->quit(1);
        }
      });
  if (launcher && !line.autostart) launcher->Show();

  // The account service sees passwords and tokens: a URL that is not HTTPS switches it off.
  std::shared_ptr<const account::Client> cloud;
  if (auto c = account::Client::New(cfg->account.server_url)) {
    cloud = std::make_shared<const account::Client>(std::move(*c));
  } else {
    log.warn("account service disabled", {kv("err", c.error())});
  }
  auto cloudSession = std::make_shared<account::SessionStore>(cfg->account.session_path);
  cloudSession->Load();

  server::ServerOptions options;
  options.cloud = cloud;
  options.cloudSession = cloudSession;
  options.logTail = [logRing](std::size_t n) { return logRing->Tail(n); };
  options.cfg = cfg;
  options.sessions = sessions;
  options.bus = bus;
  options.deps = deps;
  options.ragProxy = *proxy;
  options.version = version;
  options.settingsNotice = settings->setAside;
  std::string addonDir = anchorAddonDir(cfg->server.wps_addon_dir, platform::executablePath().parent_path(), state_mode);
  options.wpsAddonDir = addonDir;
  if (auto jsaddons = platform::wpsJsaddonsDir()) options.wpsJsaddonsDir = jsaddons->string();
  options.launcherDir = launcherDir;
  options.launcherShow = launcherShow;
  options.mgr = mcp_manager;
  options.mcpSeed = cfg->mcp.servers;
  options.mcpUser = mcp_user;
  options.skills = skills;
  options.userMemory = memory;
  options.runTurn = server::agentTurnRunner();
  options.Upd = upd;
  options.appQuit = [quit] { quit->quit(0); };
  // Filled once the server exists; the website is read from its live settings.
  auto serverCell = std::make_shared<std::weak_ptr<server::Server>>();
  wireDesktopActions(options, {stateFolder, platform::executablePath(), uiURL(*cfg), [serverCell] {
                                 auto s = serverCell->lock();
                                 return s ? s->snapshotConfig().first.server.website : std::string();
                               }});
  options.restartRAG = [supervisor]() -> runtime::Result<void> {
    if (!supervisor->managed()) return runtime::fail("rag_not_managed");
    supervisor->restart();
    return {};
  };
  if (state_mode) bindDataDirCallbacks(options, supervisor, cfg->state.migrate_margin_bytes);
  auto srv = server::Server::New(std::move(options));
  std::weak_ptr<server::Server> weak = srv;
  *serverCell = srv;
  // Saved settings changes bring the MCP servers and the providers up to date; the merge reads
  // mcp.json afresh. A failed rebuild keeps the old providers.
  srv->SetReload([mcp_manager, mcp_user, rag_http, weak](const config::Config& current) -> runtime::Result<void> {
    auto servers = effectiveMCPServers(*mcp_user, current);
    auto count = static_cast<long long>(servers.size());
    mcp_manager->SetServers(std::move(servers));
    auto s = weak.lock();
    if (!s) return {};
    // While the account relay is applied, its channel alone carries the chat.
    auto next = buildDeps(current, s->EffectiveChannels(current), rag_http);
    if (!next) return std::unexpected(next.error());
    s->SwapDeps(*next);
    runtime::logger().info("config 热重载完成", {kv("model", current.llm.model), kv("rerank", current.rerank.enabled),
                                                 kv("mcp_servers", count)});
    return {};
  });
  // Relay logins, logouts and rerank flips rewrite the service's settings.json and restart it.
  auto ragHooks =
      std::make_shared<RAGSettingsHooks>(serverRAGSettingsHooks(weak, [supervisor] { supervisor->restart(); }));
  srv->SetCredsHook(
      [ragHooks](std::shared_ptr<const relay::RelayCreds> creds) { ragHooks->onCredsChange(std::move(creds)); });
  srv->SetRerankFlipHook([ragHooks] { ragHooks->onRerankFlip(); });
  supervisor->SetRespawnHook([weak] {
    if (auto s = weak.lock()) s->MarkRAGRestart();
  });
  // Error reports go out only once the account client supplies a session token.
  auto reporter = errreport::NewShellReporter(
      {version, [logRing](std::size_t n) { return logRing->Tail(n); },
       [cloudSession] { return cloudSession->Token().first; },
       cloud ? errreport::SubmitFn([cloud](const runtime::Context& ctx, const std::string& token,
                                           const errreport::Event& e) { return cloud->SubmitErrors(ctx, token, e); })
             : errreport::SubmitFn()});
  reporterCell->reporter.store(reporter);
  srv->SetErrReport(reporter);
  errreport::StartPendingFlush(reporter, statepath::StatePath("errreport"));
  supervisor->SetGiveUpHook([reporter](const std::string& code, const std::string& message) {
    runtime::logger().error("rag supervisor gave up", {kv("code", code), kv("message", message)});
    reporter->Report(code, message, "", "");
  });
  if (upd) {
    update::WireAutoApply(*upd, {[weak] {
                                   auto s = weak.lock();
                                   return s && s->ImportActive();
                                 },
                                 [supervisor] { supervisor->hold(); }, [supervisor] { return supervisor->resume(); },
                                 [url = cfg->rag.service_url](const runtime::Context& ctx) {
                                   return ragservice::ragHealthProbe(ctx, url);
                                 },
                                 [reporter](const std::string& code, const std::string& chain, const std::string& ragVersion) {
                                   reporter->Report(code, chain, "", ragVersion);
                                 },
                                 nullptr});
  }
  // Started off the main path; a smoke run waits for it.
  std::jthread supervisorStart([supervisor] { supervisor->start(); });
  if (!addonDir.empty() && !line.smoke && !hosted) registerWpsAddin(addonDir, *cfg);
  gate->Promote(srv->Routes());
  log.info("quillary listening", {kv("addr", fmt::format("http://{}:{}", host, (*listener)->port())),
                                  kv("model", cfg->llm.model), kv("version", version), kv("console", console)});
  if (line.smoke) {
    int code = runSmokeChecks((*listener)->port(), cfg->rag.service_url, [&] { supervisorStart.join(); },
                              [supervisor] { return supervisor->managed(); });
    (void)mcp_manager->Close();
    supervisor->shutdown();
    return code;
  }
  // Account start-up off the main path: probe the service, then restore the stored session. A
  // quit lets go of a service that does not answer.
  runtime::Context life;
  std::jthread accountStart([cloud, srv, life] {
    if (!cloud) return;
    if (auto r = cloud->Health(life); !r) {
      if (life.done()) return;
      runtime::logger().warn("account service unreachable", {kv("url", runtime::display_url(cloud->baseURL())), kv("err", r.error())});
    }
    srv->RestoreSession(life.with_timeout(std::chrono::seconds(20)));
  });
  std::jthread openUI;
  if (surfaces) {
    if (!line.autostart && !launcher) openUI = openUIWhenListening(*cfg);
    TrayOptions tray;
    tray.exePath = platform::executablePath().string();
    tray.stateRoot = stateFolder.string();
    tray.uiURL = uiURL(*cfg);
    tray.version = version;
    bindUpdater(tray, upd);
    bindDesktopActions(tray);
    runTray(std::move(tray), *quit, desktop);
  }
  int code = quit->wait();
  life.cancel();
  // Running turns are cancelled; each saves what it has before the program goes.
  if (!srv->StopTurns(std::chrono::seconds(3))) log.warn("quit: chat turns still running, their sessions may be unsaved");
  if (auto closed = mcp_manager->Close(); !closed) log.warn("mcp close", {kv("err", closed.error())});
  supervisor->shutdown();
  (*listener)->Stop();
  return code;
}

}  // namespace quillary::cmd

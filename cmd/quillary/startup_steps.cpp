/*
 * Runs the start-up steps that come before the server: it secures the state folders, wires the log
 * sinks, loads the settings with a seed fallback, and builds the provider and retrieval
 * dependencies. setupLogging installs the process logger that the later steps write through.
 * loadStartSettings decides state-folder mode, seeds and loads the settings, and on a load failure
 * sets the bad file aside and loads the seed. buildDeps serves both the start and each settings
 * reload.
 */
#include "cmd/quillary/startup_steps.h"

#include "cmd/quillary/settings_recovery.h"
#include "logfile/statelog.h"
#include "logring/ring.h"
#include "platform/console.h"
#include "platform/supervised_child.h"
#include "provider/openai/router.h"
#include "rag/client.h"
#include "rag/http_client.h"
#include "runtime/file.h"
#include "runtime/log.h"
#include "server/server.h"
#include "statepath/statepath.h"

namespace quillary::cmd {
namespace fs = std::filesystem;
using runtime::kv;

// An empty root means no state folder, so nothing is made. Folders are made parent before child,
// and the first failure returns at once, leaving the later ones unmade.
runtime::Result<void> secureStateFolders(const fs::path& state_root) {
  if (state_root.empty()) return {};
  for (const auto& folder :
       {state_root, state_root / "config", state_root / "logs", state_root / "data", state_root / "data" / "rag"}) {
    if (auto made = runtime::make_private_dir(folder); !made) return made;
  }
  return {};
}

// Sinks feed one tee: stderr on a console; the rotating app.log when it opens, else stderr as a
// fallback when there is no console, so one of them always takes the lines. A 1000-entry ring
// filtered by logring::IsHeartbeat is always added.
ProcessLogs setupLogging(bool console, const fs::path& state_root) {
  ProcessLogs out;
  std::vector<std::shared_ptr<runtime::LogSink>> sinks;
  if (console) sinks.push_back(std::make_shared<runtime::StderrSink>());
  if (auto opened = logfile::openStateLog(state_root, "app.log")) {
    out.appLog = *opened;
    sinks.push_back(std::make_shared<logfile::RotatingSink>(out.appLog));
  } else if (!console) {
    sinks.push_back(std::make_shared<runtime::StderrSink>());
  }
  out.ring = logring::NewFiltered(1000, logring::IsHeartbeat);
  sinks.push_back(std::make_shared<logring::RingSink>(out.ring));
  runtime::set_logger(runtime::Logger(std::make_shared<runtime::TeeSink>(sinks)));
  return out;
}

std::optional<StartSettings> loadStartSettings(const CommandLine& line, const fs::path& state_root, bool console,
                                               const FatalDialog& fatal) {
  const auto& log = runtime::logger();
  // State-folder mode unless a settings file was named or sits in the working folder.
  CommandLine defaults;
  std::error_code ec;
  StartSettings out;
  // State-folder mode needs the default config name, no such file in the working folder, and a
  // non-empty state root. For example, a start with no config option and no settings file nearby
  // uses <root>/config/settings.toml.
  out.state_mode = line.config == defaults.config && !fs::exists(line.config, ec) && !state_root.empty();
  std::string settings_path = line.config;
  std::string seed_path;
  if (out.state_mode) {
    settings_path = statepath::StatePath("config/settings.toml").string();
    // The seed is looked up beside the program. Without an executable path seed_path stays empty,
    // so a failed load cannot be recovered.
    if (fs::path exe = platform::executablePath(); !exe.empty()) {
      seed_path = (exe.parent_path() / "config" / "settings.seed.toml").string();
      auto copied = statepath::SeedFile(settings_path, seed_path);
      if (!copied) {
        log.warn("配置种子自播失败", {kv("err", copied.error())});
      } else if (*copied) {
        log.info("首启:配置种子已落状态根", {kv("path", settings_path)});
      }
    }
  }
  auto loaded = config::Load(settings_path);
  if (!loaded) {
    log.error("load config", {kv("path", settings_path), kv("err", loaded.error())});
    // Recovery runs only when there is a seed path, so a settings file named on the command line
    // is never renamed. On success the user's notice goes into setAside.
    if (!seed_path.empty()) {
      if (auto recovered =
              recoverWithSeed(settings_path, seed_path, std::chrono::system_clock::now(), loaded.error())) {
        loaded = std::move(recovered->cfg);
        out.setAside = std::move(recovered->notice);
      }
    }
  }
  // The dialog appears only when there is no console and a callback was given; either way the
  // caller gets no settings.
  if (!loaded) {
    if (!console && fatal) {
      fatal("Solvantis 启动失败", "配置加载失败:" + loaded.error().message() + "\n\n详见 ~/.quillary/logs/app.log");
    }
    return std::nullopt;
  }
  out.cfg = std::make_shared<config::Config>(std::move(*loaded));
  return out;
}

// Each channel becomes a spec with its model ids in order. With no channels the router stays unset
// and the call still succeeds; a router error is wrapped with "init provider". The retrieval
// client is always made on the shared HTTP client.
runtime::Result<std::shared_ptr<server::Deps>> buildDeps(const config::Config& cfg,
                                                         const std::vector<config::ChannelConfig>& channels,
                                                         const std::shared_ptr<rag::HttpClient>& rag_http) {
  std::vector<provider::openai::ChannelSpec> specs;
  for (const auto& ch : channels) {
    provider::openai::ChannelSpec spec{ch.name, ch.base_url, ch.api_key, {}};
    for (const auto& m : ch.models) spec.models.push_back(m.id);
    specs.push_back(std::move(spec));
  }
  auto out = std::make_shared<server::Deps>();
  if (!specs.empty()) {
    auto router = provider::openai::NewRouter(specs, cfg.llm.model);
    if (!router) return std::unexpected(router.error().wrap("init provider"));
    out->P = *router;
  }
  out->RT = std::make_shared<rag::Client>(cfg.rag.service_url, rag_http);
  return out;
}

}  // namespace quillary::cmd

/*
 * Turns the two hooks into background rewrites of the retrieval service's settings file. Each hook
 * wraps its work in a task that holds a shared pointer to the hooks and hands it either to the
 * configured runner or to a thread kept in a list. The task takes the file lock, rewrites the
 * state file, mirrors the change into the development copy when one exists, and restarts the
 * service. wait() and the destructor join the listed threads.
 */
#include "cmd/quillary/rag_settings_hooks.h"

#include <system_error>

#include "ragservice/rag_settings_file.h"
#include "server/server.h"
#include "statepath/statepath.h"

namespace quillary::cmd {
namespace fs = std::filesystem;
using runtime::kv;

// Both steps run even if the first fails. The key is written first, then the file's rerank switch
// is read back into cfg, so a file saying off turns an on in cfg off.
void syncRAGSettingsAtStart(const fs::path& file, config::Config& cfg, const runtime::Logger& log) {
  if (auto done = ragservice::WriteServiceSettings(file, cfg); !done)
    log.warn("RAG 服务配置同步失败", {kv("err", done.error())});
  if (auto done = ragservice::AdoptRerankDeployed(file, cfg); !done)
    log.warn("RAG rerank 部署真相反向采纳失败", {kv("err", done.error())});
}

RAGSettingsHooks::RAGSettingsHooks(RAGSettingsHooksOptions options) : options_(std::move(options)) {}

RAGSettingsHooks::~RAGSettingsHooks() { wait(); }

const runtime::Logger& RAGSettingsHooks::log() const { return options_.log ? *options_.log : runtime::logger(); }

void RAGSettingsHooks::onCredsChange(std::shared_ptr<const relay::RelayCreds> creds) {
  // shared_from_this throws unless a shared_ptr owns the hooks. The captured creds keep the raw
  // pointer passed to rewriteForCreds valid for the whole task.
  start([self = shared_from_this(), creds = std::move(creds)] { self->rewriteForCreds(creds.get()); });
}

void RAGSettingsHooks::onRerankFlip() {
  start([self = shared_from_this()] { self->rewriteRerank(); });
}

// A task handed to a spawn runner is not recorded, so wait() neither sees nor joins it.
void RAGSettingsHooks::start(std::function<void()> work) {
  if (options_.spawn) {
    options_.spawn(std::move(work));
    return;
  }
  std::lock_guard lock(tasksMu_);
  // Finished threads are joined here so a long session does not pile them up.
  tasks_.remove_if([](const Task& t) { return t.done->load(); });
  // done is set only after work returns, so remove_if joins only threads whose work is already
  // over.
  auto done = std::make_shared<std::atomic<bool>>(false);
  tasks_.push_back({std::jthread([work = std::move(work), done] {
                      work();
                      done->store(true);
                    }),
                    done});
}

void RAGSettingsHooks::wait() {
  // Swapping the list out under the lock lets new tasks start meanwhile; those go into the fresh
  // list and are not waited for. Destroying running at the end joins every thread still joinable.
  std::list<Task> running;
  {
    std::lock_guard lock(tasksMu_);
    running.swap(tasks_);
  }
  for (auto& t : running) {
    // A task may hold the last reference: its thread ends right after, and cannot join itself.
    if (t.thread.get_id() == std::this_thread::get_id()) t.thread.detach();
  }
}

void RAGSettingsHooks::rewriteForCreds(const relay::RelayCreds* creds) {
  std::lock_guard lock(fileMu_);
  if (auto done = ragservice::WriteRelaySettings(options_.stateFile, creds); !done) {
    // The service keeps running on the file it has; restarting it would change nothing.
    log().warn("RAG 中转凭据写入失败", {kv("err", done.error())});
    return;
  }
  // After a logout the local embedding key goes back in place of the removed relay one.
  std::optional<config::Config> settings;
  // Only a logout reads the live settings; a login writes the relay values alone.
  if (!creds) {
    settings = options_.settings();
    if (auto done = ragservice::WriteServiceSettings(options_.stateFile, *settings); !done)
      log().warn("RAG 本地密钥回填失败", {kv("err", done.error())});
  }
  std::error_code ec;
  // An error from exists counts as absent, so a dev copy that cannot be checked is skipped without
  // a warning.
  if (!options_.devFile.empty() && fs::exists(options_.devFile, ec)) {
    if (auto done = ragservice::WriteRelaySettings(options_.devFile, creds); !done) {
      log().warn("RAG 中转凭据 dev 双写失败", {kv("err", done.error())});
    } else if (settings) {
      if (auto filled = ragservice::WriteServiceSettings(options_.devFile, *settings); !filled)
        log().warn("RAG 本地密钥 dev 回填失败", {kv("err", filled.error())});
    }
  }
  // Reached even when a dev-copy step failed, so the service still rereads the state file.
  options_.restart();
}

void RAGSettingsHooks::rewriteRerank() {
  std::lock_guard lock(fileMu_);
  config::Config settings = options_.settings();
  std::shared_ptr<const relay::RelayCreds> creds = options_.relayCreds ? options_.relayCreds() : nullptr;
  if (auto done = ragservice::WriteRerankSettings(options_.stateFile, settings, creds.get()); !done) {
    log().warn("RAG rerank 配置同步失败", {kv("err", done.error())});
    return;
  }
  std::error_code ec;
  if (!options_.devFile.empty() && fs::exists(options_.devFile, ec)) {
    if (auto done = ragservice::WriteRerankSettings(options_.devFile, settings, creds.get()); !done)
      log().warn("RAG rerank 配置 dev 双写失败", {kv("err", done.error())});
  }
  options_.restart();
}

// The dev path, spawn and log keep their defaults, so tasks run on the hooks' own threads and log
// to the process logger. Once the server is gone, settings yields a default Config and relayCreds
// yields null.
RAGSettingsHooksOptions serverRAGSettingsHooks(std::weak_ptr<server::Server> server, std::function<void()> restart) {
  RAGSettingsHooksOptions o;
  o.stateFile = statepath::StatePath("config/settings.json");
  o.settings = [server] {
    auto s = server.lock();
    return s ? s->snapshotConfig().first : config::Config{};
  };
  o.relayCreds = [server]() -> std::shared_ptr<const relay::RelayCreds> {
    auto s = server.lock();
    return s ? s->RelayCredentials() : nullptr;
  };
  o.restart = std::move(restart);
  return o;
}

}  // namespace quillary::cmd

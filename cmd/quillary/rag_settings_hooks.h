#pragma once
// Keeps the retrieval service's settings.json in step with the account's relay credentials and
// the rerank switch. The server calls the hooks from request tasks and must not wait for a file
// rewrite or a service restart, so each hook starts a task of its own; the tasks take one
// settings-file lock for their whole rewrite and restart, so two of them never interleave.

#include <atomic>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "config/config.h"
#include "relay/relay.h"
#include "runtime/log.h"

namespace quillary::server {
class Server;
}

namespace quillary::cmd {

// Start-up's sync: the local embedding key into the file, then the file's rerank switch into
// `cfg`. Failures are logged; start-up goes on.
void syncRAGSettingsAtStart(const std::filesystem::path& file, config::Config& cfg, const runtime::Logger& log);

struct RAGSettingsHooksOptions {
  std::filesystem::path stateFile;  // config/settings.json in the state folder
  // A development copy beside the working folder, rewritten too while it exists; empty: none.
  std::filesystem::path devFile = "config/settings.json";
  std::function<config::Config()> settings;  // a copy of the live settings
  std::function<std::shared_ptr<const relay::RelayCreds>()> relayCreds;
  std::function<void()> restart;  // restarts the retrieval service so it reads the file again
  // Runs a task; absent: a thread of its own, joined by wait().
  std::function<void(std::function<void()>)> spawn;
  std::optional<runtime::Logger> log;  // absent: the process logger
};

// Create with std::make_shared: each task keeps the hooks alive until it has finished.
class RAGSettingsHooks : public std::enable_shared_from_this<RAGSettingsHooks> {
 public:
  explicit RAGSettingsHooks(RAGSettingsHooksOptions options);
  ~RAGSettingsHooks();
  RAGSettingsHooks(const RAGSettingsHooks&) = delete;
  RAGSettingsHooks& operator=(const RAGSettingsHooks&) = delete;

  // The relay credentials were applied (creds) or cleared (null).
  void onCredsChange(std::shared_ptr<const relay::RelayCreds> creds);
  // A saved change turned the reranker on or off.
  void onRerankFlip();

  // Returns once every task started so far has finished (tasks on the default runner only).
  void wait();

 private:
  struct Task {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  void start(std::function<void()> work);
  void rewriteForCreds(const relay::RelayCreds* creds);
  void rewriteRerank();
  const runtime::Logger& log() const;

  RAGSettingsHooksOptions options_;
  std::mutex fileMu_;  // held across each rewrite of settings.json and the restart after it
  std::mutex tasksMu_;
  std::list<Task> tasks_;
};

// Options bound to the running server (read through `server`, which the hooks must not keep
// alive) and to `restart` of the supervisor.
RAGSettingsHooksOptions serverRAGSettingsHooks(std::weak_ptr<server::Server> server, std::function<void()> restart);

}  // namespace quillary::cmd

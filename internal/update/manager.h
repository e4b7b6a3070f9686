#pragma once
// The updater of four lines: the program (installed on request, with a restart), the retrieval
// service, the web files and the prompt tuning (installed automatically once staged).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "runtime/clock.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "update/manifest.h"
#include "update/package.h"

namespace quillary::update {

// Names of this platform's files inside the packages and the program folder.
inline constexpr std::string_view kAppExe = "quillary";
inline constexpr std::string_view kRagExe = "rag-service";
inline constexpr std::string_view kWebMarker = "index.html";
inline constexpr std::string_view kTuningFile = "system_prompt.md";

inline constexpr std::string_view kBusyText = "update: 下载/应用正在进行";

struct LineStatus {
  bool available = false;
  std::string version;
  std::string notes;
  std::optional<Intro> intro;
  std::string state;  // "idle", "checking", "" (manifest read), "downloading", "ready", "error"
  std::string err;
  int progress = 0;   // percent; -1 while the total is unknown; 100 while unpacking
  std::string stage;  // "download" or "unpack" while downloading
};

struct UpdateStatus {
  std::string current;
  LineStatus app;
  LineStatus rag;
  bool can_apply = false;
  std::int64_t last_check_at = 0;  // Unix nanoseconds; 0 before the first check
};

// Callbacks of the automatic installations; every member may be absent.
struct AutoApplyHooks {
  std::function<bool()> CanApply;                  // absent: always
  std::function<void()> Hold;                      // required by ApplyRagAuto
  std::function<runtime::Result<void>()> Resume;   // required by ApplyRagAuto
  std::function<bool()> Healthy;                   // required by ApplyRagAuto
  std::function<void(const runtime::Error&)> OnError;
  std::function<void(std::chrono::nanoseconds)> Sleep;  // absent: wait unless the context ends
};

class Manager {
 public:
  Manager();
  ~Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Set by the shell before use.
  std::string AppManifestURL, RagManifestURL, WebManifestURL, TuningManifestURL;
  std::string TuningPromptPath;  // empty: <state>/config/system_prompt.md
  std::string Current;
  std::filesystem::path AppDir;
  std::filesystem::path StateDir;
  std::function<void()> OnBeforeRestart;
  std::function<void(const std::string& version)> onRagReady;
  std::function<void(const std::string& version, const std::string& minApp)> onWebReady;
  std::function<void(const std::string& version)> onTuningReady;

  std::chrono::milliseconds manifestTimeout{3000};
  std::chrono::seconds requestTimeout{600};
  PackageLimits limits;
  runtime::Clock* clock = nullptr;  // null: the real clock
  // How the restart starts the new program and ends this one (the platform's by default).
  std::function<runtime::Result<void>(const std::filesystem::path& program, const std::filesystem::path& cwd)> startProcess;
  std::function<void(int code)> exitProcess;

  // Fetches every configured manifest and starts the downloads of newer lines.
  void CheckNow(const runtime::Context& ctx);
  UpdateStatus Status() const;
  // True while a download or an installation holds the operation lock.
  bool Busy();

  // Installs the staged program and restarts; returns only on failure.
  runtime::Result<void> ApplyAndRestart();
  runtime::Result<void> ApplyRagAuto(const runtime::Context& ctx, const std::string& version, AutoApplyHooks hooks);
  runtime::Result<void> ApplyWebAuto(const runtime::Context& ctx, const std::string& version,
                                     const std::string& minApp, AutoApplyHooks hooks);
  runtime::Result<void> ApplyTuningAuto(const runtime::Context& ctx, const std::string& version, AutoApplyHooks hooks);

  // The one-slot operation lock, only ever tried.
  bool tryLock();
  void unlock();

  // Runs `fn` on a task the manager owns and joins when it goes; `life()` ends then.
  void Go(std::function<void()> fn);
  const runtime::Context& life() const { return life_; }
  // Waits for the tasks started so far (tests).
  void Wait();

  // Version last installed automatically for a line; empty when unknown.
  std::string appliedVer(std::string_view line) const;
  void markApplied(std::string_view line, std::string_view version) const;

  std::filesystem::path stagingDir(std::string_view line) const;
  std::filesystem::path tuningTarget() const;

 private:
  LineStatus* lineRef(std::string_view line);
  void setStatus(std::string_view line, LineStatus status);
  LineStatus statusOf(std::string_view line) const;
  void download(std::string line, Manifest manifest);
  std::string baselineFor(std::string_view line) const;

  struct Prepared {
    std::filesystem::path staged;
  };
  // The staging folder with the lock held, none when there is nothing to do, or an error.
  runtime::Result<std::optional<Prepared>> prepareAutoApply(const runtime::Context& ctx, std::string_view line,
                                                            const std::string& version, const std::string& minApp,
                                                            std::string_view marker, const AutoApplyHooks& hooks);
  std::unexpected<runtime::Error> fail(const AutoApplyHooks& hooks, runtime::Error err, bool release);

  runtime::Context life_;
  std::atomic<bool> opHeld_{false};
  mutable std::mutex statMu_;
  LineStatus app_, rag_, web_, tuning_;
  std::atomic<std::int64_t> lastCheckAt_{0};

  struct Task {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  std::mutex tasksMu_;
  std::vector<Task> tasks_;
};

// True when PAPER_UPDATE_FORCE is "1", or the program folder holds the bundled retrieval
// service or the seed settings (an installed copy rather than a developer build).
bool Enabled(const std::filesystem::path& exeDir);

// Start-up clean-up: removes the .old leftovers, performs a scheduled retrieval-service swap
// and clears the staging folders when no swap is pending.
void Recover(const std::filesystem::path& appDir, const std::filesystem::path& stateDir);

// Folder swap keeping the old one as `old`; falls back to copying when renaming fails.
runtime::Result<void> swapDir(const std::filesystem::path& live, const std::filesystem::path& old,
                              const std::filesystem::path& staged);
runtime::Result<void> copyFile(const std::filesystem::path& src, const std::filesystem::path& dst,
                               std::filesystem::perms mode);
runtime::Result<void> copyFileAtomic(const std::filesystem::path& src, const std::filesystem::path& dst);
runtime::Result<void> validateTuningPrompt(const std::filesystem::path& path);

}  // namespace quillary::update

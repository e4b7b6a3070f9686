/*
 * Keeps update state for four lines, app, rag, web and tuning. Each line has a `LineStatus`
 * guarded by `statMu_`. One operation flag (`tryLock`/`unlock`) admits one download at a time.
 * Background tasks run on jthreads in `tasks_`, and `life_` is cancelled on destruction.
 * `CheckNow` fetches each configured manifest in turn, compares it with the line's baseline and
 * records the result. For a newer version it starts a task that downloads into staging and then
 * calls that line's ready callback. `Wait` joins tasks until none remain.
 */
#include "update/manager.h"

#include <fmt/format.h>

#include "platform/restart.h"
#include "runtime/file.h"
#include "runtime/log.h"
#include "update/version.h"

namespace quillary::update {
namespace fs = std::filesystem;

namespace {

// The order in which `CheckNow` visits the lines.
constexpr const char* kLines[] = {"app", "rag", "web", "tuning"};

// Any name other than app, rag or web falls through to the tuning file.
std::string_view markerOf(std::string_view line) {
  if (line == "app") return kAppExe;
  if (line == "rag") return kRagExe;
  if (line == "web") return kWebMarker;
  return kTuningFile;
}

// Leaves `state` at its default, so each caller sets it; a task that returns early leaves it
// empty.
LineStatus fromManifest(const Manifest& m, bool available) {
  LineStatus s;
  s.available = available;
  s.version = m.version;
  s.notes = m.notes;
  s.intro = m.intro;
  return s;
}

}  // namespace

Manager::Manager() : life_(runtime::Context::background().with_cancel()) {
  app_.state = rag_.state = web_.state = tuning_.state = "idle";
  // Defaults that tests can replace to avoid starting or ending real processes.
  startProcess = [](const fs::path& program, const fs::path& cwd) { return platform::startDetached(program, cwd); };
  exitProcess = [](int code) { platform::exitNow(code); };
}

Manager::~Manager() {
  // Cancel first, so downloads on `life_` contexts end and `Wait` does not hang on them.
  life_.cancel();
  Wait();
}

void Manager::Go(std::function<void()> fn) {
  std::lock_guard lock(tasksMu_);
  // Finished tasks are joined and dropped on each `Go`, so the list does not grow. Unfinished ones
  // are left for `Wait`.
  std::erase_if(tasks_, [](Task& t) {
    if (!t.done->load()) return false;
    t.thread.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  tasks_.push_back(Task{done, std::jthread([fn = std::move(fn), done] {
                          fn();
                          done->store(true);
                        })});
}

void Manager::Wait() {
  // Tasks may start further tasks; keep joining until none are left.
  while (true) {
    std::vector<Task> running;
    {
      std::lock_guard lock(tasksMu_);
      // Swapped out under the lock and joined outside it, so tasks calling `Go` while being joined
      // do not block on `tasksMu_`.
      running.swap(tasks_);
    }
    if (running.empty()) return;
    for (auto& t : running) {
      if (t.thread.joinable()) t.thread.join();
    }
  }
}

bool Manager::tryLock() {
  bool expected = false;
  // Succeeds only when the flag was clear. It is not reentrant: a second `tryLock` from the same
  // holder fails.
  return opHeld_.compare_exchange_strong(expected, true);
}

void Manager::unlock() { opHeld_.store(false); }

// Probes by taking and releasing the flag, so it briefly holds it.
bool Manager::Busy() {
  if (!tryLock()) return true;
  unlock();
  return false;
}

LineStatus* Manager::lineRef(std::string_view line) {
  if (line == "app") return &app_;
  if (line == "rag") return &rag_;
  if (line == "web") return &web_;
  return &tuning_;
}

void Manager::setStatus(std::string_view line, LineStatus status) {
  std::lock_guard lock(statMu_);
  *lineRef(line) = std::move(status);
}

LineStatus Manager::statusOf(std::string_view line) const {
  std::lock_guard lock(statMu_);
  // `lineRef` is non-const; the cast is only used to read under the lock.
  return *const_cast<Manager*>(this)->lineRef(line);
}

UpdateStatus Manager::Status() const {
  UpdateStatus s;
  s.current = Current;
  s.app = statusOf("app");
  s.rag = statusOf("rag");
  // Only app and rag are copied, and only a ready app makes an update applicable.
  s.can_apply = s.app.state == "ready";
  s.last_check_at = lastCheckAt_.load();
  return s;
}

// For line "rag" this gives StateDir/update/staging/app-line-rag.
fs::path Manager::stagingDir(std::string_view line) const {
  return StateDir / "update" / "staging" / fmt::format("app-line-{}", line);
}

fs::path Manager::tuningTarget() const {
  return TuningPromptPath.empty() ? StateDir / "config" / std::string(kTuningFile) : fs::path(TuningPromptPath);
}

std::string Manager::appliedVer(std::string_view line) const {
  // Reads at most 4096 bytes. A missing file yields an empty string, which `baselineFor` replaces
  // with `Current`.
  auto text = runtime::read_file(StateDir / "update" / fmt::format("applied-{}", line), 4096);
  return text ? *text : std::string();
}

// A failed write is ignored. The next check then compares with the older baseline.
void Manager::markApplied(std::string_view line, std::string_view version) const {
  std::error_code ec;
  fs::create_directories(StateDir / "update", ec);
  (void)runtime::write_file_atomic(StateDir / "update" / fmt::format("applied-{}", line), version);
}

// The program line compares with the running program. The other lines compare with what was
// last installed into them, so a package installed once is not fetched again at every check;
// before the first installation they ship with the program and compare with its version.
std::string Manager::baselineFor(std::string_view line) const {
  if (line == "app") return Current;
  std::string applied = appliedVer(line);
  // A missing or unparsable record falls back to the running program's version.
  return ParseVersion(applied) ? applied : Current;
}

void Manager::CheckNow(const runtime::Context& ctx) {
  // Uses the injected clock when set, so tests can fix `last_check_at`.
  runtime::Clock& c = clock ? *clock : runtime::real_clock();
  lastCheckAt_.store(std::chrono::duration_cast<std::chrono::nanoseconds>(c.now().time_since_epoch()).count());
  for (const char* line : kLines) {
    const std::string& url = line == std::string_view("app")   ? AppManifestURL
                             : line == std::string_view("rag") ? RagManifestURL
                             : line == std::string_view("web") ? WebManifestURL
                                                               : TuningManifestURL;
    // Lines with no URL are skipped and keep their previous status.
    if (url.empty()) continue;
    LineStatus checking;
    checking.state = "checking";
    setStatus(line, checking);
    // Manifests are fetched one after another, so a slow line delays the lines after it.
    auto m = fetchManifest(ctx, url, manifestTimeout);
    if (!m) {
      LineStatus failed;
      failed.state = "error";
      failed.err = m.error().message();
      setStatus(line, failed);
      continue;
    }
    bool newer = m->NewerThan(baselineFor(line));
    setStatus(line, fromManifest(*m, newer));
    if (!newer) continue;
    // The task captures `this`; the destructor's `Wait` keeps the manager alive until it ends. The
    // line name is copied into a string for the task.
    Go([this, line = std::string(line), manifest = std::move(*m)] {
      download(line, manifest);
      // The callback fires only after staging succeeded. An early return on a held lock leaves the
      // state short of "ready".
      if (statusOf(line).state != "ready") return;
      if (line == "rag" && onRagReady) onRagReady(manifest.version);
      if (line == "web" && onWebReady) onWebReady(manifest.version, manifest.min_app);
      if (line == "tuning" && onTuningReady) onTuningReady(manifest.version);
    });
  }
}

void Manager::download(std::string line, Manifest manifest) {
  // With the flag held, nothing is touched, and the line keeps the "available" status set by
  // `CheckNow`.
  if (!tryLock()) return;
  LineStatus s = fromManifest(manifest, true);
  s.state = "downloading";
  // -1 means the progress is unknown until the first report arrives.
  s.progress = -1;
  s.stage = "download";
  setStatus(line, s);
  auto report = [&](std::string_view stage, std::int64_t done, std::int64_t total) {
    LineStatus p = fromManifest(manifest, true);
    p.state = "downloading";
    p.stage = std::string(stage);
    if (stage == "unpack") {
      p.progress = 100;
    } else {
      // 512 of 2048 bytes gives 25; an unknown total gives -1.
      p.progress = total > 0 ? static_cast<int>(done * 100 / total) : -1;
    }
    setStatus(line, p);
  };
  // Bound to `life_`, so destroying the manager cancels a running download, and capped by
  // `requestTimeout`.
  auto ctx = life_.with_timeout(requestTimeout);
  auto r = downloadAndUnzip(ctx, manifest, stagingDir(line), markerOf(line), limits, report);
  LineStatus end = fromManifest(manifest, true);
  if (r) {
    end.state = "ready";
  } else {
    end.state = "error";
    end.err = r.error().message();
    runtime::logger().warn("update: 下载失败", {runtime::kv("line", line), runtime::kv("err", r.error())});
  }
  setStatus(line, end);
  // The flag is released only after the final status, so a waiting check sees "ready" or "error"
  // first.
  unlock();
}

bool Enabled(const fs::path& exeDir) {
  // "1" turns the updater on anywhere, "0" off (tests of the whole program never reach the
  // update servers).
  const char* force = std::getenv("PAPER_UPDATE_FORCE");
  // "1" forces the updater on and "0" forces it off, whatever sits beside the program.
  if (force && std::string_view(force) == "1") return true;
  if (force && std::string_view(force) == "0") return false;
  std::error_code ec;
  // Otherwise on when the rag executable or the settings seed file exists beside the program.
  return fs::exists(exeDir / "rag" / std::string(kRagExe), ec) ||
         fs::exists(exeDir / "config" / "settings.seed.toml", ec);
}

}  // namespace quillary::update

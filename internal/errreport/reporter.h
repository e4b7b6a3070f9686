#pragma once
// Error reports to the maker's service: Report builds an event now and sends it once in the
// background; crashes are saved as pending files and sent at a later start (FlushPending).
// Nothing is sent while the user is signed out.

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

#include "errreport/event.h"
#include "errreport/trail.h"
#include "runtime/clock.h"
#include "runtime/context.h"
#include "runtime/error.h"

namespace quillary::errreport {

inline constexpr std::size_t kTailLines = 500;
inline constexpr std::size_t kTailBytes = 512 * 1024;
inline constexpr std::size_t kCodeLimit = 128;

using SubmitFn = std::function<runtime::Result<void>(const runtime::Context&, const std::string& token, const Event&)>;

class Reporter {
 public:
  Reporter();
  ~Reporter();
  Reporter(const Reporter&) = delete;
  Reporter& operator=(const Reporter&) = delete;

  std::function<std::string()> Token;                  // absent or empty: signed out
  std::shared_ptr<errreport::Trail> Trail;             // may be absent
  std::function<std::vector<std::string>()> LogTail;   // newest last; may be absent
  std::string AppVersion;
  SubmitFn Submit;                                     // absent: the reporter does nothing
  runtime::Clock* clock = nullptr;                     // null: the real clock

  // Builds the event at the call and submits it once in a task of its own (15-second
  // deadline); a failure is logged and the event dropped.
  void Report(std::string_view code, std::string_view chain, std::string_view paperID, std::string_view ragVersion);
  // Sends the pending events of `dir` in name order, deleting sent and unusable files;
  // stops at the first failed submission. Returns how many were sent and deleted. Reports a
  // fatal signal left become pending events first (signal_crash.h), also when nothing can be
  // sent.
  int FlushPending(const runtime::Context& ctx, const std::filesystem::path& dir);

  // Runs `fn` on a task the reporter owns (submissions, the start-up flush).
  void Go(std::function<void()> fn);
  // Waits for the tasks in flight (tests and shut-down).
  void Drain();
  // Ends when the reporter goes.
  const runtime::Context& life() const { return life_; }

  // The log tail as events carry it: at most 500 lines and 512 KiB, credentials redacted.
  std::string tailText() const;
  runtime::Clock& now_source() const { return clock ? *clock : runtime::real_clock(); }

 private:
  std::string token() const;

  runtime::Context life_;
  struct Task {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  std::mutex tasksMu_;
  std::vector<Task> tasks_;
};

// The newest lines that fit 512 KiB (line ends included), in order, joined by "\n".
std::string buildLogTail(const std::vector<std::string>& lines);

// Writes one pending event as `<dir>/<unix nanoseconds>.json` (created exclusively, 0600; the
// number is raised until the name is free). `at_ns` replaces the clock's reading (tests).
runtime::Result<void> SavePending(const std::filesystem::path& dir, const Event& event,
                                  std::optional<std::int64_t> at_ns = std::nullopt);

// A crash event: the code "panic" and the chain of the value, a line end and the stack, with
// credentials redacted.
Event panicEvent(std::string_view value, std::string_view stack);

// Saves a crash event ("panic", the value, a line end and the stack) as a pending file;
// `reporter` may be absent. No token is needed.
runtime::Result<void> CaptureCrash(const std::filesystem::path& dir, const Reporter* reporter, std::string_view value,
                                   std::string_view stack);

}  // namespace quillary::errreport

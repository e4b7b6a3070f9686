#pragma once
// Watches an import-progress event stream on its way to the browser: stage changes become
// breadcrumbs and a failure that will not be retried becomes an error report. The bytes pass
// through unchanged; the scanner only reads them.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/clock.h"

namespace quillary::server {

class ImportFrameScanner {
 public:
  using FailedFn = std::function<void(const std::string& code, const std::string& message)>;
  using CrumbFn = std::function<void(const std::string& action, bool ok, std::chrono::nanoseconds elapsed)>;

  // `clock` null: the real clock.
  ImportFrameScanner(FailedFn on_failed, CrumbFn crumb, runtime::Clock* clock = nullptr);

  void feed(std::string_view bytes);

  // An unfinished line longer than this is dropped: a stream without line feeds must not grow
  // memory without bound.
  static constexpr std::size_t kMaxLineBytes = 1 << 20;

 private:
  void handleLine(std::string_view line);
  void recordCrumb(const std::string& stage, long long retry_attempt);

  FailedFn on_failed_;
  CrumbFn crumb_;
  runtime::Clock* clock_;
  std::string buf_;
  std::string ev_type_;
  std::string last_stage_;
  std::optional<runtime::Clock::TimePoint> last_stage_at_;
};

}  // namespace quillary::server

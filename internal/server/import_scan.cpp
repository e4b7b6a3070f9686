/*
 * Reads an event stream as it passes, line by line. feed buffers bytes until a line feed and hands
 * each whole line to handleLine. handleLine remembers the "event:" type for the next "data:" line
 * and parses that line's JSON. recordCrumb turns stage changes into breadcrumbs timed from the
 * previous change, and a failed stage without retry also reaches on_failed_.
 */
#include "server/import_scan.h"

#include <nlohmann/json.hpp>

#include "runtime/json.h"

namespace quillary::server {
namespace {

// Returns an empty view when the text is all whitespace.
std::string_view trimSpace(std::string_view s) {
  auto first = s.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  auto last = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(first, last - first + 1);
}

// Accepts only 1 to 24 characters of lowercase letters, digits or underscore. Any other stage name
// is reported under the generic "import_stage".
bool plainStageName(std::string_view stage) {
  if (stage.empty() || stage.size() > 24) return false;
  for (char c : stage) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

}  // namespace

ImportFrameScanner::ImportFrameScanner(FailedFn on_failed, CrumbFn crumb, runtime::Clock* clock)
    : on_failed_(std::move(on_failed)), crumb_(std::move(crumb)), clock_(clock ? clock : &runtime::real_clock()) {}

void ImportFrameScanner::feed(std::string_view bytes) {
  buf_.append(bytes);
  std::size_t start = 0;
  for (auto nl = buf_.find('\n', start); nl != std::string::npos; nl = buf_.find('\n', start)) {
    handleLine(std::string_view(buf_).substr(start, nl - start));
    start = nl + 1;
  }
  buf_.erase(0, start);
  // The cap applies only to the unfinished tail left after complete lines are handled. The rest of
  // a dropped line arrives later as a short fragment.
  if (buf_.size() > kMaxLineBytes) buf_.clear();
}

void ImportFrameScanner::handleLine(std::string_view line) {
  if (line.size() >= 6 && line.starts_with("event:")) {
    ev_type_ = std::string(trimSpace(line.substr(6)));
    return;
  }
  if (!line.starts_with("data:")) return;
  // exchange clears the type, so an event line applies to just the next data line.
  std::string type = std::exchange(ev_type_, "");
  // Data under import_complete is skipped entirely, producing neither a crumb nor a failure.
  if (type == "import_complete") return;
  auto parsed = runtime::parse_json(line.substr(5));
  if (!parsed || !parsed->is_object()) return;
  auto text = [&](const char* key) {
    auto it = parsed->find(key);
    return it != parsed->end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  long long retry_attempt = 0;
  // A missing or non-integer retry_attempt counts as 0, so such a failure is reported.
  if (auto it = parsed->find("retry_attempt"); it != parsed->end() && it->is_number_integer()) {
    retry_attempt = it->get<long long>();
  }
  std::string stage = text("stage");
  recordCrumb(stage, retry_attempt);
  if (stage == "failed" && retry_attempt == 0 && on_failed_) {
    std::string code = text("error_code");
    std::string message = text("error");
    // The message is filled from the code before the code defaults, so an empty code and empty
    // error give "import_failed" for both.
    if (message.empty()) message = code.empty() ? "import_failed" : code;
    if (code.empty()) code = "import_failed";
    on_failed_(code, message);
  }
}

void ImportFrameScanner::recordCrumb(const std::string& stage, long long retry_attempt) {
  if (!crumb_) return;
  auto now = clock_->now();
  // The first stage seen sets the baseline, so its elapsed time is zero.
  if (!last_stage_at_) last_stage_at_ = now;
  auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - *last_stage_at_);
  if (stage == "failed") {
    // Failures never move last_stage_ or last_stage_at_, so every final failure is timed from the
    // last real stage change.
    if (retry_attempt != 0) crumb_("import_retry", true, std::chrono::nanoseconds(0));
    else crumb_("import_failed", false, elapsed);
    return;
  }
  // A repeated stage is ignored and keeps the old timestamp, so the next change measures time
  // across the repeats.
  if (stage.empty() || stage == last_stage_) return;
  crumb_(plainStageName(stage) ? "import_" + stage : std::string("import_stage"), true, elapsed);
  last_stage_ = stage;
  last_stage_at_ = now;
}

}  // namespace quillary::server

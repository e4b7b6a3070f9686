/*
 * Reporter builds an event on the calling thread and hands its submission to a background thread,
 * keeping the threads in a list so Drain and the destructor can join them. Report does nothing
 * when Submit is unset or the token is empty; otherwise it fills every field before starting the
 * thread, so later log lines or breadcrumbs never reach that event. Each submission gets a
 * 15-second timeout derived from life_, which the destructor cancels before joining.
 */
#include "errreport/reporter.h"

#include <algorithm>

#include "errreport/redact.h"
#include "runtime/log.h"

namespace quillary::errreport {

Reporter::Reporter() : life_(runtime::Context::background().with_cancel()) {}

Reporter::~Reporter() {
  // Cancelling first makes running submissions give up through their contexts instead of waiting
  // out their timeouts.
  life_.cancel();
  Drain();
}

void Reporter::Drain() {
  std::vector<Task> running;
  {
    std::lock_guard lock(tasksMu_);
    // Threads are joined outside the lock so Go can proceed meanwhile; tasks added during the
    // joins land in the new list and are not joined by this call.
    running.swap(tasks_);
  }
  for (auto& t : running) {
    if (t.thread.joinable()) t.thread.join();
  }
}

void Reporter::Go(std::function<void()> fn) {
  std::lock_guard lock(tasksMu_);
  // Finished tasks are joined here so the list stays short.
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

std::string Reporter::token() const { return Token ? Token() : std::string(); }

std::string buildLogTail(const std::vector<std::string>& lines) {
  std::size_t first = lines.size() > kTailLines ? lines.size() - kTailLines : 0;
  std::size_t bytes = 0;
  std::size_t start = lines.size();
  // Walks from the newest line backwards, counting a newline for every line after the first kept;
  // it stops at the first line that does not fit, so the result is always a contiguous run of the
  // newest lines.
  for (std::size_t i = lines.size(); i > first; --i) {
    std::size_t add = lines[i - 1].size() + (start == lines.size() ? 0 : 1);
    if (bytes + add > kTailBytes) break;
    bytes += add;
    start = i - 1;
  }
  std::string out;
  out.reserve(bytes);
  for (std::size_t i = start; i < lines.size(); ++i) {
    if (i > start) out += '\n';
    out += lines[i];
  }
  return out;
}

std::string Reporter::tailText() const {
  if (!LogTail) return {};
  std::vector<std::string> lines = LogTail();
  // Trimming to kTailLines before redaction keeps the regex work to the lines that can appear in
  // the tail.
  if (lines.size() > kTailLines) lines.erase(lines.begin(), lines.end() - kTailLines);
  for (auto& line : lines) line = Redact(line);
  return buildLogTail(lines);
}

void Reporter::Report(std::string_view code, std::string_view chain, std::string_view paperID,
                      std::string_view ragVersion) {
  if (!Submit) return;
  std::string tok = token();
  if (tok.empty()) return;
  Event e;
  e.error_code = cutCodePoints(code, kCodeLimit);
  e.error_chain = Redact(chain);
  e.paper_id = std::string(paperID);
  e.app_version = AppVersion;
  e.rag_version = std::string(ragVersion);
  e.client_time = utcSeconds(now_source().now());
  e.log_tail = tailText();
  e.breadcrumbs = Snapshot(Trail.get());

  auto ctx = life_.with_timeout(std::chrono::seconds(15));
  Go([submit = Submit, ctx, tok = std::move(tok), e = std::move(e)] {
    if (auto r = submit(ctx, tok, e); !r) {
      runtime::logger().warn("errreport: 上报失败(静默放弃,不重试)",
                             {runtime::kv("code", e.error_code), runtime::kv("err", r.error())});
    }
  });
}

}  // namespace quillary::errreport

/*
 * Builds the shell's reporter from a setup and runs the flush of pending crash events on one of
 * the reporter's own tasks.
 */
#include "errreport/shell.h"

#include "runtime/log.h"

namespace quillary::errreport {

std::shared_ptr<Reporter> NewShellReporter(ReporterSetup setup) {
  auto r = std::make_shared<Reporter>();
  r->AppVersion = setup.version;
  r->Trail = NewTrail(50);
  r->Token = setup.token;
  // The tail function is always asked for kTailLines, 500. Without a tail function, LogTail stays
  // absent.
  if (setup.tail) r->LogTail = [tail = setup.tail] { return tail(kTailLines); };
  r->Submit = setup.submit;
  return r;
}

void StartPendingFlush(const std::shared_ptr<Reporter>& reporter, const std::filesystem::path& dir) {
  Reporter* raw = reporter.get();
  raw->Go([raw, dir] {
    // The 30-second deadline is taken from the reporter's life context, so the flush also ends
    // when the reporter goes.
    int count = raw->FlushPending(raw->life().with_timeout(std::chrono::seconds(30)), dir);
    if (count > 0) runtime::logger().info("崩溃事件补报完成", {runtime::kv("count", count)});
  });
}

}  // namespace quillary::errreport

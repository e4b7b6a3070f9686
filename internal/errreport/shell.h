#pragma once
// The reporter as the shell builds it, and the flush of pending crash events at start-up.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "errreport/reporter.h"

namespace quillary::errreport {

struct ReporterSetup {
  std::string version;
  std::function<std::vector<std::string>(std::size_t)> tail;  // the log ring's Tail
  std::function<std::string()> token;                         // the account session's token
  SubmitFn submit;
};

// A trail of 50 breadcrumbs and a log tail of 500 lines.
std::shared_ptr<Reporter> NewShellReporter(ReporterSetup setup);

// On a task of the reporter with a 30-second deadline; logs "崩溃事件补报完成" {count} when
// something went out.
void StartPendingFlush(const std::shared_ptr<Reporter>& reporter, const std::filesystem::path& dir);

}  // namespace quillary::errreport

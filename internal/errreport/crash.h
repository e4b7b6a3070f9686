#pragma once
// The crash handler: an exception that escapes a task ends the process through
// std::terminate; before that the crash is saved as a pending event for the next start.

#include <atomic>
#include <filesystem>
#include <memory>

#include "errreport/reporter.h"

namespace quillary::errreport {

// Holds the reporter once it exists; the handler reads it at the moment of a crash.
struct ReporterCell {
  std::atomic<std::shared_ptr<Reporter>> reporter;
};

// Installs the terminate handler: CaptureCrash into `dir`, the error record
// "主进程崩溃,事件已落盘待补报" {cause, save_err}, then exit code 2.
void InstallCrashHandler(std::filesystem::path dir, std::shared_ptr<ReporterCell> cell);

// The text of the exception being handled, or a note that there is none.
std::string currentExceptionText();
// The calling thread's stack, one frame per line.
std::string currentStack();

}  // namespace quillary::errreport

#pragma once
// A crash by a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP) leaves a report
// as a terminate does. Inside the handler only what is safe there runs: everything is prepared
// when the handler is installed, and the handler writes a raw report (a header and the stack's
// frames) beside the pending events and one log line, then lets the signal end the process as
// it would have without the handler. The next start turns each raw report into a pending crash
// event, which is sent as the others are.

#include <filesystem>
#include <string>

#include "runtime/error.h"

namespace quillary::errreport {

struct SignalCrashSetup {
  std::filesystem::path dir;  // the pending folder
  std::string appVersion;
  // The log line "主进程崩溃,事件已落盘待补报" is appended to this file (none when empty) and,
  // with `logToStderr`, written to standard error.
  std::filesystem::path logFile;
  bool logToStderr = false;
};

// Installs the handler once for the process; later calls change nothing. A handler that was
// there before (a sanitizer's) still runs after the report is written, and the signal's default
// action ends the process when it returns.
void InstallSignalCrashHandler(const SignalCrashSetup& setup);

// The raw report's file name ends in this; the number before it is the Unix time in nanoseconds.
inline constexpr std::string_view kSignalReportSuffix = ".signal";

// Turns each raw signal report in `dir` into a pending crash event named by the same time, and
// removes it; a report that cannot be read as one is removed. Returns how many became events.
int AdoptSignalReports(const std::filesystem::path& dir);

// "SIGSEGV" for 11 and so on; "signal N" for the others.
std::string signalName(int sig);

}  // namespace quillary::errreport

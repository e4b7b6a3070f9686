/*
 * Installs a process-wide std::terminate handler that, when an exception escapes, collects the
 * exception text and the calling thread's stack, saves them through CaptureCrash as a pending
 * event, logs the outcome and exits with code 2. InstallCrashHandler must run before any crash: it
 * fills a function-local static Handler and points g_handler at it, and onTerminate reads it
 * without locking. The reporter is read from the shared ReporterCell at crash time, so one stored
 * after installation is still used.
 */
#include "errreport/crash.h"

#include <execinfo.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>

#include "runtime/log.h"

namespace quillary::errreport {
namespace {

struct Handler {
  std::filesystem::path dir;
  std::shared_ptr<ReporterCell> cell;
};
// Set once at start-up, read only by the terminate handler.
Handler* g_handler = nullptr;

[[noreturn]] void onTerminate() {
  std::string cause = currentExceptionText();
  std::string stack = currentStack();
  // A missing handler or an empty cell gives a null reporter; CaptureCrash then uses the real
  // clock and leaves app_version and log_tail empty.
  std::shared_ptr<Reporter> reporter = g_handler && g_handler->cell ? g_handler->cell->reporter.load() : nullptr;
  std::string save = "ok";
  if (g_handler) {
    if (auto r = CaptureCrash(g_handler->dir, reporter.get(), cause, stack); !r) save = r.error().message();
  }
  // Logged after the save so the record carries its result; _exit then ends the process without
  // running atexit handlers or static destructors.
  runtime::logger().error("主进程崩溃,事件已落盘待补报", {runtime::kv("cause", cause), runtime::kv("save_err", save)});
  ::_exit(2);
}

}  // namespace

std::string currentExceptionText() {
  std::exception_ptr ex = std::current_exception();
  // std::terminate can run with no exception in flight, for example when called directly, and then
  // current_exception is null.
  if (!ex) return "terminate called without an active exception";
  try {
    // Rethrowing is the only portable way to reach what(); exceptions not derived from
    // std::exception get a fixed text.
    std::rethrow_exception(ex);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

std::string currentStack() {
  void* frames[64];
  // Stacks deeper than 64 frames are cut to the innermost 64.
  int n = ::backtrace(frames, 64);
  // backtrace_symbols returns one malloc'd block for all strings, freed once here; if it fails the
  // pointer is null and every frame prints as "?".
  std::unique_ptr<char*, decltype(&std::free)> names(::backtrace_symbols(frames, n), &std::free);
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i) out += '\n';
    out += names ? names.get()[i] : "?";
  }
  return out;
}

void InstallCrashHandler(std::filesystem::path dir, std::shared_ptr<ReporterCell> cell) {
  // Static storage keeps the handler alive for the whole process; a second call overwrites dir and
  // cell in place.
  static Handler handler;
  handler.dir = std::move(dir);
  handler.cell = std::move(cell);
  g_handler = &handler;
  std::set_terminate(onTerminate);
}

}  // namespace quillary::errreport

#include "errreport/signal_crash.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include "errreport/reporter.h"
#include "runtime/file.h"
#include "runtime/log.h"

namespace quillary::errreport {
namespace fs = std::filesystem;

namespace {

constexpr std::array<int, 6> kFatalSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};
constexpr int kMaxFrames = 64;
// A raw report holds a short header and at most kMaxFrames lines of a few hundred bytes each.
constexpr std::uint64_t kMaxReportBytes = 256 << 10;
// Writing the report must not hold up the process's end for good (a frame's lookup waiting on a
// lock the crashed thread held): past this the alarm's default action ends it.
constexpr unsigned kReportSeconds = 10;
constexpr const char* kCrashMessage = "主进程崩溃,事件已落盘待补报";

// A fixed buffer that text is appended to without allocating.
struct Text {
  char data[4096];
  std::size_t size = 0;

  void add(std::string_view s) {
    std::size_t n = std::min(s.size(), sizeof data - size);
    std::memcpy(data + size, s.data(), n);
    size += n;
  }
  void number(std::uint64_t v, int width = 0) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    for (int pad = width - static_cast<int>(end - digits); pad > 0; --pad) add("0");
    add(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }
  // NUL-terminated, for open(2).
  const char* c_str() {
    if (size == sizeof data) --size;
    data[size] = '\0';
    return data;
  }
};

// RFC 3339 in UTC with whole seconds, from days since the epoch by the civil calendar.
void addUtcTime(Text& out, std::int64_t secs) {
  std::int64_t days = secs / 86400, rest = secs % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2);
  out.number(static_cast<std::uint64_t>(year), 4);
  out.add("-");
  out.number(static_cast<std::uint64_t>(month), 2);
  out.add("-");
  out.number(static_cast<std::uint64_t>(day), 2);
  out.add("T");
  out.number(static_cast<std::uint64_t>(rest / 3600), 2);
  out.add(":");
  out.number(static_cast<std::uint64_t>(rest / 60 % 60), 2);
  out.add(":");
  out.number(static_cast<std::uint64_t>(rest % 60), 2);
  out.add("Z");
}

void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Everything the handler needs, made when it is installed.
struct Prepared {
  std::string dir;     // with a trailing '/'
  std::string header;  // "app_version=…\n"
  std::string logFile;
  bool logToStderr = false;
  // The log line after its time, per signal: the report saved, or not.
  std::array<std::array<std::string, 2>, kFatalSignals.size()> logTail;
  std::array<struct sigaction, kFatalSignals.size()> previous{};
  std::atomic<pid_t> reporter{0};  // the thread writing the report
};
// Made once and never freed: the handler may run while the process ends.
Prepared* g_prepared = nullptr;

int slotOf(int sig) {
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    if (kFatalSignals[i] == sig) return static_cast<int>(i);
  }
  return -1;
}

// Signal handler context: the raw report. False when it could not be created.
bool writeReport(const Prepared& p, int sig, std::int64_t ns) {
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    Text path;
    path.add(p.dir);
    path.number(static_cast<std::uint64_t>(ns + attempt));
    path.add(kSignalReportSuffix);
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  Text head;
  head.add(p.header);
  head.add("signal=");
  head.number(static_cast<std::uint64_t>(sig));
  head.add("\n");
  writeAll(fd, head.data, head.size);
  void* frames[kMaxFrames];
  int n = ::backtrace(frames, kMaxFrames);
  ::backtrace_symbols_fd(frames, n, fd);
  ::close(fd);
  return true;
}

// Signal handler context: the log line, appended to the log file and told on standard error.
void writeLogLine(const Prepared& p, int slot, bool saved, std::int64_t secs) {
  Text line;
  line.add("time=");
  addUtcTime(line, secs);
  line.add(p.logTail[static_cast<std::size_t>(slot)][saved ? 0 : 1]);
  if (!p.logFile.empty()) {
    int fd = ::open(p.logFile.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
      writeAll(fd, line.data, line.size);
      ::close(fd);
    }
  }
  if (p.logToStderr) writeAll(STDERR_FILENO, line.data, line.size);
}

void onFatalSignal(int sig, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  Prepared& p = *g_prepared;
  const int slot = slotOf(sig);
  const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
  pid_t first = 0;
  if (p.reporter.compare_exchange_strong(first, self)) {
    ::alarm(kReportSeconds);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    bool saved = writeReport(p, sig, static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec);
    writeLogLine(p, slot, saved, now.tv_sec);
    ::alarm(0);
  } else if (first != self) {
    // Another thread is writing the report; its signal ends the process once that is done.
    while (true) ::pause();
  }
  // The handler that was there before (a sanitizer's report), then the signal's default action:
  // raised now, it is delivered when this handler returns; a fault that returns faults again.
  const struct sigaction& before = p.previous[static_cast<std::size_t>(slot)];
  if ((before.sa_flags & SA_SIGINFO) && before.sa_sigaction) {
    before.sa_sigaction(sig, info, context);
  } else if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
    before.sa_handler(sig);
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);
  errno = saved_errno;
}

// The handler runs on a stack of its own on the installing thread, so an overflow of that
// thread's stack still leaves a report; other threads have one when a sanitizer gave it to them.
void useSignalStack() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
  static constexpr std::size_t kSize = 64 << 10;
  stack_t own{};
  own.ss_sp = new char[kSize];  // lives as long as the process
  own.ss_size = kSize;
  ::sigaltstack(&own, nullptr);
}

std::optional<std::int64_t> reportTime(const std::string& name) {
  std::string_view digits(name.data(), name.size() - kSignalReportSuffix.size());
  std::int64_t ns = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), ns);
  if (ec != std::errc() || end != digits.data() + digits.size() || ns < 0) return std::nullopt;
  return ns;
}

// "app_version=…" and "signal=N" lines, then the frames.
std::optional<Event> readReport(std::string_view text, std::int64_t ns) {
  auto line = [&text]() -> std::optional<std::string_view> {
    auto end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    auto out = text.substr(0, end);
    text.remove_prefix(end + 1);
    return out;
  };
  auto version = line();
  auto signal = line();
  if (!version || !signal || !version->starts_with("app_version=") || !signal->starts_with("signal=")) return std::nullopt;
  int sig = 0;
  auto number = signal->substr(7);
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), sig);
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  while (text.ends_with('\n')) text.remove_suffix(1);
  Event e = panicEvent("fatal signal " + signalName(sig) + " (" + std::to_string(sig) + ")", text);
  e.app_version = std::string(version->substr(12));
  e.client_time = utcSeconds(std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(ns))));
  return e;
}

}  // namespace

std::string signalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
  }
  return "signal " + std::to_string(sig);
}

void InstallSignalCrashHandler(const SignalCrashSetup& setup) {
  if (g_prepared) return;
  auto* p = new Prepared;
  std::error_code ec;
  fs::create_directories(setup.dir, ec);
  fs::permissions(setup.dir, fs::perms::owner_all, ec);
  p->dir = setup.dir.string();
  if (!p->dir.ends_with('/')) p->dir += '/';
  p->header = "app_version=" + setup.appVersion + "\n";
  p->logFile = setup.logFile.string();
  p->logToStderr = setup.logToStderr;
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    const std::string cause = "fatal signal " + signalName(kFatalSignals[i]) + " (" + std::to_string(kFatalSignals[i]) + ")";
    for (bool saved : {true, false}) {
      // The logger's own line with its time cut off: the handler writes the time before it.
      std::string line = runtime::format_log_line("", runtime::LogLevel::Error, kCrashMessage,
                                                  {runtime::kv("cause", cause),
                                                   runtime::kv("save_err", saved ? "ok" : "errreport: create signal report")});
      p->logTail[i][saved ? 0 : 1] = line.substr(std::string_view("time=").size());
    }
  }
  // The first call loads the unwinder, which the handler must not have to do.
  void* warm[2];
  (void)::backtrace(warm, 2);
  useSignalStack();
  g_prepared = p;
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    struct sigaction act {};
    act.sa_sigaction = onFatalSignal;
    act.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&act.sa_mask);
    ::sigaction(kFatalSignals[i], &act, &p->previous[i]);
  }
}

int AdoptSignalReports(const fs::path& dir) {
  std::error_code ec;
  std::vector<fs::path> reports;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().string().ends_with(kSignalReportSuffix) && it->is_regular_file(ec)) {
      reports.push_back(it->path());
    }
  }
  int adopted = 0;
  for (const auto& path : reports) {
    auto ns = reportTime(path.filename().string());
    auto text = runtime::read_file(path, kMaxReportBytes);
    // One that cannot be read now is left for a later start; one far too large is not ours.
    if (!text && text.error().code() != runtime::kTooLargeCode) continue;
    std::optional<Event> event = ns && text ? readReport(*text, *ns) : std::nullopt;
    if (event && !SavePending(dir, *event, *ns)) continue;
    fs::remove(path, ec);
    if (event) ++adopted;
  }
  return adopted;
}

}  // namespace quillary::errreport

#include "platform/desktop_session.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include <fmt/format.h>

#include "platform/exec_report.h"

extern char** environ;

namespace quillary::platform {
namespace fs = std::filesystem;

bool hasDesktopSession() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    if (const char* value = std::getenv(name); value && *value) return true;
  }
  return false;
}

void neverLaunchASessionBus() {
  if (!hasDesktopSession()) return;
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return;
  // The bus of the user's session, which GLib and libdbus look for before launching one.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    std::error_code ec;
    if (fs::is_socket(fs::path(runtime) / "bus", ec)) return;
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

std::optional<fs::path> findProgram(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (::access(name.c_str(), X_OK) == 0) return fs::path(name);
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::stringstream dirs(path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (dir.empty()) continue;
    fs::path candidate = fs::path(dir) / name;
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

namespace {

// Everything the forked children touch is prepared before fork: after it only
// async-signal-safe calls run.
struct PreparedExec {
  std::string path;
  std::vector<std::string> args;
  std::vector<char*> argv;
};

[[noreturn]] void execGrandchild(PreparedExec& exec, int report_fd, int null_fd) {
  ::setsid();
  ::dup2(null_fd, STDIN_FILENO);
  ::dup2(null_fd, STDOUT_FILENO);
  ::dup2(null_fd, STDERR_FILENO);
  // Nothing of ours may live on in the program: the instance lock and the listening socket
  // would otherwise stay held by a browser.
  if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    for (int fd = 3; fd < 4096; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  ::execve(exec.path.c_str(), exec.argv.data(), environ);
  int err = errno;
  (void)!::write(report_fd, &err, sizeof err);
  ::_exit(127);
}

}  // namespace

runtime::Result<void> startProgram(const std::vector<std::string>& argv) {
  if (argv.empty()) return runtime::fail("start program: no program named");
  auto found = findProgram(argv[0]);
  if (!found) return runtime::fail(fmt::format("start {}: not found", argv[0]));
  PreparedExec exec{found->string(), argv, {}};
  for (auto& a : exec.args) exec.argv.push_back(a.data());
  exec.argv.push_back(nullptr);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return runtime::fail(fmt::format("start {}: {}", argv[0], std::strerror(errno)));
  int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null_fd < 0) {
    int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return runtime::fail(fmt::format("start {}: {}", argv[0], std::strerror(err)));
  }
  // Two forks: the middle child leaves at once and is reaped here, so the program is adopted
  // by the system and never waits on us.
  pid_t middle = ::fork();
  if (middle == 0) {
    pid_t program = ::fork();
    if (program == 0) execGrandchild(exec, report[1], null_fd);
    ::_exit(program < 0 ? 1 : 0);
  }
  ::close(report[1]);
  ::close(null_fd);
  if (middle < 0) {
    int err = errno;
    ::close(report[0]);
    return runtime::fail(fmt::format("start {}: {}", argv[0], std::strerror(err)));
  }
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  int exec_err = takeExecError(report[0]);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return runtime::fail(fmt::format("start {}: fork failed", argv[0]));
  }
  if (exec_err != 0) {
    return runtime::fail(fmt::format("start {}: {}", argv[0], std::strerror(exec_err)));
  }
  return {};
}

}  // namespace quillary::platform

#include "platform/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "platform/desktop_session.h"
#include "platform/exec_report.h"
#include "platform/spawn_thread.h"

namespace quillary::platform {
namespace {

using runtime::Error;

Error os_error(std::string_view what, int err) { return Error(fmt::format("{}: {}", what, std::strerror(err))); }

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Milliseconds left until `until`, clamped for poll().
int millis_until(std::chrono::steady_clock::time_point until) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 1000));
}

}  // namespace

runtime::Result<std::unique_ptr<ChildProcess>> ChildProcess::Start(const ChildSpec& spec) {
  if (spec.program.empty()) return runtime::fail("start process: empty program");
  int in_pipe[2] = {-1, -1};
  int out_pipe[2] = {-1, -1};
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) return runtime::fail(os_error("start process: pipe", errno));
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    int err = errno;
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    return runtime::fail(os_error("start process: pipe", err));
  }
  std::unique_ptr<ChildProcess> child(new ChildProcess());
  child->stdin_fd_ = in_pipe[1];
  child->stdout_fd_ = out_pipe[0];
  int child_in = in_pipe[0];
  int child_out = out_pipe[1];
  auto close_child_ends = [&] {
    close_fd(child_in);
    close_fd(child_out);
  };

  // Everything the child needs is prepared here: after fork only async-signal-safe calls run.
  // A name is looked up on PATH; a path is tried as it stands, so exec reports why it fails.
  std::string path = spec.program;
  if (path.find('/') == std::string::npos) {
    auto found = findProgram(spec.program);
    if (!found) {
      close_child_ends();
      return runtime::fail(os_error(fmt::format("start process {}", spec.program), ENOENT));
    }
    path = found->string();
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(spec.program.c_str()));
  for (const auto& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : spec.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  int report[2] = {-1, -1};
  if (::pipe2(report, O_CLOEXEC) != 0) {
    int err = errno;
    close_child_ends();
    return runtime::fail(os_error("start process: pipe", err));
  }
  pid_t parent = ::getpid();
  pid_t pid = -1;
  int fork_err = 0;
  // The child dies with this process (a crash or kill -9 included), like the retrieval service:
  // forked on the spawn thread, since the death signal follows the forking thread.
  runOnSpawnThread([&] {
    pid = ::fork();
    if (pid < 0) {
      fork_err = errno;
      return;
    }
    if (pid > 0) return;
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    auto fail = [&](int err) {
      (void)!::write(report[1], &err, sizeof err);
      ::_exit(127);
    };
    auto onto = [&](int fd, int target) {
      // dup2 onto itself would keep close-on-exec set.
      if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
      return ::dup2(fd, target) == target;
    };
    if (!onto(child_in, 0) || !onto(child_out, 1)) fail(errno);
    if (!spec.keep_stderr) {
      int null_fd = ::open("/dev/null", O_WRONLY);
      if (null_fd < 0 || !onto(null_fd, 2)) fail(errno);
    }
    if (!spec.cwd.empty() && ::chdir(spec.cwd.c_str()) != 0) fail(errno);
    // Nothing else of this program reaches the server: an inherited socket or pipe would stay
    // open for as long as the server runs.
    ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
    // Signals this program ignores (SIGPIPE) or blocks must not stay so in the child.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    ::execve(path.c_str(), argv.data(), envp.data());
    fail(errno);
  });
  close_child_ends();
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return runtime::fail(os_error(fmt::format("start process {}", spec.program), fork_err));
  }
  // The child's group exists before anyone signals it, whichever side runs first.
  ::setpgid(pid, pid);
  if (int child_err = takeExecError(report[0]); child_err != 0) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return runtime::fail(os_error(fmt::format("start process {}", spec.program), child_err));
  }
  child->pid_ = pid;
  child->pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  child->wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ::fcntl(child->stdout_fd_, F_SETFL, ::fcntl(child->stdout_fd_, F_GETFL) | O_NONBLOCK);
  ::fcntl(child->stdin_fd_, F_SETFL, ::fcntl(child->stdin_fd_, F_GETFL) | O_NONBLOCK);
  return child;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !reaped_) Terminate(std::chrono::milliseconds(500));
  close_fd(stdin_fd_);
  close_fd(stdout_fd_);
  close_fd(pidfd_);
  close_fd(wake_fd_);
}

runtime::Result<void> ChildProcess::WriteStdin(const runtime::Context& ctx, std::string_view bytes) {
  if (stdin_fd_ < 0) return runtime::fail("write to process: input closed");
  // A child that closed its input would raise SIGPIPE here; block it for this thread and swallow
  // one raised by our own write.
  sigset_t pipe_set;
  sigset_t old_set;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old_set);
  sigset_t pending;
  sigpending(&pending);
  bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  auto restore = [&] {
    if (!was_pending) {
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        timespec zero{0, 0};
        sigtimedwait(&pipe_set, nullptr, &zero);
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_set, nullptr);
  };

  size_t off = 0;
  runtime::Result<void> result;
  while (off < bytes.size()) {
    ssize_t n = ::write(stdin_fd_, bytes.data() + off, bytes.size() - off);
    if (n > 0) {
      off += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      result = runtime::fail(os_error("write to process", errno));
      break;
    }
    if (ctx.done()) {
      result = runtime::fail(*ctx.err());
      break;
    }
    pollfd fds[2] = {{stdin_fd_, POLLOUT, 0}, {wake_fd_, POLLIN, 0}};
    auto until = ctx.deadline().value_or(std::chrono::steady_clock::now() + std::chrono::seconds(1));
    ::poll(fds, 2, std::max(millis_until(until), 1));
    if (fds[1].revents & POLLIN) {
      result = runtime::fail("write to process: interrupted");
      break;
    }
  }
  restore();
  return result;
}

void ChildProcess::CloseStdin() { close_fd(stdin_fd_); }

void ChildProcess::Interrupt() {
  if (wake_fd_ >= 0) {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
  }
}

bool ChildProcess::Exited() {
  if (reaped_) return true;
  siginfo_t info{};
  // Look without reaping: while the child is a zombie its id cannot be reused, so its process
  // group can still be signalled safely.
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  if (info.si_pid != pid_) return false;
  reap();
  return true;
}

void ChildProcess::reap() {
  // Whatever the server left running in its group goes with it.
  ::kill(-pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  status_ = status;
}

bool ChildProcess::wait_exit(std::chrono::milliseconds timeout) {
  auto until = std::chrono::steady_clock::now() + timeout;
  while (!Exited()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    if (pidfd_ >= 0) {
      pollfd fd{pidfd_, POLLIN, 0};
      ::poll(&fd, 1, std::max(millis_until(until), 1));
    } else {
      // Kernels without process descriptors: look again shortly.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  return true;
}

int ChildProcess::Terminate(std::chrono::milliseconds grace) {
  CloseStdin();
  if (pid_ <= 0 || reaped_) return status_;
  if (!wait_exit(grace)) {
    ::kill(-pid_, SIGTERM);
    if (!wait_exit(grace)) {
      ::kill(-pid_, SIGKILL);
      ::kill(pid_, SIGKILL);
      wait_exit(std::chrono::hours(1));
    }
  }
  return status_;
}

}  // namespace quillary::platform

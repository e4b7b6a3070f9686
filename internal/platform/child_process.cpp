#include "platform/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include <fmt/format.h>

namespace quillary::platform {
namespace {

using runtime::Error;

Error os_error(std::string_view what, int err) { return Error(fmt::format("{}: {}", what, std::strerror(err))); }

struct FileActions {
  posix_spawn_file_actions_t fa;
  FileActions() { posix_spawn_file_actions_init(&fa); }
  ~FileActions() { posix_spawn_file_actions_destroy(&fa); }
};

struct SpawnAttr {
  posix_spawnattr_t attr;
  SpawnAttr() { posix_spawnattr_init(&attr); }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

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

  FileActions actions;
  posix_spawn_file_actions_adddup2(&actions.fa, child_in, 0);
  posix_spawn_file_actions_adddup2(&actions.fa, child_out, 1);
  posix_spawn_file_actions_addopen(&actions.fa, 2, "/dev/null", O_WRONLY, 0);
  if (!spec.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions.fa, spec.cwd.c_str());

  SpawnAttr attr;
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setflags(&attr.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr.attr, 0);
  posix_spawnattr_setsigmask(&attr.attr, &none);
  // Signals this program ignores (SIGPIPE) must not stay ignored in the child.
  posix_spawnattr_setsigdefault(&attr.attr, &all);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(spec.program.c_str()));
  for (const auto& a : spec.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : spec.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, spec.program.c_str(), &actions.fa, &attr.attr, argv.data(), envp.data());
  close_child_ends();
  if (rc != 0) return runtime::fail(os_error(fmt::format("start process {}", spec.program), rc));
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

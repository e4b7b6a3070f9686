#include "platform/shutdown_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

namespace quillary::platform {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};
constexpr char kQuit = 1;
constexpr char kStop = 0;

// The handler may only write to a pipe; the watcher thread does the rest.
int g_write_end = -1;
volatile std::sig_atomic_t g_seen = 0;

void onSignal(int sig) {
  if (g_seen) {
    // Asked twice: the orderly way is taking too long.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    return;
  }
  g_seen = 1;
  int saved = errno;
  char byte = kQuit;
  (void)!::write(g_write_end, &byte, 1);
  errno = saved;
}

void setHandler(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : kSignals) ::sigaction(sig, &action, nullptr);
}

}  // namespace

struct ShutdownSignals::Watcher {
  int read_end = -1;
  int write_end = -1;
  std::jthread thread;  // ends when it reads kStop
};

ShutdownSignals::ShutdownSignals(std::function<void()> onSignalFn) : watcher_(std::make_unique<Watcher>()) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;  // no pipe: signals keep their default effect
  // The handler never blocks, whatever the watcher does.
  ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
  watcher_->read_end = fds[0];
  watcher_->write_end = fds[1];
  g_write_end = fds[1];
  g_seen = 0;
  watcher_->thread = std::jthread([fd = fds[0], fn = std::move(onSignalFn)] {
    for (;;) {
      char byte = kStop;
      ssize_t n = ::read(fd, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || byte == kStop) return;
      if (fn) fn();
    }
  });
  setHandler(&onSignal);
}

ShutdownSignals::~ShutdownSignals() {
  if (watcher_->write_end < 0) return;
  setHandler(SIG_DFL);
  char byte = kStop;
  // Blocking is fine here: the watcher drains the pipe until it reads this byte.
  ::fcntl(watcher_->write_end, F_SETFL, ::fcntl(watcher_->write_end, F_GETFL) & ~O_NONBLOCK);
  while (::write(watcher_->write_end, &byte, 1) < 0 && errno == EINTR) {
  }
  watcher_->thread.join();
  g_write_end = -1;
  ::close(watcher_->write_end);
  ::close(watcher_->read_end);
}

}  // namespace quillary::platform

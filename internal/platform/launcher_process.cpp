#include "platform/launcher_process.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/child_process.h"
#include "platform/launcher_protocol.h"
#include "platform/supervised_child.h"
#include "runtime/log.h"

namespace quillary::platform {
namespace {

using Clock = std::chrono::steady_clock;
using runtime::kv;

std::string exitText(int status) {
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  return "unknown";
}

// One window process and the messages it sent that were not read yet.
struct Window {
  std::unique_ptr<ChildProcess> child;
  MessageLines lines;
  std::deque<std::string> unread;
  bool ready = false;
};

// Why no message came.
enum class Silence { Gone, Unreadable, Late, Ending };

class ProcessSurface : public LauncherSurface {
 public:
  explicit ProcessSurface(LauncherProcessOptions options)
      : options_(std::move(options)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~ProcessSurface() override {
    if (wake_ >= 0) ::close(wake_);
  }

  bool raiseWindow() override {
    std::lock_guard lock(mu_);
    if (!open_) return false;
    // One that is still coming up is shown in front when it appears.
    if (!window_ || !window_->ready) return true;
    if (!send(*window_, plainMessage("raise"))) {
      // Its input is full: it has stopped reading.
      raiseDue_ = Clock::now();
    } else if (!raiseDue_) {
      raiseDue_ = Clock::now() + options_.answerLimit;
    }
    wake();
    return true;
  }

  // The display's scale is the window process's to tell, so it is started here.
  bool enterPerMonitorDpi() override { return true; }
  void restoreDpi() override {}

  double primaryMonitorScale() override {
    if (!starting_) starting_ = start();
    return *starting_ ? scaleOfDpi(dpi_) : 1.0;
  }

  bool showWindow(const std::string& url, ClientSize client) override {
    bool started = starting_ ? *starting_ : start();
    starting_.reset();
    bool shown = started && serve(url, client);
    std::shared_ptr<Window> last;
    {
      std::lock_guard lock(mu_);
      last = window_;
    }
    if (last) end(*last);
    std::lock_guard lock(mu_);
    open_ = false;
    raiseDue_.reset();
    // An ending program sends nobody to the browser.
    return shown || ending_;
  }

  void closeWindow() override {
    std::lock_guard lock(mu_);
    ending_ = true;
    wake();
  }

 private:
  // Launcher thread: starts a process and waits until it is up on the display.
  bool start() {
    {
      std::lock_guard lock(mu_);
      if (ending_) return false;
      open_ = true;
    }
    ChildSpec spec;
    spec.program = options_.program.string();
    spec.args = options_.args;
    spec.env = mergedEnvironment({});
    spec.keep_stderr = true;
    auto child = ChildProcess::Start(spec);
    if (!child) {
      runtime::logger().warn("启动窗口进程无法启动", {kv("err", child.error())});
      return false;
    }
    auto window = std::make_shared<Window>();
    window->child = std::move(*child);
    {
      std::lock_guard lock(mu_);
      window_ = window;
    }
    const auto due = Clock::now() + options_.startLimit;
    while (true) {
      auto message = next(*window, [&] { return due; });
      if (!message) return false;
      if (auto dpi = parseReady(*message)) {
        std::lock_guard lock(mu_);
        dpi_ = *dpi;
        window->ready = true;
        return true;
      }
      if (!unexpected(*window, *message)) return false;
    }
  }

  // Launcher thread: opens the window and follows it until it goes; true when the user closed it.
  bool serve(const std::string& url, ClientSize client) {
    std::shared_ptr<Window> window;
    {
      std::lock_guard lock(mu_);
      window = window_;
      if (!window || !send(*window, openMessage({client, url}))) return false;
    }
    while (true) {
      auto message = next(*window, [&] {
        std::lock_guard lock(mu_);
        return raiseDue_.value_or(Clock::time_point::max());
      });
      if (!message) return false;
      if (*message == "closed") return true;
      if (*message == "failed") return false;
      if (*message == "raised") {
        std::lock_guard lock(mu_);
        raiseDue_.reset();
        continue;
      }
      if (!unexpected(*window, *message)) return false;
    }
  }

  // A message no step waits for: false (logged, the process ended) unless it is one that may
  // come at any time.
  bool unexpected(Window& window, const std::string& message) {
    if (message == "raised") return true;
    return silence(window, Silence::Unreadable, message).has_value();
  }

  // With mu_ held. False when the process does not take it at once.
  bool send(Window& window, const std::string& message) {
    return window.child->WriteStdin(runtime::Context().with_timeout(std::chrono::nanoseconds(0)), message).has_value();
  }

  // Launcher thread: lets the process go (it leaves when its input closes, or is made to) and
  // gives its exit status. Requests no longer reach it: one made while it leaves is for the next
  // window, not taken as a raise of this one.
  int end(Window& window) {
    {
      std::lock_guard lock(mu_);
      if (window_.get() == &window) {
        window_.reset();
        open_ = false;
        raiseDue_.reset();
      }
    }
    return window.child->Terminate(options_.endGrace);
  }

  void wake() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
  }

  // Launcher thread: the next message of the window process other than its log records, which
  // go to this program's log; none when it went, said something unreadable, the program is
  // ending or `due()` passed. Each of those is logged except the end.
  template <typename Due>
  std::optional<std::string> next(Window& window, Due due) {
    while (true) {
      if (!window.unread.empty()) {
        std::string message = std::move(window.unread.front());
        window.unread.pop_front();
        if (messageKind(message) != "log") return message;
        auto logged = parseLog(message);
        if (!logged) return silence(window, Silence::Unreadable, message);
        runtime::logger().relay(logged->level, logged->line);
        continue;
      }
      bool ending = false;
      {
        std::lock_guard lock(mu_);
        ending = ending_;
      }
      if (ending) return silence(window, Silence::Ending, {});
      const auto until = due();
      const auto now = Clock::now();
      if (now >= until) return silence(window, Silence::Late, {});
      int timeout = -1;
      if (until != Clock::time_point::max()) {
        timeout = static_cast<int>(std::min<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1, 60'000));
      }
      pollfd fds[3] = {{window.child->stdout_fd(), POLLIN, 0}, {wake_, POLLIN, 0}, {window.child->exit_fd(), POLLIN, 0}};
      int n = ::poll(fds, window.child->exit_fd() >= 0 ? 3 : 2, timeout);
      if (n < 0 && errno != EINTR) return silence(window, Silence::Gone, {});
      if (fds[1].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] auto r = ::read(wake_, &count, sizeof count);
      }
      // What it sent before it went is read before its going counts.
      if (fds[0].revents || fds[2].revents) {
        switch (readFrom(window)) {
          case Read::Some: continue;
          case Read::TooLong: return silence(window, Silence::Unreadable, "(too long)");
          case Read::Closed: return silence(window, Silence::Gone, {});
          case Read::Nothing:
            if (fds[2].revents) return silence(window, Silence::Gone, {});
            break;
        }
      }
    }
  }

  enum class Read { Some, Nothing, Closed, TooLong };
  Read readFrom(Window& window) {
    char buf[4096];
    ssize_t n = ::read(window.child->stdout_fd(), buf, sizeof buf);
    if (n < 0) return errno == EAGAIN || errno == EINTR ? Read::Nothing : Read::Closed;
    if (n == 0) return Read::Closed;
    std::vector<std::string> lines;
    if (!window.lines.feed(std::string_view(buf, static_cast<std::size_t>(n)), lines)) return Read::TooLong;
    for (auto& l : lines) window.unread.push_back(std::move(l));
    return Read::Some;
  }

  std::optional<std::string> silence(Window& window, Silence why, const std::string& message) {
    const int status = end(window);
    switch (why) {
      case Silence::Gone: runtime::logger().warn("启动窗口进程意外结束", {kv("status", exitText(status))}); break;
      case Silence::Unreadable:
        runtime::logger().warn("启动窗口进程消息无效,已结束", {kv("message", message.substr(0, 80))});
        break;
      case Silence::Late: runtime::logger().warn("启动窗口进程无响应,已结束"); break;
      case Silence::Ending: break;
    }
    return std::nullopt;
  }

  const LauncherProcessOptions options_;
  const int wake_;
  std::mutex mu_;
  std::shared_ptr<Window> window_;  // the running process, none between windows
  bool open_ = false;               // a window is being made or is open
  bool ending_ = false;             // the program is ending
  std::optional<Clock::time_point> raiseDue_;  // when an unanswered raise must have been answered
  unsigned dpi_ = 0;
  // Launcher thread only: a process started for the window about to open, and whether it came up.
  std::optional<bool> starting_;
};

}  // namespace

std::shared_ptr<LauncherSurface> launcherProcessSurface(LauncherProcessOptions options) {
  return std::make_shared<ProcessSurface>(std::move(options));
}

}  // namespace quillary::platform

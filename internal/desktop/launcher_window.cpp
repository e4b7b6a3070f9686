#include "desktop/launcher_window.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "desktop/gui_thread.h"
#include "desktop/icons.h"
#include "desktop/webview_launcher.h"
#include "platform/launcher_protocol.h"
#include "runtime/log.h"

namespace quillary::desktop {
namespace {

using runtime::kv;

// Whole messages to the program, from any thread. A program that is gone takes nothing more.
class ToProgram {
 public:
  explicit ToProgram(int fd) : fd_(fd) {}
  void send(const std::string& message) {
    std::lock_guard lock(mu_);
    std::string_view rest = message;
    while (!rest.empty()) {
      ssize_t n = ::write(fd_, rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }

 private:
  std::mutex mu_;
  const int fd_;
};

// This process's log records go to the program's log.
class ProgramLog : public runtime::LogSink {
 public:
  explicit ProgramLog(ToProgram& out) : out_(out) {}
  void write(runtime::LogLevel level, std::string_view line) override { out_.send(platform::logMessage(level, line)); }

 private:
  ToProgram& out_;
};

struct Session {
  explicit Session(ToProgram& program) : out(program) {}

  ToProgram& out;
  std::shared_ptr<platform::LauncherSurface> surface = newWebViewLauncherSurface();
  platform::MessageLines lines;
  // Waits for the one window to go, then tells the program how it went.
  std::jthread window;
};

// GUI thread: the window goes (when there is one) and so does the loop.
void end(Session& s) {
  s.surface->closeWindow();
  GuiThread::instance().quit();
}

// GUI thread: one message of the program; false when it was none this process takes.
bool serve(Session& s, const std::string& message) {
  if (message == "raise") {
    // Answered from this thread: the answer shows the window's loop still runs.
    s.surface->raiseWindow();
    s.out.send(platform::plainMessage("raised"));
    return true;
  }
  auto open = platform::parseOpen(message);
  if (!open || s.window.joinable()) return false;
  s.window = std::jthread([&s, open = *open] {
    bool closedByUser = s.surface->showWindow(open.url, open.client);
    s.out.send(platform::plainMessage(closedByUser ? "closed" : "failed"));
    GuiThread::instance().quit();
  });
  return true;
}

gboolean onProgramInput(gint fd, GIOCondition, gpointer data) {
  auto& s = *static_cast<Session*>(data);
  char buf[4096];
  ssize_t n = ::read(fd, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return G_SOURCE_CONTINUE;
  std::vector<std::string> messages;
  // The program closed its side (it is ending or gone), or broke the protocol.
  if (n <= 0 || !s.lines.feed(std::string_view(buf, static_cast<std::size_t>(n)), messages)) {
    end(s);
    return G_SOURCE_REMOVE;
  }
  for (const auto& message : messages) {
    if (serve(s, message)) continue;
    runtime::logger().warn("启动窗口收到无效消息", {kv("message", message.substr(0, 80))});
    end(s);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

void keepWebEngineOffAccessibilityBusWithoutBridge() {
  const char* bridge = std::getenv("NO_AT_BRIDGE");
  // Read as GTK reads it.
  if (!bridge || std::atoi(bridge) != 1) return;
  // An address of its own is not looked up on the session bus; the page processes are handed
  // none, so they connect to nothing.
  ::setenv("AT_SPI_BUS_ADDRESS", "disabled:", 1);
  ::setenv("WEBKIT_A11Y_BUS_ADDRESS", "", 1);
}

int runLauncherWindow(int in, int out, const std::filesystem::path& iconFolder) {
  ToProgram program(out);
  runtime::set_logger(runtime::Logger(std::make_shared<ProgramLog>(program)));
  auto& gui = GuiThread::instance();
  if (!gui.start()) {
    runtime::logger().warn("启动窗口无法打开显示");
    return 1;
  }
  g_set_application_name("Solvantis 青简");
  useProgramIcons(iconFolder);
  Session session{program};
  program.send(platform::readyMessage(primaryMonitorDpi()));
  g_unix_fd_add(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), onProgramInput, &session);
  gui.run();
  if (session.window.joinable()) session.window.join();
  return 0;
}

}  // namespace quillary::desktop

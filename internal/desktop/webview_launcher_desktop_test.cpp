// The launcher window on a virtual display: its title and client area, one window however often
// it is asked for, and closing it.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>

#include "desktop/desktop_test_support.h"
#include "desktop/webview_launcher.h"
#include "desktop_host/x11_windows.h"

namespace quillary::desktop {
namespace {

using namespace std::chrono_literals;
using testsupport::ShownWindow;
using testsupport::X11Windows;

const std::string kTitle(platform::kLauncherTitle);
const std::string kPage = "data:text/html,<p>launcher</p>";

// Closes the launcher's window when it goes, whatever failed before: a launcher waiting for the
// window to close returns before it is joined.
struct CloseAtEnd {
  platform::LauncherSurface& surface;
  ~CloseAtEnd() { surface.closeWindow(); }
};

auto count(std::size_t n) {
  return [n](const std::vector<ShownWindow>& windows) { return windows.size() == n; };
}

TEST(WebViewLauncher, OneFixedWindowWithTheTitleAndTheClientArea) {
  ASSERT_TRUE(GuiThread::instance().start());
  X11Windows display;
  ASSERT_TRUE(display.ready());
  auto surface = newWebViewLauncherSurface();
  EXPECT_TRUE(surface->enterPerMonitorDpi());
  EXPECT_EQ(surface->primaryMonitorScale(), 1.0);
  EXPECT_FALSE(surface->raiseWindow());

  testing::whileGuiRuns([&] {
    std::jthread launcher([&] { EXPECT_TRUE(surface->showWindow(kPage, platform::launcherClientSize(1.0))); });
    // Whatever fails below, the window goes and the launcher returns before it is joined.
    CloseAtEnd closeAtEnd{*surface};
    auto windows = display.waitFor(kTitle, count(1), 60s);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].width, 536);
    EXPECT_EQ(windows[0].height, 730);
    // Asked again while open: raised, not opened twice.
    EXPECT_TRUE(surface->raiseWindow());
    EXPECT_EQ(display.shown(kTitle).size(), 1u);
    display.close(windows[0]);
    launcher.join();  // showWindow returned: the user closed it
    EXPECT_TRUE(display.waitFor(kTitle, count(0), 60s).empty());
    EXPECT_FALSE(surface->raiseWindow());
  });
}

TEST(WebViewLauncher, AnEndingProgramClosesTheWindowAndLetsTheLauncherGo) {
  ASSERT_TRUE(GuiThread::instance().start());
  X11Windows display;
  auto surface = newWebViewLauncherSurface();
  testing::whileGuiRuns([&] {
    auto shown =
        std::async(std::launch::async, [&] { return surface->showWindow(kPage, platform::launcherClientSize(1.0)); });
    ASSERT_EQ(display.waitFor(kTitle, count(1), 60s).size(), 1u);
    surface->closeWindow();
    EXPECT_EQ(shown.wait_for(60s), std::future_status::ready);
    EXPECT_TRUE(display.waitFor(kTitle, count(0), 60s).empty());
  });
}

// GUI thread: the launcher's window, none while there is none.
GtkWidget* launcherWindow() {
  GtkWidget* found = nullptr;
  for (GList* w = gtk_window_list_toplevels(); w; w = g_list_delete_link(w, w)) {
    const char* title = gtk_window_get_title(GTK_WINDOW(w->data));
    if (title && title == kTitle) found = GTK_WIDGET(w->data);
  }
  return found;
}

TEST(WebViewLauncher, AWindowClosedByTheUserIsNotRaisedAgain) {
  ASSERT_TRUE(GuiThread::instance().start());
  X11Windows display;
  auto surface = newWebViewLauncherSurface();
  // What a request finds right as the window goes, before the launcher's own thread runs again.
  struct AsItWent {
    platform::LauncherSurface* surface;
    int raised = -1;
  } asItWent{surface.get()};
  testing::whileGuiRuns([&] {
    std::jthread launcher([&] { EXPECT_TRUE(surface->showWindow(kPage, platform::launcherClientSize(1.0))); });
    auto windows = display.waitFor(kTitle, count(1), 60s);
    ASSERT_EQ(windows.size(), 1u);
    ASSERT_TRUE(GuiThread::instance().call([&] {
      g_signal_connect_swapped(launcherWindow(), "destroy", G_CALLBACK(+[](AsItWent* state) {
                                 state->raised = state->surface->raiseWindow() ? 1 : 0;
                               }),
                               &asItWent);
    }));
    display.close(windows[0]);
    launcher.join();
  });
  EXPECT_EQ(asItWent.raised, 0);
}

TEST(WebViewLauncher, OnA144DpiDisplayTheClientAreaIs804By1095) {
  X11Windows display;
  ASSERT_TRUE(display.ready());
  display.setResources("Xft.dpi:\t144\n");
  ASSERT_TRUE(GuiThread::instance().start());
  auto surface = newWebViewLauncherSurface();
  ASSERT_TRUE(surface->enterPerMonitorDpi());
  const double scale = surface->primaryMonitorScale();
  EXPECT_DOUBLE_EQ(scale, 1.5);
  testing::whileGuiRuns([&] {
    std::jthread launcher([&] { surface->showWindow(kPage, platform::launcherClientSize(scale)); });
    CloseAtEnd closeAtEnd{*surface};
    auto windows = display.waitFor(kTitle, count(1), 60s);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].width, 804);
    EXPECT_EQ(windows[0].height, 1095);
  });
}

// The web processes WebKit started for this test.
std::vector<pid_t> webProcesses() {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 > line.size()) continue;
    std::string name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == ::getpid() && name.starts_with("WebKitWebProces")) {
      found.push_back(static_cast<pid_t>(std::stoi(entry.path().filename())));
    }
  }
  return found;
}

// GUI thread: counts the loads of the launcher's page that finished, the one already done when
// watching begins included.
struct PageLoads {
  std::mutex mu;
  std::condition_variable cv;
  int finished = 0;

  void watch(GtkWidget* window) {
    auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(window)));
    // The two change in the one step that tells the view its load finished.
    if (!webkit_web_view_is_loading(view) && webkit_web_view_get_estimated_load_progress(view) == 1.0) done();
    g_signal_connect_swapped(view, "load-changed", G_CALLBACK(+[](PageLoads* self, WebKitLoadEvent event) {
                               if (event == WEBKIT_LOAD_FINISHED) self->done();
                             }),
                             this);
  }
  void done() {
    std::lock_guard lock(mu);
    ++finished;
    cv.notify_all();
  }
  bool waitFor(int n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 60s, [&] { return finished >= n; });
  }
};

TEST(WebViewLauncher, APageWhoseProcessDiesAfterLoadingIsLoadedAgain) {
  ASSERT_TRUE(GuiThread::instance().start());
  X11Windows display;
  auto surface = newWebViewLauncherSurface();
  PageLoads loads;
  testing::whileGuiRuns([&] {
    auto shown =
        std::async(std::launch::async, [&] { return surface->showWindow(kPage, platform::launcherClientSize(1.0)); });
    CloseAtEnd closeAtEnd{*surface};
    ASSERT_EQ(display.waitFor(kTitle, count(1), 60s).size(), 1u);
    ASSERT_TRUE(GuiThread::instance().call([&] { loads.watch(launcherWindow()); }));
    ASSERT_TRUE(loads.waitFor(1));
    // The page is up; the process that shows it dies, and the page is loaded again in a new one.
    auto processes = webProcesses();
    ASSERT_FALSE(processes.empty());
    for (pid_t process : processes) ASSERT_EQ(::kill(process, SIGKILL), 0);
    EXPECT_TRUE(loads.waitFor(2));
    // Still the one window.
    EXPECT_EQ(display.shown(kTitle).size(), 1u);
  });
}

TEST(WebViewLauncher, WithoutAGuiNoWindowIsMade) {
  // GTK never came up in this process.
  auto surface = newWebViewLauncherSurface();
  EXPECT_FALSE(surface->enterPerMonitorDpi());
  EXPECT_FALSE(surface->showWindow(kPage, platform::launcherClientSize(1.0)));
  EXPECT_FALSE(surface->raiseWindow());
}

}  // namespace
}  // namespace quillary::desktop

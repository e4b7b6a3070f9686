// The launcher window on a virtual display: its title and client area, one window however often
// it is asked for, closing it, and a page process that dies.

#include <gtest/gtest.h>

#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>

#include "desktop/desktop_test_support.h"
#include "desktop/webview_launcher.h"
#include "desktop_host/web_processes.h"
#include "desktop_host/x11_windows.h"
#include "loopback/silent_server.h"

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
GtkWidget* launcherWindow() { return testing::toplevelTitled(kTitle); }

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

// Ends the page processes WebKit runs for this test, as a crash would; false when there is none.
bool killWebProcesses() { return testsupport::killWebProcessesUnder(::getpid()); }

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

// The window of `shown` went as though none could be made (the launcher then opens the browser),
// and the next request gets a window of its own.
void expectNoWindowThenANewOne(std::future<bool>& shown, platform::LauncherSurface& surface, X11Windows& display) {
  ASSERT_EQ(shown.wait_for(60s), std::future_status::ready);
  EXPECT_FALSE(shown.get());
  EXPECT_TRUE(display.waitFor(kTitle, count(0), 60s).empty());
  EXPECT_FALSE(surface.raiseWindow());
  std::jthread again([&] { EXPECT_TRUE(surface.showWindow(kPage, platform::launcherClientSize(1.0))); });
  CloseAtEnd closeAtEnd{surface};
  auto windows = display.waitFor(kTitle, count(1), 60s);
  ASSERT_EQ(windows.size(), 1u);
  display.close(windows[0]);
}

TEST(WebViewLauncher, APageWhoseProcessDiesIsLoadedAgainThreeTimesAndTheFourthTimeLeavesNoWindow) {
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
    // The page is up and the process that shows it dies: three times the page is loaded again in
    // a new one, in the one window.
    for (int load = 1; load <= 3; ++load) {
      ASSERT_TRUE(loads.waitFor(load)) << load;
      ASSERT_TRUE(killWebProcesses()) << load;
    }
    ASSERT_TRUE(loads.waitFor(4));
    EXPECT_EQ(display.shown(kTitle).size(), 1u);
    // The fourth time the window goes.
    ASSERT_TRUE(killWebProcesses());
    expectNoWindowThenANewOne(shown, *surface, display);
  });
}

TEST(WebViewLauncher, APageWhoseProcessDiesBeforeItLoadedLeavesNoWindow) {
  ASSERT_TRUE(GuiThread::instance().start());
  X11Windows display;
  auto surface = newWebViewLauncherSurface();
  // The page's image is asked for and never comes (the request is held until the test ends), so
  // the page is still loading.
  testsupport::SilentServer images;
  const std::string page =
      "data:text/html,<p>launcher</p><img src=\"http://127.0.0.1:" + std::to_string(images.port()) + "/slip.gif\">";
  testing::whileGuiRuns([&] {
    auto shown =
        std::async(std::launch::async, [&] { return surface->showWindow(page, platform::launcherClientSize(1.0)); });
    CloseAtEnd closeAtEnd{*surface};
    ASSERT_EQ(display.waitFor(kTitle, count(1), 60s).size(), 1u);
    ASSERT_TRUE(images.waitForHeldRequests(1, 60s));
    ASSERT_TRUE(killWebProcesses());
    expectNoWindowThenANewOne(shown, *surface, display);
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

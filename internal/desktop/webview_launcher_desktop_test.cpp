// The launcher window on a virtual display: its title and client area, one window however often
// it is asked for, and closing it.

#include <gtest/gtest.h>

#include <future>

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
    struct CloseAtEnd {
      platform::LauncherSurface& surface;
      ~CloseAtEnd() { surface.closeWindow(); }
    } closeAtEnd{*surface};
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

TEST(WebViewLauncher, WithoutAGuiNoWindowIsMade) {
  // GTK never came up in this process.
  auto surface = newWebViewLauncherSurface();
  EXPECT_FALSE(surface->enterPerMonitorDpi());
  EXPECT_FALSE(surface->showWindow(kPage, platform::launcherClientSize(1.0)));
  EXPECT_FALSE(surface->raiseWindow());
}

}  // namespace
}  // namespace quillary::desktop

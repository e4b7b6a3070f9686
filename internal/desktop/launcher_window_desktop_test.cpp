// The launcher window's own process (quillary-launcher) as the program drives it: it takes the
// display's scale, shows one window however often it is asked to, and says when the user closed it.

#include <gtest/gtest.h>

#include <future>

#include "desktop/desktop_test_support.h"
#include "desktop_host/x11_windows.h"
#include "platform/launcher_process.h"

namespace quillary::desktop {
namespace {

using namespace std::chrono_literals;
using testsupport::ShownWindow;

const std::string kTitle(platform::kLauncherTitle);

auto count(std::size_t n) {
  return [n](const std::vector<ShownWindow>& windows) { return windows.size() == n; };
}

TEST(LauncherWindowProcess, OnA144DpiDisplayItShowsOneScaledWindowUntilTheUserClosesIt) {
  testsupport::X11Windows display;
  ASSERT_TRUE(display.ready());
  display.setResources("Xft.dpi:\t144\n");
  testing::IconFolder icons;
  auto surface = platform::launcherProcessSurface({QUILLARY_LAUNCHER_WINDOW, {icons.path().string()}});
  ASSERT_TRUE(surface->enterPerMonitorDpi());
  const double scale = surface->primaryMonitorScale();
  EXPECT_DOUBLE_EQ(scale, 1.5);
  auto shown = std::async(std::launch::async, [&] {
    return surface->showWindow("data:text/html,<p>launcher</p>", platform::launcherClientSize(scale));
  });
  // Whatever fails below, the window goes and the wait above returns.
  struct CloseAtEnd {
    platform::LauncherSurface& surface;
    ~CloseAtEnd() { surface.closeWindow(); }
  } closeAtEnd{*surface};
  auto windows = display.waitFor(kTitle, count(1), 60s);
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].width, 804);
  EXPECT_EQ(windows[0].height, 1095);
  // Asked again while open: raised, not opened twice.
  EXPECT_TRUE(surface->raiseWindow());
  EXPECT_TRUE(surface->raiseWindow());
  EXPECT_EQ(display.shown(kTitle).size(), 1u);
  display.close(windows[0]);
  ASSERT_EQ(shown.wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(shown.get());
  EXPECT_TRUE(display.waitFor(kTitle, count(0), 60s).empty());
  EXPECT_FALSE(surface->raiseWindow());
}

}  // namespace
}  // namespace quillary::desktop

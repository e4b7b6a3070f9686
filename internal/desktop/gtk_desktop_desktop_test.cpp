// The desktop as start-up uses it: the fatal dialog a user sees, and a session without a display.

#include <gtest/gtest.h>

#include <cstdlib>

#include "desktop/desktop_test_support.h"
#include "desktop/gtk_desktop.h"
#include "desktop_host/desktop_host.h"
#include "desktop_host/x11_windows.h"

namespace quillary::desktop {
namespace {

using namespace std::chrono_literals;

TEST(GtkDesktop, TheFatalMessageIsAnErrorBoxANotificationAndALineOnStderr) {
  testsupport::DesktopHost host;
  ASSERT_TRUE(host.ready());
  testing::IconFolder icons;
  auto desktop = gtkDesktop(icons.path());
  const std::string text = "本地端口被占用:127.0.0.1:18080\n\n可能有另一实例或残留进程,详见 ~/.quillary/logs/app.log";
  ::testing::internal::CaptureStderr();
  // The box holds this thread until the user closes it, as a user on the other thread does.
  std::jthread user([&] {
    testsupport::X11Windows display;
    auto boxes = display.waitFor(
        "Solvantis 启动失败", [](const auto& w) { return w.size() == 1; }, 60s);
    ASSERT_EQ(boxes.size(), 1u);
    auto shown = host.waitForNotifications(1, 30s);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].summary, "Solvantis 启动失败");
    EXPECT_EQ(shown[0].body, text);
    display.close(boxes[0]);
  });
  desktop->fatalDialog("Solvantis 启动失败", text);
  user.join();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Solvantis 启动失败\n" + text + "\n");
}

TEST(GtkDesktop, WithoutADisplayNothingIsShownAndTheLauncherGoesToTheBrowser) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  testing::IconFolder icons;
  auto desktop = gtkDesktop(icons.path());
  EXPECT_FALSE(desktop->start());
  desktop->runLoop();  // returns at once
  auto created = desktop->trayWindow()->create();
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message(), "no graphical desktop");
  EXPECT_FALSE(desktop->launcherSurface()->showWindow("http://127.0.0.1:1/launcher/", {536, 730}));
  ::testing::internal::CaptureStderr();
  desktop->fatalDialog("Solvantis 启动失败", "配置加载失败:bad");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Solvantis 启动失败\n配置加载失败:bad\n");
}

}  // namespace
}  // namespace quillary::desktop

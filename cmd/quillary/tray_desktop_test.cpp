// The icon's menu on a desktop, driven as a panel drives it over the session bus: the shell's
// actions run and the menu follows the state they change.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "cmd/quillary/autostart.h"
#include "cmd/quillary/desktop_wiring.h"
#include "cmd/quillary/tray.h"
#include "desktop/gtk_desktop.h"
#include "desktop_host/desktop_host.h"

namespace quillary::cmd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::TrayMenuEntry;

std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

auto any = [](const TrayMenuEntry&) { return true; };

class TrayOnTheDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Autostart entries go to this test's folder, never the user's.
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The poller looks once for each tick the test gives.
  bool pollerSleep(std::stop_token stop) {
    std::unique_lock lock(mu_);
    if (!tickCv_.wait(lock, stop, [&] { return ticks_ > 0; })) return false;
    --ticks_;
    return true;
  }
  void tick() {
    std::lock_guard lock(mu_);
    ++ticks_;
    tickCv_.notify_all();
  }

  const fs::path dir_ = fs::temp_directory_path() / ("tray_desktop_test_" + std::to_string(::getpid()));
  std::mutex mu_;
  std::condition_variable_any tickCv_;
  int ticks_ = 0;
  update::UpdateStatus status_;
};

TEST_F(TrayOnTheDesktop, TheMenuRunsTheShellsActionsAndFollowsTheirState) {
  testsupport::DesktopHost host;
  ASSERT_TRUE(host.ready());
  // The program's own icon images, beside this test's sources.
  auto desktop = desktop::gtkDesktop(fs::current_path() / "icons");
  ASSERT_TRUE(desktop->start());

  TrayOptions options;
  options.exePath = "/opt/solvantis/quillary";
  options.stateRoot = (dir_ / "state").string();
  options.uiURL = "http://127.0.0.1:1";
  options.version = "v0.16.6";
  options.window = desktop->trayWindow();
  bindDesktopActions(options);
  status_.app.state = "idle";
  options.updateStatus = [this] {
    std::lock_guard lock(mu_);
    return status_;
  };
  options.sleep = [this](std::stop_token stop, std::chrono::milliseconds) { return pollerSleep(stop); };
  std::vector<int> exits;
  options.exit = [&](int code) { exits.push_back(code); };
  // As at start-up: the login entry follows the preference, on by default.
  syncAutostart(options.stateRoot, options.exePath);
  Tray tray(std::move(options));

  const fs::path entry = dir_ / "config" / "autostart" / "solvantis.desktop";
  std::jthread panel([&] {
    // Whatever fails here, the icon goes and the loop below ends.
    struct RemoveAtEnd {
      Tray& tray;
      ~RemoveAtEnd() { tray.removeIcon(); }
    } removeAtEnd{tray};
    auto item = host.waitForItem(60s);
    ASSERT_TRUE(item);
    EXPECT_EQ(host.textProperty(*item, "Title"), "Solvantis 青简 v0.16.6");
    std::vector<std::string> labels;
    for (const auto& e : host.waitForMenu(*item, 30s)) labels.push_back(e.separator ? "-" : e.label);
    EXPECT_EQ(labels,
              (std::vector<std::string>{"打开界面", "-", "检查更新", "开机自启", "-", "清理WPS插件缓存", "退出"}));

    // Autostart is wanted until switched off; each click flips the entry and the mark.
    auto autostart = host.waitForMenuEntry(
        *item, "开机自启", [](const TrayMenuEntry& e) { return e.checked; }, 30s);
    ASSERT_TRUE(autostart);
    EXPECT_TRUE(autostart->checkmark);
    ASSERT_TRUE(host.click(*item, autostart->id));
    autostart = host.waitForMenuEntry(
        *item, "开机自启", [](const TrayMenuEntry& e) { return !e.checked; }, 30s);
    ASSERT_TRUE(autostart);
    EXPECT_EQ(readFile(dir_ / "state" / "config" / "autostart"), "off");
    EXPECT_FALSE(fs::exists(entry));
    ASSERT_TRUE(host.click(*item, autostart->id));
    EXPECT_TRUE(host.waitForMenuEntry(
        *item, "开机自启", [](const TrayMenuEntry& e) { return e.checked; }, 30s));
    EXPECT_NE(readFile(entry).find("/opt/solvantis/quillary"), std::string::npos);

    // An update gets ready: the item names it and a notification announces it.
    {
      std::lock_guard lock(mu_);
      status_.app.state = "ready";
      status_.app.version = "v0.17.0";
      status_.can_apply = true;
    }
    tick();
    EXPECT_TRUE(host.waitForMenuEntry(*item, "重启更新(v0.17.0)", any, 30s));
    auto shown = host.waitForNotifications(1, 30s);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].summary, "发现新版本");

    auto quit = host.waitForMenuEntry(*item, "退出", any, 30s);
    ASSERT_TRUE(quit);
    ASSERT_TRUE(host.click(*item, quit->id));
    EXPECT_TRUE(host.waitForItemGone(*item, 30s));
  });
  // The icon's loop runs here until the quit.
  EXPECT_TRUE(tray.run());
  panel.join();
  EXPECT_EQ(exits, std::vector<int>{0});
}

}  // namespace
}  // namespace quillary::cmd

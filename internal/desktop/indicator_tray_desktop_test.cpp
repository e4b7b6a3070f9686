// The icon as a desktop's panel sees it over the session bus: registration, title, the exported
// menu and its clicks, menu changes, notifications and their clicks, removal.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "desktop/desktop_test_support.h"
#include "desktop/indicator_tray.h"
#include "desktop_host/desktop_host.h"

namespace quillary::desktop {
namespace {

using namespace std::chrono_literals;
using platform::TrayInput;
using platform::TrayMenuItem;
using platform::TrayMessage;
using testsupport::DesktopHost;
using testsupport::TrayMenuEntry;

const std::vector<TrayMenuItem> kMenu{{1001, "打开界面"}, {}, {1003, "开机自启", true, true}, {}, {1004, "退出"}};

// The messages the window's loop hands over, for the test's thread to wait on.
class Inbox {
 public:
  void operator()(const TrayMessage& message) {
    std::lock_guard lock(mu_);
    got_.push_back(message);
    cv_.notify_all();
  }
  // True once `times` such messages came.
  bool waitFor(TrayInput input, int command = 0, int times = 1) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 30s, [&] {
      int seen = 0;
      for (const auto& m : got_) seen += m.input == input && m.command == command;
      return seen >= times;
    });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<TrayMessage> got_;
};

class IndicatorTrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.ready());
    ASSERT_TRUE(GuiThread::instance().start());
    window_ = newIndicatorTrayWindow(icons_.path());
    ASSERT_TRUE(window_->loadIcon());
    ASSERT_TRUE(window_->create());
    ASSERT_TRUE(window_->addIcon("Solvantis 青简 v0.16.6", kMenu));
  }
  // Runs the window's loop here and `steps` beside it; the window goes when they end.
  void run(const std::function<void()>& steps) {
    testing::whileLoopRuns([&] { window_->runLoop(std::ref(inbox_)); },
                           [&] {
                             steps();
                             window_->destroy();
                           });
  }
  testsupport::TrayItem item() {
    auto found = host_.waitForItem(30s);
    EXPECT_TRUE(found);
    return found.value_or(testsupport::TrayItem{});
  }

  DesktopHost host_;
  testing::IconFolder icons_;
  std::shared_ptr<platform::TrayWindow> window_;
  Inbox inbox_;
};

TEST_F(IndicatorTrayTest, RegistersWithItsTitleIconAndMenu) {
  run([&] {
    auto it = item();
    EXPECT_EQ(host_.textProperty(it, "Title"), "Solvantis 青简 v0.16.6");
    EXPECT_EQ(host_.textProperty(it, "IconName"), "solvantis-tray");
    EXPECT_EQ(host_.textProperty(it, "IconThemePath"), icons_.path().string());
    EXPECT_EQ(host_.textProperty(it, "Status"), "Active");
    std::vector<std::string> labels;
    std::vector<TrayMenuEntry> shown;
    for (const auto& entry : host_.waitForMenu(it, 30s)) {
      if (!entry.visible) continue;
      labels.push_back(entry.separator ? "-" : entry.label);
      shown.push_back(entry);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"打开界面", "-", "开机自启", "-", "退出"}));
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_TRUE(shown[2].checkmark);
    EXPECT_TRUE(shown[2].checked);
    EXPECT_FALSE(shown[0].checkmark);
  });
}

TEST_F(IndicatorTrayTest, MenuClicksReachTheLoopAsCommands) {
  run([&] {
    auto it = item();
    for (const auto& entry : host_.waitForMenu(it, 30s)) {
      if (entry.label == "打开界面" || entry.label == "退出") EXPECT_TRUE(host_.click(it, entry.id));
    }
    EXPECT_TRUE(inbox_.waitFor(TrayInput::Command, 1001));
    EXPECT_TRUE(inbox_.waitFor(TrayInput::Command, 1004));
  });
}

TEST_F(IndicatorTrayTest, TheMenuShownFollowsEachNewMenu) {
  run([&] {
    auto it = item();
    // Same entries, new text and mark: changed where they stand.
    auto changed = kMenu;
    changed[2].checked = false;
    changed[0].text = "打开界面 ";
    window_->setMenu(changed);
    EXPECT_TRUE(host_.waitForMenuEntry(
        it, "开机自启", [](const TrayMenuEntry& e) { return !e.checked; }, 30s));
    EXPECT_TRUE(host_.waitForMenuEntry(
        it, "打开界面 ", [](const TrayMenuEntry&) { return true; }, 30s));
    // A new entry: the menu is built again.
    changed.insert(changed.begin() + 2, TrayMenuItem{1002, "检查更新"});
    window_->setMenu(changed);
    auto update = host_.waitForMenuEntry(
        it, "检查更新", [](const TrayMenuEntry&) { return true; }, 30s);
    ASSERT_TRUE(update);
    EXPECT_TRUE(host_.click(it, update->id));
    EXPECT_TRUE(inbox_.waitFor(TrayInput::Command, 1002));
    // Unticking the mark through the menu was not taken for a click of the user.
    auto autostart = host_.waitForMenuEntry(
        it, "开机自启", [](const TrayMenuEntry& e) { return !e.checked; }, 30s);
    ASSERT_TRUE(autostart);
    EXPECT_TRUE(host_.click(it, autostart->id));
    EXPECT_TRUE(inbox_.waitFor(TrayInput::Command, 1003));
  });
}

TEST_F(IndicatorTrayTest, BalloonsAreNotificationsWhoseClickComesBack) {
  run([&] {
    (void)item();
    window_->balloon("发现新版本", "v0.17.0 已就绪,点击打开更新页安装");
    auto shown = host_.waitForNotifications(1, 30s);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].summary, "发现新版本");
    EXPECT_EQ(shown[0].body, "v0.17.0 已就绪,点击打开更新页安装");
    EXPECT_NE(std::find(shown[0].actions.begin(), shown[0].actions.end(), "default"), shown[0].actions.end());
    host_.clickNotification(shown[0].id);
    EXPECT_TRUE(inbox_.waitFor(TrayInput::BalloonClick));
  });
}

TEST_F(IndicatorTrayTest, AClickOnTheIconIsAnIconClick) {
  run([&] {
    auto it = item();
    EXPECT_TRUE(host_.activate(it, "Activate"));
    EXPECT_TRUE(inbox_.waitFor(TrayInput::IconClick, 0, 1));
    EXPECT_TRUE(host_.activate(it, "SecondaryActivate"));
    EXPECT_TRUE(inbox_.waitFor(TrayInput::IconClick, 0, 2));
  });
}

TEST_F(IndicatorTrayTest, DestroyRemovesTheItemAndEndsTheLoop) {
  testsupport::TrayItem it;
  run([&] { it = item(); });  // run() destroys the window when the steps end
  EXPECT_TRUE(host_.waitForItemGone(it, 30s));
  EXPECT_FALSE(window_->post({TrayInput::IconClick}));
}

TEST_F(IndicatorTrayTest, TheItemIsGoneBeforeTheLoopEnds) {
  testsupport::TrayItem it;
  // As the program quits: the icon is removed, then the loop is told to end at once.
  testing::whileLoopRuns([&] { window_->runLoop(std::ref(inbox_)); },
                         [&] {
                           it = item();
                           window_->deleteIcon();
                           window_->destroy();
                           GuiThread::instance().quit();
                         });
  // Nothing runs the loop any more, and the process still lives: the panel no longer shows it.
  EXPECT_TRUE(host_.waitForItemGone(it, 30s));
}

TEST(IndicatorTray, APanelThatComesLaterOrAgainGetsTheIcon) {
  // Started at log-in before the panel: no watcher on the bus yet.
  DesktopHost host(false);
  ASSERT_TRUE(host.ready());
  ASSERT_TRUE(GuiThread::instance().start());
  testing::IconFolder icons;
  auto window = newIndicatorTrayWindow(icons.path());
  ASSERT_TRUE(window->loadIcon());
  ASSERT_TRUE(window->create());
  ASSERT_TRUE(window->addIcon("Solvantis 青简 v0.16.6", kMenu));
  Inbox inbox;
  testing::whileLoopRuns([&] { window->runLoop(std::ref(inbox)); },
                         [&] {
                           EXPECT_FALSE(host.waitForItem(0s));
                           ASSERT_TRUE(host.startPanel());
                           auto first = host.waitForItem(30s);
                           ASSERT_TRUE(first);
                           EXPECT_EQ(host.textProperty(*first, "Title"), "Solvantis 青简 v0.16.6");
                           EXPECT_EQ(host.waitForMenu(*first, 30s).size(), kMenu.size());
                           // The panel restarts: the icon registers with the new one.
                           ASSERT_TRUE(host.stopPanel());
                           ASSERT_TRUE(host.startPanel());
                           EXPECT_TRUE(host.waitForItem(30s));
                           window->destroy();
                         });
}

TEST(IndicatorTray, WithoutASessionBusOrIconsTheSetUpFails) {
  ASSERT_TRUE(GuiThread::instance().start());
  testing::IconFolder icons;
  auto window = newIndicatorTrayWindow(icons.path());
  // No bus, and none started for the program: the address names none any library can use.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  auto created = window->create();
  ASSERT_FALSE(created);
  EXPECT_TRUE(created.error().message().starts_with("session bus: ")) << created.error().message();

  std::filesystem::remove(iconFile(icons.path(), 48));
  auto loaded = window->loadIcon();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message(), "图标加载失败: " + iconFile(icons.path(), 48).string());
}

}  // namespace
}  // namespace quillary::desktop

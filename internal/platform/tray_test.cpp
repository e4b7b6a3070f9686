#include "platform/tray.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace quillary::platform {
namespace {

TEST(FitUnits, CutsAtCharacterBoundariesAndLeavesRoomForTheZero) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
  struct Case {
    std::string text;
    std::size_t units;
    std::string want;
  } cases[] = {
      {"Solvantis 青简 v0.16.6", 128, "Solvantis 青简 v0.16.6"},
      {std::string(200, 'a'), 128, std::string(127, 'a')},
      {std::string(127, 'a'), 128, std::string(127, 'a')},
      {"青简青简", 4, "青简青"},
      {"ab" + emoji, 4, "ab"},  // the pair does not fit in the one unit left
      {"ab" + emoji, 5, "ab" + emoji},
      {std::string("a\0b", 3), 128, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fitUnits(c.text, c.units), c.want) << c.text << " / " << c.units;
}

TEST(TrayWindow, TheLoopDispatchesPostedMessagesInOrderOnItsThreadUntilDestroyed) {
  TrayWindow window([](const std::string&, const std::string&) {});
  ASSERT_TRUE(window.create());
  ASSERT_TRUE(window.addIcon("tip"));
  EXPECT_TRUE(window.iconShown());
  ASSERT_TRUE(window.post({TrayInput::Command, 1001}));
  ASSERT_TRUE(window.post({TrayInput::IconClick}));
  ASSERT_TRUE(window.post({TrayInput::Command, 1004}));
  ASSERT_TRUE(window.post({TrayInput::Command, 1005}));  // never reached: the loop is gone

  std::vector<int> seen;
  const auto loopThread = std::this_thread::get_id();
  window.runLoop([&](const TrayMessage& m) {
    EXPECT_EQ(std::this_thread::get_id(), loopThread);
    seen.push_back(m.input == TrayInput::Command ? m.command : -1);
    if (m.command == 1004) {
      window.deleteIcon();
      window.destroy();
    }
  });
  EXPECT_EQ(seen, (std::vector<int>{1001, -1, 1004}));
  EXPECT_FALSE(window.iconShown());
  EXPECT_FALSE(window.post({TrayInput::Command, 1001}));
}

TEST(TrayWindow, ADestroyFromAnotherThreadEndsTheLoop) {
  TrayWindow window([](const std::string&, const std::string&) {});
  std::jthread other([&] { window.destroy(); });
  window.runLoop([](const TrayMessage&) { ADD_FAILURE() << "nothing was posted"; });
}

TEST(TrayWindow, BalloonsReachTheUserCutToTheirMembers) {
  std::vector<std::pair<std::string, std::string>> shown;
  TrayWindow window([&](const std::string& title, const std::string& text) { shown.emplace_back(title, text); });
  window.balloon(std::string(100, 't'), std::string(300, 'x'));
  window.messageBox("清理WPS插件缓存", "未发现残留的插件缓存。");
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].first, std::string(63, 't'));
  EXPECT_EQ(shown[0].second, std::string(255, 'x'));
  EXPECT_EQ(shown[1], (std::pair<std::string, std::string>{"清理WPS插件缓存", "未发现残留的插件缓存。"}));
}

TEST(TrayWindow, TheTooltipIsCutTo127Units) {
  TrayWindow window([](const std::string&, const std::string&) {});
  ASSERT_TRUE(window.addIcon("Solvantis 青简 v" + std::string(200, '9')));
  // 14 units of prefix leave 113 for the version.
  EXPECT_EQ(window.tooltip(), "Solvantis 青简 v" + std::string(113, '9'));
}

}  // namespace
}  // namespace quillary::platform

// The message boxes on a virtual display. An information box goes away from inside its own
// "response" signal; it must be gone for good, with the loop still running, however it is closed.

#include <gtest/gtest.h>

#include "desktop/desktop_test_support.h"
#include "desktop/dialogs.h"
#include "desktop_host/x11_windows.h"

namespace quillary::desktop {
namespace {

using namespace std::chrono_literals;
using testsupport::ShownWindow;
using testsupport::X11Windows;

auto count(std::size_t n) {
  return [n](const std::vector<ShownWindow>& windows) { return windows.size() == n; };
}

TEST(InfoBox, ABoxClosedByItsButtonOrByTheWindowManagerGoesAndTheLoopGoesOn) {
  ASSERT_TRUE(GuiThread::instance().start());
  X11Windows display;
  ASSERT_TRUE(display.ready());
  const std::string title = "清理WPS插件缓存";
  testing::whileGuiRuns([&] {
    // Closed as a window manager's close button does.
    showInfoBox(title, "已清理");
    auto boxes = display.waitFor(title, count(1), 60s);
    ASSERT_EQ(boxes.size(), 1u);
    display.close(boxes[0]);
    EXPECT_TRUE(display.waitFor(title, count(0), 60s).empty());

    // Closed by its OK button.
    showInfoBox(title, "已清理");
    ASSERT_EQ(display.waitFor(title, count(1), 60s).size(), 1u);
    ASSERT_TRUE(GuiThread::instance().call([&] {
      GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(testing::toplevelTitled(title)), GTK_RESPONSE_OK);
      ASSERT_NE(ok, nullptr);
      gtk_button_clicked(GTK_BUTTON(ok));
    }));
    EXPECT_TRUE(display.waitFor(title, count(0), 60s).empty());

    // The loop still runs what it is given, with no window of the box left.
    bool left = true;
    EXPECT_TRUE(GuiThread::instance().call([&] { left = testing::toplevelTitled(title) != nullptr; }));
    EXPECT_FALSE(left);
  });
}

}  // namespace
}  // namespace quillary::desktop

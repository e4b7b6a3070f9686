/*
 * Tests LauncherWindow against FakeSurface, whose showWindow blocks the calling thread until the
 * test calls close(). Because of that block, a second thread runs serveOne while the test thread
 * probes Show, raise counts and pending requests. The fixture builds the launcher from launcherURL
 * of a loopback base and records every URL given to its browse callback in browsed_. The tests
 * cover merging repeated Show calls, raising an open window, monitor scaling, the browser path
 * when no window can be shown, and ending the serve loop by stop token or by destroying the
 * launcher.
 */
#include "cmd/quillary/launcher.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace quillary::cmd {
namespace {

// A desktop whose launcher window stays open until the test closes it.
class FakeSurface : public platform::LauncherSurface {
 public:
  bool webView = true;
  double scale = 1.5;
  bool dpiAware = true;

  // Counts a raise only while a window is open. The return value tells the caller whether there
  // was a window to bring up; once the window has ended it reports false, which the last test
  // checks.
  bool raiseWindow() override {
    std::lock_guard lock(mu_);
    if (open_) ++raised_;
    return open_;
  }
  bool enterPerMonitorDpi() override { return dpiAware; }
  void restoreDpi() override {}
  double primaryMonitorScale() override { return scale; }
  // Returning false without recording anything models a desktop with no web view. Otherwise the
  // call records the URL and size, wakes waitOpen, holds the thread until close() is requested,
  // then resets both flags so a later show starts fresh.
  bool showWindow(const std::string& url, platform::ClientSize client) override {
    std::unique_lock lock(mu_);
    if (!webView) return false;
    opened_.push_back({url, client});
    open_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return closeRequested_; });
    open_ = false;
    closeRequested_ = false;
    return true;
  }

  // When the launcher itself closes the window, this wakes a blocked showWindow just as the test's
  // close() does.
  void closeWindow() override { close(); }

  void waitOpen() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return open_; });
  }
  void close() {
    std::lock_guard lock(mu_);
    closeRequested_ = true;
    cv_.notify_all();
  }
  std::vector<std::pair<std::string, platform::ClientSize>> opened() {
    std::lock_guard lock(mu_);
    return opened_;
  }
  int raised() {
    std::lock_guard lock(mu_);
    return raised_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
  bool closeRequested_ = false;
  int raised_ = 0;
  std::vector<std::pair<std::string, platform::ClientSize>> opened_;
};

class LauncherTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeSurface> surface_ = std::make_shared<FakeSurface>();
  std::vector<std::string> browsed_;
  // The base already ends in a slash, and launcherURL still yields a single slash before
  // "launcher/", as the first test checks.
  LauncherWindow launcher_{launcherURL("http://127.0.0.1:18080/"), surface_,
                           [this](const std::string& url) { browsed_.push_back(url); }};
};

TEST(LauncherURL, EndsInTheLauncherFolder) {
  EXPECT_EQ(launcherURL("http://127.0.0.1:18080"), "http://127.0.0.1:18080/launcher/");
  EXPECT_EQ(launcherURL("http://127.0.0.1:18080//"), "http://127.0.0.1:18080/launcher/");
}

TEST_F(LauncherTest, TwoQuickShowsOpenOneWindow) {
  launcher_.Show();
  launcher_.Show();
  // serveOne stays inside showWindow until close(), so it needs its own thread while this one
  // waits for the window.
  std::jthread loop([&](std::stop_token stop) { EXPECT_TRUE(launcher_.serveOne(stop)); });
  surface_->waitOpen();
  // The single serve consumed both Show calls, leaving nothing queued.
  EXPECT_FALSE(launcher_.requestPending());
  surface_->close();
  loop.join();
  ASSERT_EQ(surface_->opened().size(), 1u);
  // With the default scale of 1.5, the client size is 536×1.5 = 804 by 730×1.5 = 1095.
  EXPECT_EQ(surface_->opened()[0].first, "http://127.0.0.1:18080/launcher/");
  // Per-monitor scaling at 150 %.
  EXPECT_EQ(surface_->opened()[0].second, (platform::ClientSize{804, 1095}));
}

TEST_F(LauncherTest, ShowWhileOpenRaisesTheWindowAndQueuesNothing) {
  launcher_.Show();
  std::jthread loop([&](std::stop_token stop) { launcher_.serveOne(stop); });
  surface_->waitOpen();
  launcher_.Show();
  // Show on an open window raises it once instead of queueing another show.
  EXPECT_EQ(surface_->raised(), 1);
  EXPECT_FALSE(launcher_.requestPending());
  surface_->close();
  loop.join();
  EXPECT_EQ(surface_->opened().size(), 1u);
}

TEST_F(LauncherTest, WithoutDpiAwarenessTheWindowIsNotScaled) {
  surface_->dpiAware = false;
  launcher_.Show();
  std::jthread loop([&](std::stop_token stop) { launcher_.serveOne(stop); });
  surface_->waitOpen();
  surface_->close();
  loop.join();
  // When enterPerMonitorDpi fails, the base 536 by 730 is used and the 1.5 scale is ignored.
  EXPECT_EQ(surface_->opened().at(0).second, (platform::ClientSize{536, 730}));
}

TEST_F(LauncherTest, WithoutAWebViewEveryRequestOpensTheBrowser) {
  surface_->webView = false;
  std::stop_source stop;
  for (int i = 0; i < 2; ++i) {
    launcher_.Show();
    // With showWindow failing, each serve falls back to the browse callback and still returns
    // true.
    EXPECT_TRUE(launcher_.serveOne(stop.get_token()));
  }
  // A count and a value in braces select the fill constructor: two copies of the launcher URL.
  EXPECT_EQ(browsed_, (std::vector<std::string>{2, "http://127.0.0.1:18080/launcher/"}));
}

TEST_F(LauncherTest, TheLoopEndsWhenStopped) {
  std::stop_source stop;
  stop.request_stop();
  // A stop already requested makes serveOne return false before it touches the surface or the
  // browser.
  EXPECT_FALSE(launcher_.serveOne(stop.get_token()));
  EXPECT_TRUE(browsed_.empty());
  EXPECT_TRUE(surface_->opened().empty());
}

TEST(LauncherLoop, RunsOnItsOwnThreadAndStopsWithTheWindow) {
  auto surface = std::make_shared<FakeSurface>();
  surface->webView = false;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::thread::id> browsedOn;
  {
    LauncherWindow launcher("http://127.0.0.1:1/launcher/", surface, [&](const std::string&) {
      std::lock_guard lock(mu);
      browsedOn.push_back(std::this_thread::get_id());
      cv.notify_all();
    });
    // start runs the serve loop on the launcher's own thread, and the callback records that
    // thread's id.
    launcher.start();
    launcher.Show();
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return !browsedOn.empty(); });
  }
  ASSERT_EQ(browsedOn.size(), 1u);
  EXPECT_NE(browsedOn[0], std::this_thread::get_id());
}

TEST(LauncherLoop, AnOpenWindowIsClosedWhenTheLauncherGoes) {
  auto surface = std::make_shared<FakeSurface>();
  {
    LauncherWindow launcher("http://127.0.0.1:1/launcher/", surface, [](const std::string&) {});
    launcher.start();
    launcher.Show();
    // The loop is now blocked in showWindow, so leaving the scope has to close the window or the
    // destructor would wait forever.
    surface->waitOpen();
  }  // would wait for the user without the close
  EXPECT_EQ(surface->opened().size(), 1u);
  EXPECT_FALSE(surface->raiseWindow());
}

}  // namespace
}  // namespace quillary::cmd

/*
 * Drives Tray against RecordingWindow, a window that queues posted messages and runs them on
 * whichever thread calls run. It records the tooltip, the menus, deletes, destruction and every
 * balloon or message box. The fixture's options route each callback into fields the tests check.
 * Its go runs tasks inline and its sleep blocks until stop, so the poller never looks unless a
 * test supplies its own sleep. runWith posts messages and then a quit, whose removeIcon destroys
 * the window and ends the loop, so run returns only after every message is handled. Tests that
 * need the loop elsewhere run it in a jthread and end it with removeIcon.
 */
#include "cmd/quillary/tray.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "cmd/quillary/quit_hook.h"
#include "runtime/log.h"

namespace quillary::cmd {
namespace {

using platform::TrayInput;
using platform::TrayMenuItem;
using platform::TrayMessage;

// The icon's window without a desktop: posted messages run on the thread in runLoop, and what
// the user would see (balloons, message boxes, the menu) is recorded.
class RecordingWindow : public platform::TrayWindow {
 public:
  using Shown = std::function<void(const std::string& title, const std::string& text)>;
  explicit RecordingWindow(Shown shown) : shown_(std::move(shown)) {}

  // loadIcon and create fail only when failAtStep named their step; otherwise they succeed without
  // doing anything.
  runtime::Result<void> loadIcon() override { return failAt("load", "图标加载失败: /icons/16.png"); }
  runtime::Result<void> create() override { return failAt("create", "no watcher"); }
  // The first menu is recorded here, so menus().front() is the menu the icon came with. A refused
  // add still records that menu but leaves the icon not shown.
  runtime::Result<void> addIcon(const std::string& tooltip, const std::vector<TrayMenuItem>& menu) override {
    std::lock_guard lock(mu_);
    tooltip_ = tooltip;
    menus_.push_back(menu);
    iconShown_ = failing_ != "add";
    if (failing_ == "add") return runtime::fail("refused");
    return {};
  }
  // Waits for a message or destruction, and destruction wins, so messages still queued when the
  // window goes are dropped. dispatch runs outside mu_ because handlers call setMenu, post or
  // deleteIcon, which take the same non-recursive mutex.
  void runLoop(const std::function<void(const TrayMessage&)>& dispatch) override {
    for (;;) {
      TrayMessage message;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return destroyed_ || !queue_.empty(); });
        if (destroyed_) return;
        message = queue_.front();
        queue_.pop_front();
      }
      dispatch(message);
    }
  }
  void setMenu(const std::vector<TrayMenuItem>& menu) override {
    std::lock_guard lock(mu_);
    menus_.push_back(menu);
  }
  void deleteIcon() override {
    std::lock_guard lock(mu_);
    iconShown_ = false;
    ++deletes_;
  }
  // Wakes runLoop so it returns; this is how run ends in every test here.
  void destroy() override {
    std::lock_guard lock(mu_);
    destroyed_ = true;
    cv_.notify_all();
  }
  // Balloons and message boxes go to the same recorder; tests tell them apart by title.
  void balloon(const std::string& title, const std::string& text) override { shown_(title, text); }
  void messageBox(const std::string& title, const std::string& text) override { shown_(title, text); }
  // After destroy a post is refused, which tests use to see that the window is gone.
  bool post(TrayMessage message) override {
    std::lock_guard lock(mu_);
    if (destroyed_) return false;
    queue_.push_back(message);
    cv_.notify_all();
    return true;
  }

  // Not locked: tests call it before run starts.
  void failAtStep(std::string step) { failing_ = std::move(step); }
  bool iconShown() {
    std::lock_guard lock(mu_);
    return iconShown_;
  }
  std::string tooltip() {
    std::lock_guard lock(mu_);
    return tooltip_;
  }
  // Every menu the icon was given, the first one with the icon.
  std::vector<std::vector<TrayMenuItem>> menus() {
    std::lock_guard lock(mu_);
    return menus_;
  }
  int deletes() {
    std::lock_guard lock(mu_);
    return deletes_;
  }
  bool destroyed() {
    std::lock_guard lock(mu_);
    return destroyed_;
  }

 private:
  runtime::Result<void> failAt(const std::string& step, const std::string& message) {
    if (failing_ == step) return runtime::fail(message);
    return {};
  }

  Shown shown_;
  std::string failing_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<TrayMessage> queue_;
  bool destroyed_ = false;
  bool iconShown_ = false;
  int deletes_ = 0;
  std::string tooltip_;
  std::vector<std::vector<TrayMenuItem>> menus_;
};

// can_apply follows the state, so only a "ready" status can be applied.
update::UpdateStatus statusOf(std::string state, std::string version = "", std::string err = "") {
  update::UpdateStatus s;
  s.app.state = std::move(state);
  s.app.version = std::move(version);
  s.app.err = std::move(err);
  s.can_apply = s.app.state == "ready";
  return s;
}

class TrayTest : public ::testing::Test {
 protected:
  // Each Tray copies window_ as it is at this call, so freshWindow must come before the Tray is
  // built.
  TrayOptions options() {
    TrayOptions o;
    o.exePath = "/opt/solvantis/quillary";
    o.stateRoot = "/home/u/.quillary";
    o.uiURL = "http://127.0.0.1:18080";
    o.version = "v0.16.6";
    o.window = window_;
    // The path checks catch a tray passing the wrong argument; the mark reports autostart_.
    o.autostartShown = [this](const std::string& exe) {
      EXPECT_EQ(exe, "/opt/solvantis/quillary");
      return AutostartShown{.offered = true, .registered = autostart_};
    };
    o.toggleAutostart = [this](const std::string& root, const std::string& exe) {
      EXPECT_EQ(root, "/home/u/.quillary");
      EXPECT_EQ(exe, "/opt/solvantis/quillary");
      autostart_ = !autostart_;
      return autostart_;
    };
    o.openBrowser = [this](const std::string& url) { browsed_.push_back(url); };
    o.postJSON = [this](const std::string& url) {
      posted_.push_back(url);
      return showStatus_;
    };
    // Records whether the icon was still shown when exit ran, which proves shutdown removes it
    // first.
    o.exit = [this](int code) {
      exits_.push_back(code);
      iconAtExit_ = window_->iconShown();
    };
    // Inline runner: update work finishes on the loop thread before the next message, so its
    // effects are in place when runWith returns.
    o.go = [](std::function<void()> fn) { fn(); };
    // Blocks until the poller's stop token fires, then reports a stop, so the poller never looks.
    o.sleep = [](std::stop_token stop, std::chrono::milliseconds) {
      std::mutex mu;
      std::condition_variable_any cv;
      std::unique_lock lock(mu);
      cv.wait(lock, stop, [] { return false; });
      return false;
    };
    return o;
  }
  // checkNow moves status_ on to afterCheck_, as a real check would. applyAndRestart always fails,
  // so the tray's failure balloon can be seen.
  void withUpdater(TrayOptions& o) {
    o.updateStatus = [this] {
      std::lock_guard lock(mu_);
      return status_;
    };
    o.checkNow = [this](const runtime::Context&) {
      std::lock_guard lock(mu_);
      ++checks_;
      status_ = afterCheck_;
    };
    o.applyAndRestart = [this]() -> runtime::Result<void> {
      ++applies_;
      return runtime::fail("update: 下载/应用正在进行");
    };
  }
  // Posts the messages and a final quit, then runs the tray until it has handled them.
  void runWith(Tray& tray, std::vector<platform::TrayMessage> messages) {
    for (const auto& m : messages) ASSERT_TRUE(window_->post(m));
    // The quit goes last, so every earlier message is handled before shutdown destroys the window.
    ASSERT_TRUE(window_->post({TrayInput::Command, kTrayQuit}));
    ASSERT_TRUE(tray.run());
  }
  // A new window for a second tray in the same test; what it shows is recorded afresh.
  void freshWindow() {
    // Replaces window_ and clears shown_, so each table case sees only its own tray's output.
    window_ = recordingWindow();
    std::lock_guard lock(mu_);
    shown_.clear();
  }
  std::shared_ptr<RecordingWindow> recordingWindow() {
    // The recorder also notifies cv_, which tests share with their own waits on mu_.
    return std::make_shared<RecordingWindow>([this](const std::string& title, const std::string& text) {
      std::lock_guard lock(mu_);
      shown_.emplace_back(title, text);
      cv_.notify_all();
    });
  }
  std::vector<std::pair<std::string, std::string>> shown() {
    std::lock_guard lock(mu_);
    return shown_;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, std::string>> shown_;
  std::shared_ptr<RecordingWindow> window_ = recordingWindow();
  // Starts registered, so the first menu shows the autostart mark.
  bool autostart_ = true;
  // What postJSON reports; 200 means the launcher answered.
  int showStatus_ = 200;
  std::vector<std::string> browsed_, posted_;
  std::vector<int> exits_;
  bool iconAtExit_ = true;
  update::UpdateStatus status_ = statusOf("idle");
  update::UpdateStatus afterCheck_ = statusOf("idle");
  int checks_ = 0, applies_ = 0;
};

TEST_F(TrayTest, WithoutAnUpdaterTheMenuHasNoUpdateItem) {
  Tray tray(options());
  const std::vector<TrayMenuItem> want{{kTrayOpenUI, "打开界面"},
                                       {},
                                       {kTrayAutostart, "开机自启", true, true},
                                       {},
                                       {kTrayCleanWps, "清理WPS插件缓存"},
                                       {kTrayQuit, "退出"}};
  // Without an updater the autostart item sits at index 2.
  EXPECT_EQ(tray.menu(), want);
  // Asking for an update does nothing without an updater.
  runWith(tray, {{TrayInput::Command, kTrayUpdate}});
  // The update command returned at once, so nothing was shown.
  EXPECT_TRUE(shown().empty());
  // The icon came with that menu.
  ASSERT_FALSE(window_->menus().empty());
  EXPECT_EQ(window_->menus().front(), want);
}

TEST_F(TrayTest, TheUpdateItemNamesAReadyVersion) {
  auto o = options();
  withUpdater(o);
  Tray tray(std::move(o));
  EXPECT_EQ(tray.menu().at(2), (TrayMenuItem{kTrayUpdate, "检查更新"}));
  status_ = statusOf("ready", "v0.17.0");
  EXPECT_EQ(tray.menu().at(2), (TrayMenuItem{kTrayUpdate, "重启更新(v0.17.0)"}));
  // A version without its leading v gets one, and one already carrying it is not doubled.
  status_ = statusOf("ready", "0.17.0");
  EXPECT_EQ(tray.menu().at(2), (TrayMenuItem{kTrayUpdate, "重启更新(v0.17.0)"}));
}

TEST_F(TrayTest, TheAutostartItemTogglesAndItsCheckMarkFollows) {
  auto sink = std::make_shared<runtime::CaptureSink>();
  // The process logger is swapped for a capturing one and restored after the run, so the toggle's
  // log line can be checked.
  runtime::Logger saved = runtime::logger();
  runtime::set_logger(runtime::Logger(sink));
  Tray tray(options());
  runWith(tray, {{TrayInput::Command, kTrayAutostart}});
  runtime::set_logger(saved);
  EXPECT_FALSE(autostart_);
  EXPECT_EQ(tray.menu().at(2), (TrayMenuItem{kTrayAutostart, "开机自启", false, true}));
  // The icon's menu was given the new mark.
  auto menus = window_->menus();
  // Two menus: the one addIcon got and the one showMenu gave after the toggle.
  ASSERT_EQ(menus.size(), 2u);
  EXPECT_TRUE(menus[0].at(2).checked);
  EXPECT_FALSE(menus[1].at(2).checked);
  bool logged = false;
  for (const auto& line : sink->lines())
    logged |= line.find("开机自启已切换") != std::string::npos && line.find("on=false") != std::string::npos;
  EXPECT_TRUE(logged);
}

TEST_F(TrayTest, QuitRemovesTheIconBeforeTheExit) {
  Tray tray(options());
  runWith(tray, {});
  EXPECT_EQ(exits_, std::vector<int>{0});
  EXPECT_FALSE(iconAtExit_);
  // The window was destroyed by the quit, so it takes no more messages.
  EXPECT_FALSE(window_->post({TrayInput::IconClick}));
}

TEST_F(TrayTest, AClickShowsTheLauncherOrOpensTheUpdatePage) {
  struct Case {
    int status;
    std::vector<std::string> browsed;
  } cases[] = {
      {200, {}}, {503, {"http://127.0.0.1:18080/update"}}, {0, {"http://127.0.0.1:18080/update"}},  // no answer
  };
  // 200 ends at the launcher; 503 and 0 both fall back to the update page.
  for (const auto& c : cases) {
    freshWindow();
    browsed_.clear();
    posted_.clear();
    showStatus_ = c.status;
    Tray tray(options());
    runWith(tray, {{TrayInput::BalloonClick}});
    // The POST is tried in every case, even when the browser opens afterwards.
    EXPECT_EQ(posted_, std::vector<std::string>{"http://127.0.0.1:18080/api/launcher/show"}) << c.status;
    EXPECT_EQ(browsed_, c.browsed) << c.status;
  }
}

TEST_F(TrayTest, OpenInterfaceOpensTheBrowserAtTheInterface) {
  Tray tray(options());
  runWith(tray, {{TrayInput::Command, kTrayOpenUI}});
  EXPECT_EQ(browsed_, std::vector<std::string>{"http://127.0.0.1:18080"});
}

TEST_F(TrayTest, UpdateChecksOrAppliesAndReportsFailuresInBalloons) {
  auto o = options();
  withUpdater(o);
  Tray tray(std::move(o));
  // The first tray starts idle, so the command checks; the check moves the status to error, and
  // its err text becomes the balloon.
  afterCheck_ = statusOf("error", "", "manifest: 502");
  runWith(tray, {{TrayInput::Command, kTrayUpdate}});
  EXPECT_EQ(checks_, 1);
  EXPECT_EQ(applies_, 0);
  EXPECT_EQ(shown(), (std::vector<std::pair<std::string, std::string>>{{"检查更新失败", "manifest: 502"}}));

  freshWindow();
  auto o2 = options();
  withUpdater(o2);
  Tray ready(std::move(o2));
  // can_apply makes the command apply instead of check, and the failed apply shows its error.
  status_ = statusOf("ready", "v0.17.0");
  runWith(ready, {{TrayInput::Command, kTrayUpdate}});
  // Still 1 from the first tray: the ready tray never checked.
  EXPECT_EQ(checks_, 1);
  EXPECT_EQ(applies_, 1);
  EXPECT_EQ(shown(), (std::vector<std::pair<std::string, std::string>>{{"应用更新失败", "update: 下载/应用正在进行"}}));
}

TEST_F(TrayTest, QuittingLetsGoOfAnUpdateCheckWaitingOnItsServer) {
  auto o = options();
  withUpdater(o);
  // The default task runner: a thread the tray joins when it goes.
  o.go = nullptr;
  std::promise<void> started;
  std::promise<bool> ended;
  // A manifest server that never answers: the check ends only when its context does.
  o.checkNow = [&](const runtime::Context& ctx) {
    started.set_value();
    // The test expects true here, meaning the context ended well before the five minutes ran out.
    ended.set_value(ctx.wait_for(std::chrono::minutes(5)));
  };
  auto cancelled = ended.get_future();
  {
    // The enclosing block ends the Tray's life, so its destructor joins the check's thread before
    // the result is read.
    Tray tray(std::move(o));
    std::jthread menu([&] {
      ASSERT_TRUE(window_->post({TrayInput::Command, kTrayUpdate}));
      // Quit is posted only once the check is waiting, so the removal really interrupts it.
      started.get_future().wait();
      ASSERT_TRUE(window_->post({TrayInput::Command, kTrayQuit}));
    });
    ASSERT_TRUE(tray.run());
  }
  EXPECT_EQ(exits_, std::vector<int>{0});
  EXPECT_TRUE(cancelled.get());
}

TEST_F(TrayTest, EachReadyVersionIsAnnouncedOnce) {
  auto o = options();
  withUpdater(o);
  // The poller looks five times, the status moving on between looks, then waits to be stopped.
  std::vector<update::UpdateStatus> script{statusOf("idle"), statusOf("ready", "v0.17.0"), statusOf("ready", "v0.17.0"),
                                           statusOf("ready", "v0.18.0"), statusOf("ready", "v0.18.0")};
  std::size_t looks = 0;
  bool pollerDone = false;
  // Each call until the script runs out sets the next status and lets the poller look. The sixth
  // call marks the poller done and blocks until stop.
  o.sleep = [&](std::stop_token stop, std::chrono::milliseconds pause) {
    EXPECT_EQ(pause, std::chrono::seconds(3));
    std::unique_lock lock(mu_);
    if (looks < script.size()) {
      status_ = script[looks++];
      return true;
    }
    pollerDone = true;
    cv_.notify_all();
    std::condition_variable_any wake;
    // The wait releases mu_, so the test thread can read pollerDone.
    wake.wait(lock, stop, [] { return false; });
    return false;
  };
  Tray tray(std::move(o));
  std::jthread running([&] { EXPECT_TRUE(tray.run()); });
  {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return pollerDone; });
  }
  // Removal ends the loop; run then stops its poller thread, which ends this blocked sleep.
  tray.removeIcon();
  running.join();
  EXPECT_EQ(shown(),
            (std::vector<std::pair<std::string, std::string>>{{"发现新版本", "v0.17.0 已就绪,点击打开更新页安装"},
                                                              {"发现新版本", "v0.18.0 已就绪,点击打开更新页安装"}}));
  // The poller remembered v0.17.0. v0.19.0 was never seen, so the second call gives false and
  // remembers it.
  EXPECT_TRUE(tray.notifiedOnce("ready:v0.17.0"));
  EXPECT_FALSE(tray.notifiedOnce("ready:v0.19.0"));
  // The update item followed each new state, and the menu was given again only on a change.
  std::vector<std::string> updateTexts;
  for (const auto& menu : window_->menus()) updateTexts.push_back(menu.at(2).text);
  // Three menus for five looks: the idle look and each repeated ready look matched the menu
  // already shown.
  EXPECT_EQ(updateTexts, (std::vector<std::string>{"检查更新", "重启更新(v0.17.0)", "重启更新(v0.18.0)"}));
}

TEST_F(TrayTest, TheMenuFollowsAnAutostartSwitchMadeElsewhere) {
  auto o = options();
  bool looked = false;
  o.sleep = [&](std::stop_token stop, std::chrono::milliseconds) {
    std::unique_lock lock(mu_);
    if (!looked) {
      looked = true;
      autostart_ = false;  // the settings page switched it off
      return true;
    }
    // Reached only after the first look's showMenu, so the second menu is already given.
    cv_.notify_all();
    std::condition_variable_any wake;
    wake.wait(lock, stop, [] { return false; });
    return false;
  };
  Tray tray(std::move(o));
  std::jthread running([&] { EXPECT_TRUE(tray.run()); });
  {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return window_->menus().size() == 2; });
  }
  tray.removeIcon();
  running.join();
  EXPECT_FALSE(window_->menus().back().at(2).checked);
}

TEST_F(TrayTest, TextsAreCutToTheIconsMembers) {
  auto o = options();
  // 201 characters of version, far past the tooltip's limit.
  o.version = "v" + std::string(200, '9');
  // The poller's first pause comes once the icon is up.
  std::promise<void> up;
  // The poller starts after addIcon, so its first sleep shows the icon is up and the balloon below
  // will be shown.
  o.sleep = [&](std::stop_token stop, std::chrono::milliseconds) {
    up.set_value();
    std::mutex mu;
    std::unique_lock lock(mu);
    std::condition_variable_any().wait(lock, stop, [] { return false; });
    return false;
  };
  Tray tray(std::move(o));
  std::jthread running([&] { EXPECT_TRUE(tray.run()); });
  up.get_future().wait();
  // Called from the test thread while the icon is alive; 100 and 300 characters are cut to 63 and
  // 255.
  tray.balloon(std::string(100, 't'), std::string(300, 'x'));
  ASSERT_TRUE(window_->post({TrayInput::Command, kTrayQuit}));
  running.join();
  // 14 units of name and "v", then the version's nines up to 127 units.
  EXPECT_EQ(window_->tooltip(), "Solvantis 青简 v" + std::string(113, '9'));
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(shown()[0], (std::pair{std::string(63, 't'), std::string(255, 'x')}));
}

TEST_F(TrayTest, ASetUpThatFailsNamesTheStep) {
  struct Case {
    std::string step;
    std::string err;
    int deletesOnRemove;  // a failed add still leaves an icon to delete
  } cases[] = {
      {"load", "图标加载失败: /icons/16.png", 0},
      {"create", "托盘窗口创建失败: no watcher", 0},
      {"add", "托盘图标注册失败: refused", 1},
  };
  // A load failure comes back as the window gave it; create and add failures are prefixed with
  // their step.
  for (const auto& c : cases) {
    freshWindow();
    window_->failAtStep(c.step);
    Tray tray(options());
    auto ran = tray.run();
    ASSERT_FALSE(ran) << c.step;
    EXPECT_EQ(ran.error().message(), c.err);
    // Only the add failure left a window with alive_ set, so only that case deletes the icon and
    // destroys the window, once each.
    tray.removeIcon();
    EXPECT_EQ(window_->deletes(), c.deletesOnRemove) << c.step;
    EXPECT_EQ(window_->destroyed(), c.deletesOnRemove == 1) << c.step;
  }
}

TEST_F(TrayTest, BalloonsNeedALiveIcon) {
  Tray tray(options());
  // Before run alive_ is false, and after the quit it is false again, so both balloons are
  // dropped.
  tray.balloon("发现新版本", "before the icon");
  runWith(tray, {});
  tray.balloon("发现新版本", "after the icon");
  EXPECT_TRUE(shown().empty());
}

TEST_F(TrayTest, CleaningShowsItsResultInAMessageBox) {
  auto o = options();
  o.cleanWpsCache = [] {
    // AuthRemoved 1 and CachesRemoved 2, with no error.
    return std::pair<wps::Cleaned, std::optional<runtime::Error>>{{1, false, 2, false}, std::nullopt};
  };
  Tray tray(std::move(o));
  runWith(tray, {{TrayInput::Command, kTrayCleanWps}});
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(shown()[0].first, "清理WPS插件缓存");
  // Compared with cleanWpsMessage itself, so this test checks the routing and the title rather
  // than the wording.
  EXPECT_EQ(shown()[0].second, cleanWpsMessage({1, false, 2, false}, std::nullopt));
}

TEST(CleanWpsMessage, NamesWhatHappened) {
  const std::string advice = "\n\n重新打开 WPS 会再弹一次「允许」确认,点允许后侧边栏即恢复。";
  // The coded error takes the running branch. A failure with a nonzero count still reports only
  // the failure. An empty Cleaned gives the nothing-found text, and the detached and block-list
  // flags each add their note.
  struct Case {
    wps::Cleaned cleaned;
    std::optional<runtime::Error> err;
    std::string want;
  } cases[] = {
      {{},
       runtime::Error::coded("wps_running", "wps 在运行,先完全退出再清理"),
       "检测到 WPS 正在运行。\n请先完全退出 WPS,再点本菜单清理。"},
      {{1, false, 0, false},
       runtime::Error("remove cache: permission denied"),
       "清理失败: remove cache: permission denied"},
      {{}, std::nullopt, "未发现残留的插件缓存。\n\n若侧边栏仍不展开,请完全退出 WPS 后再试一次。"},
      {{2, false, 3, false}, std::nullopt, "已清理 WPS 插件缓存:\n· 授权记录移除 2 条\n· 页面缓存删除 3 处" + advice},
      {{0, true, 0, true},
       std::nullopt,
       "已清理 WPS 插件缓存:\n· 授权记录移除 0 条(授权文件异常,已搁置待 WPS 重建)\n· 页面缓存删除 0 处\n· "
       "主机屏蔽名单已清除" +
           advice},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanWpsMessage(c.cleaned, c.err), c.want);
}

TEST_F(TrayTest, ARemovalBeforeTheIconExistsMakesRunReturnAtOnce) {
  Tray tray(options());
  // removeIcon before run sets removed_, so run destroys its new window and succeeds with no icon
  // shown.
  tray.removeIcon();
  EXPECT_TRUE(tray.run());
  EXPECT_FALSE(window_->iconShown());
}

TEST(QuitHook, RemovesTheIconThenHandsOverTheFirstCode) {
  QuitHook quit;
  int removed = 0;
  quit.setRemoveIcon([&] { ++removed; });
  std::jthread quitter([&] { quit.quit(1); });
  EXPECT_EQ(quit.wait(), 1);
  quitter.join();
  EXPECT_TRUE(quit.quitting());
  // The second quit leaves the code at the first one's 1 but runs the removal again, so removed
  // counts 2.
  quit.quit(0);
  EXPECT_EQ(quit.wait(), 1);
  EXPECT_EQ(removed, 2);
}

}  // namespace
}  // namespace quillary::cmd

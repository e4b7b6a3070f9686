/*
 * Runs the notification-area icon on the thread that calls run. run loads and creates the window,
 * shows the icon with a menu built from the option callbacks, starts a poller thread, then hands
 * each window message to handle. Menu commands reach the callbacks, and slow update work goes
 * through go, which by default keeps a joinable thread per task. mu_ guards the window flags, the
 * announced keys and the last menu given, all of which the message thread and the poller share.
 * removeIcon cancels life_ and destroys the window, which ends the loop; the destructor then joins
 * any tasks left.
 */
#include "cmd/quillary/tray.h"

#include <exception>

#include <fmt/format.h>

#include "runtime/log.h"

namespace quillary::cmd {
using runtime::kv;

namespace {

constexpr const char* kCleanTitle = "清理WPS插件缓存";
// The pause between the poller's looks at the updater and the autostart switch.
constexpr auto kPollPause = std::chrono::seconds(3);

// Version texts mostly carry their "v" already; never show it twice.
std::string withV(const std::string& version) { return version.starts_with('v') ? version : "v" + version; }

std::string trimSlash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// The wait's predicate is always false, so it ends only at the timeout or a stop request. A full
// pause gives true, and a stop gives false, which ends the poller's loop.
bool realSleep(std::stop_token stop, std::chrono::milliseconds pause) {
  std::mutex mu;
  std::condition_variable_any cv;
  std::unique_lock lock(mu);
  return !cv.wait_for(lock, stop, pause, [] { return false; }) && !stop.stop_requested();
}

}  // namespace

// A null updater leaves the options as they were, so the menu gets no update item. Each lambda
// holds its own copy of the shared pointer, which keeps the manager alive.
void bindUpdater(TrayOptions& options, std::shared_ptr<update::Manager> updater) {
  if (!updater) return;
  options.updateStatus = [updater] { return updater->Status(); };
  options.checkNow = [updater](const runtime::Context& ctx) { updater->CheckNow(ctx); };
  options.applyAndRestart = [updater] { return updater->ApplyAndRestart(); };
}

// Checks in a fixed order: the running-program error, then any other error, then an empty result
// equal to a default Cleaned, and only then the counts. For example, AuthRemoved 2 and
// CachesRemoved 3 give two count lines followed by the reopen advice.
std::string cleanWpsMessage(const wps::Cleaned& cleaned, const std::optional<runtime::Error>& err) {
  if (err && err->is(wps::kWpsRunningCode)) return "检测到 WPS 正在运行。\n请先完全退出 WPS,再点本菜单清理。";
  if (err) return "清理失败: " + err->message();
  if (cleaned == wps::Cleaned{}) return "未发现残留的插件缓存。\n\n若侧边栏仍不展开,请完全退出 WPS 后再试一次。";
  std::string text = "已清理 WPS 插件缓存:\n";
  text += fmt::format("· 授权记录移除 {} 条", cleaned.AuthRemoved);
  if (cleaned.AuthDetached) text += "(授权文件异常,已搁置待 WPS 重建)";
  text += fmt::format("\n· 页面缓存删除 {} 处", cleaned.CachesRemoved);
  if (cleaned.BlockIniGone) text += "\n· 主机屏蔽名单已清除";
  text += "\n\n重新打开 WPS 会再弹一次「允许」确认,点允许后侧边栏即恢复。";
  return text;
}

Tray::Tray(TrayOptions options) : o_(std::move(options)) {
  if (!o_.sleep) o_.sleep = realSleep;
}

Tray::~Tray() {
  // life_ is cancelled first so a task waiting on an update server returns. The tasks are moved
  // out under tasksMu_ and joined after it is released.
  life_.cancel();
  std::vector<std::jthread> tasks;
  {
    std::lock_guard lock(tasksMu_);
    tasks.swap(tasks_);
  }
  tasks.clear();  // joins
}

runtime::Result<void> Tray::run() {
  try {
    if (!o_.window) return runtime::fail("托盘窗口创建失败: no window");
    // A failed icon load is returned unchanged, while create and addIcon failures get a prefix
    // naming their step.
    if (auto loaded = o_.window->loadIcon(); !loaded) return loaded;
    if (auto created = o_.window->create(); !created) {
      return runtime::fail(created.error().rewrap("托盘窗口创建失败: " + created.error().message()));
    }
    {
      std::lock_guard lock(mu_);
      // removeIcon ran before the window existed: the new window is destroyed and run succeeds
      // without showing anything.
      if (removed_) {
        o_.window->destroy();
        return {};
      }
      hasWindow_ = true;
      alive_ = true;
      shownMenu_ = menu();
      // A failed add leaves `alive_` set, so removeIcon still cleans up the window.
      auto tooltip = platform::fitUnits("Solvantis 青简 " + withV(o_.version), platform::kTooltipUnits);
      if (auto added = o_.window->addIcon(tooltip, shownMenu_); !added) {
        return runtime::fail(added.error().rewrap("托盘图标注册失败: " + added.error().message()));
      }
    }
    // The poller starts only once the icon is up. As a local jthread it is stopped and joined when
    // run returns, after runLoop ends on the window's destruction.
    std::jthread poller([this](std::stop_token stop) { pollUpdate(stop); });
    o_.window->runLoop([this](const platform::TrayMessage& message) { handle(message); });
    return {};
  } catch (const std::exception& e) {
    return runtime::fail(fmt::format("托盘初始化 panic: {}", e.what()));
  }
}

void Tray::removeIcon() {
  // removed_ is set on every call, so a later run returns at once. The delete and destroy happen
  // only while the icon is alive, so repeated calls do nothing more.
  life_.cancel();
  std::lock_guard lock(mu_);
  removed_ = true;
  if (!hasWindow_ || !alive_) return;
  o_.window->deleteIcon();
  alive_ = false;
  o_.window->destroy();
  hasWindow_ = false;
}

void Tray::shutdown() {
  // The icon goes before exit, so the process does not end with the icon still registered.
  removeIcon();
  if (o_.exit) o_.exit(0);
}

void Tray::balloon(const std::string& title, const std::string& text) {
  std::lock_guard lock(mu_);
  // Balloons before the icon is up or after its removal are dropped. Texts are cut to the icon's
  // limits.
  if (alive_) {
    o_.window->balloon(platform::fitUnits(title, platform::kBalloonTitleUnits),
                       platform::fitUnits(text, platform::kBalloonTextUnits));
  }
}

bool Tray::notifiedOnce(const std::string& key) {
  std::lock_guard lock(mu_);
  // insert reports false for a key already present, which becomes true here.
  return !notified_.insert(key).second;
}

void Tray::msgBox(const std::string& title, const std::string& text) { o_.window->messageBox(title, text); }

std::vector<platform::TrayMenuItem> Tray::menu() const {
  // The order is open, separator, update item (only with updateStatus), autostart, separator,
  // cache clean, quit. The menu is rebuilt from the callbacks each time, so it shows their current
  // state.
  std::vector<platform::TrayMenuItem> items{{kTrayOpenUI, "打开界面"}, {}};
  if (o_.updateStatus) {
    auto status = o_.updateStatus();
    items.push_back(
        {kTrayUpdate, status.app.state == "ready" ? "重启更新(" + withV(status.app.version) + ")" : "检查更新"});
  }
  // Without autostartShown the item shows unchecked and not offered.
  auto autostart = o_.autostartShown ? o_.autostartShown(o_.exePath) : AutostartShown{false, false};
  items.push_back({kTrayAutostart, "开机自启", autostart.registered, true, autostart.offered});
  items.push_back({});
  items.push_back({kTrayCleanWps, "清理WPS插件缓存"});
  items.push_back({kTrayQuit, "退出"});
  return items;
}

void Tray::handle(const platform::TrayMessage& message) {
  switch (message.input) {
    case platform::TrayInput::Command:
      command(message.command);
      break;
    case platform::TrayInput::IconClick:
    case platform::TrayInput::BalloonClick:
      showLauncher();
      break;
    case platform::TrayInput::MenuRequest:
      showMenu();
      break;
  }
}

void Tray::command(int id) {
  switch (id) {
    case kTrayOpenUI:
      if (o_.openBrowser) o_.openBrowser(o_.uiURL);
      break;
    case kTrayUpdate:
      updateAction();
      break;
    case kTrayAutostart:
      // The menu is refreshed right after a toggle, so the check mark follows without waiting for
      // the poller.
      if (o_.toggleAutostart) {
        bool on = o_.toggleAutostart(o_.stateRoot, o_.exePath);
        runtime::logger().info("开机自启已切换", {kv("on", on)});
      }
      showMenu();
      break;
    case kTrayCleanWps:
      cleanWPS();
      break;
    case kTrayQuit:
      shutdown();
      break;
    default:
      break;
  }
}

void Tray::showMenu() {
  // The menu is built before mu_ is taken, so the callbacks run unlocked. An unchanged menu is not
  // given to the window again.
  auto items = menu();
  std::lock_guard lock(mu_);
  if (!alive_ || items == shownMenu_) return;
  shownMenu_ = items;
  o_.window->setMenu(items);
}

void Tray::showLauncher() {
  // Only a 200 counts; any other status, including 0 for no answer, opens the update page instead.
  if (o_.postJSON && o_.postJSON(trimSlash(o_.uiURL) + "/api/launcher/show") == 200) return;
  if (o_.openBrowser) o_.openBrowser(o_.uiURL + "/update");
}

void Tray::updateAction() {
  if (!o_.updateStatus) return;
  if (o_.updateStatus().can_apply) {
    applyUpdate();
    return;
  }
  // The check runs through go so the icon's thread keeps handling messages. Passing life_ lets
  // removing the icon end a check that is still waiting.
  go([this] {
    if (o_.checkNow) o_.checkNow(life_);
    auto status = o_.updateStatus();
    if (status.app.state == "error") balloon("检查更新失败", status.app.err);
    showMenu();
  });
}

void Tray::applyUpdate() {
  // The guards are repeated because applyUpdate is public and callable on its own.
  if (!o_.updateStatus || !o_.applyAndRestart || !o_.updateStatus().can_apply) return;
  go([this] {
    // Success ends the process; only a failure comes back.
    if (auto applied = o_.applyAndRestart(); !applied) {
      runtime::logger().warn("update: 应用失败", {kv("err", applied.error())});
      balloon("应用更新失败", applied.error().message());
    }
  });
}

void Tray::pollUpdate(std::stop_token stop) {
  // Each look refreshes the menu first, which picks up autostart changes made elsewhere. The key
  // carries the version, so v0.17.0 seen on several looks gives one balloon.
  while (o_.sleep(stop, kPollPause)) {
    showMenu();
    if (!o_.updateStatus) continue;
    auto status = o_.updateStatus();
    if (status.app.state == "ready" && !notifiedOnce("ready:" + status.app.version)) {
      balloon("发现新版本", withV(status.app.version) + " 已就绪,点击打开更新页安装");
    }
  }
}

void Tray::cleanWPS() {
  if (!o_.cleanWpsCache) return;
  auto [cleaned, err] = o_.cleanWpsCache();
  msgBox(kCleanTitle, cleanWpsMessage(cleaned, err));
}

void Tray::go(std::function<void()> fn) {
  // An injected runner takes the task; otherwise it gets a jthread kept in tasks_ until the
  // destructor joins it.
  if (o_.go) {
    o_.go(std::move(fn));
    return;
  }
  std::lock_guard lock(tasksMu_);
  tasks_.emplace_back(std::move(fn));
}

}  // namespace quillary::cmd

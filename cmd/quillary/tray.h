#pragma once
// The notification-area icon: its menu (open the interface, update, autostart, WPS cache
// cleaning, quit), the click that shows the launcher, and the poller that announces a ready
// update. Everything it acts on comes in as callbacks, so it runs alone in tests.

#include <condition_variable>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/tray.h"
#include "runtime/context.h"
#include "runtime/error.h"
#include "update/manager.h"
#include "wps/clean.h"

namespace quillary::cmd {

enum TrayCommand : int {
  kTrayOpenUI = 1001,
  kTrayUpdate = 1002,
  kTrayAutostart = 1003,
  kTrayQuit = 1004,
  kTrayCleanWps = 1005,
};

struct AutostartShown {
  bool offered = true;
  bool registered = false;
};

struct TrayOptions {
  std::string exePath;
  std::string stateRoot;
  std::string uiURL;
  std::string version;
  std::shared_ptr<platform::TrayWindow> window;

  // The updater; without `updateStatus` there is none and the menu has no update item.
  std::function<update::UpdateStatus()> updateStatus;
  std::function<void(const runtime::Context&)> checkNow;
  std::function<runtime::Result<void>()> applyAndRestart;

  // The autostart item as it shows: whether this program may register itself at log-in at all,
  // and whether its login entry is in place. The check mark shows the entry, not the wish.
  std::function<AutostartShown(const std::string& exePath)> autostartShown;
  // Gives the new state.
  std::function<bool(const std::string& stateRoot, const std::string& exePath)> toggleAutostart;
  std::function<std::pair<wps::Cleaned, std::optional<runtime::Error>>()> cleanWpsCache;

  std::function<void(const std::string& url)> openBrowser;
  // The status of a POST with an empty JSON body to `url`; 0 when no answer came.
  std::function<int(const std::string& url)> postJSON;
  // Ends the process.
  std::function<void(int code)> exit;
  // Runs the update check and the update installation off the icon's thread. Default: a
  // thread the tray joins when it goes.
  std::function<void(std::function<void()>)> go;
  // The pause between looks at the updater and the autostart switch; false when `stop` ended it.
  // Default: real time.
  std::function<bool(std::stop_token stop, std::chrono::milliseconds pause)> sleep;
};

// The updater's calls bound into `options`.
void bindUpdater(TrayOptions& options, std::shared_ptr<update::Manager> updater);

// The message box text after a WPS cache clean.
std::string cleanWpsMessage(const wps::Cleaned& cleaned, const std::optional<runtime::Error>& err);

class Tray {
 public:
  explicit Tray(TrayOptions options);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Shows the icon and runs its loop on the calling thread until the icon is removed.
  runtime::Result<void> run();
  // Safe from any thread and more than once.
  void removeIcon();
  // Removes the icon, then ends the process with 0.
  void shutdown();
  void balloon(const std::string& title, const std::string& text);
  // True when `key` was seen before; remembers it otherwise.
  bool notifiedOnce(const std::string& key);
  void msgBox(const std::string& title, const std::string& text);

  std::vector<platform::TrayMenuItem> menu() const;
  void command(int id);
  // Brings the icon's menu in line with the updater and the autostart switch.
  void showMenu();
  void showLauncher();
  void updateAction();
  void applyUpdate();
  // Every few seconds: the menu follows changes made elsewhere, a ready update is announced once.
  void pollUpdate(std::stop_token stop);
  void cleanWPS();

 private:
  void handle(const platform::TrayMessage& message);
  void go(std::function<void()> fn);

  TrayOptions o_;
  std::mutex mu_;
  bool hasWindow_ = false;
  bool alive_ = false;
  bool removed_ = false;  // removeIcon came first: run shows nothing
  std::set<std::string> notified_;
  // Ends with the icon: an update check still waiting on its server is let go.
  runtime::Context life_;
  std::vector<platform::TrayMenuItem> shownMenu_;  // under mu_

  std::mutex tasksMu_;
  std::vector<std::jthread> tasks_;
};

}  // namespace quillary::cmd

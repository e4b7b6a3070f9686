#pragma once
// The launcher window: at most one open, shown on request from any thread (a second start, an
// icon click, the launcher route), opened on a thread of its own.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "platform/launcher.h"

namespace quillary::cmd {

// The launcher page under the web interface's address.
std::string launcherURL(const std::string& uiURL);

class LauncherWindow {
 public:
  using OpenBrowser = std::function<void(const std::string& url)>;
  LauncherWindow(std::string url, std::shared_ptr<platform::LauncherSurface> surface, OpenBrowser openBrowser);
  ~LauncherWindow();
  LauncherWindow(const LauncherWindow&) = delete;
  LauncherWindow& operator=(const LauncherWindow&) = delete;

  const std::string& url() const { return url_; }

  // Raises an open window, else asks the loop to open one without waiting; a request already
  // waiting absorbs this one.
  void Show();
  bool raiseLauncherWindow();

  // Runs the loop on a thread of its own until this object goes.
  void start();
  // Waits for one open request and serves it; false when stopped first.
  bool serveOne(std::stop_token stop);
  bool requestPending() const;

 private:
  void open();

  std::string url_;
  std::shared_ptr<platform::LauncherSurface> surface_;
  OpenBrowser openBrowser_;
  mutable std::mutex mu_;
  std::condition_variable_any cv_;
  bool pending_ = false;  // the one-slot request queue
  std::jthread loop_;
};

}  // namespace quillary::cmd

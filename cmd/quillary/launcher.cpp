#include "cmd/quillary/launcher.h"

#include "runtime/format.h"
#include "runtime/log.h"

namespace quillary::cmd {

std::string launcherURL(const std::string& uiURL) {
  std::string base = uiURL;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/launcher/";
}

LauncherWindow::LauncherWindow(std::string url, std::shared_ptr<platform::LauncherSurface> surface,
                               OpenBrowser openBrowser)
    : url_(std::move(url)), surface_(std::move(surface)), openBrowser_(std::move(openBrowser)) {}

LauncherWindow::~LauncherWindow() {
  if (loop_.joinable()) {
    loop_.request_stop();
    // An open window would hold the loop until the user closed it.
    surface_->closeWindow();
    loop_.join();
  }
}

bool LauncherWindow::raiseLauncherWindow() { return surface_->raiseWindow(); }

void LauncherWindow::Show() {
  if (raiseLauncherWindow()) return;
  std::lock_guard lock(mu_);
  pending_ = true;
  cv_.notify_all();
}

bool LauncherWindow::requestPending() const {
  std::lock_guard lock(mu_);
  return pending_;
}

void LauncherWindow::start() {
  loop_ = std::jthread([this](std::stop_token stop) {
    while (serveOne(stop)) {
    }
  });
}

bool LauncherWindow::serveOne(std::stop_token stop) {
  {
    std::unique_lock lock(mu_);
    if (!cv_.wait(lock, stop, [&] { return pending_; })) return false;
    pending_ = false;
  }
  // A request that arrived while a window was being made finds that window here.
  if (raiseLauncherWindow()) return true;
  open();
  return true;
}

void LauncherWindow::open() {
  // The window, its web view and the thread's DPI setting belong to this thread.
  bool scaled = surface_->enterPerMonitorDpi();
  auto client = platform::launcherClientSize(scaled ? surface_->primaryMonitorScale() : 1.0);
  if (!surface_->showWindow(url_, client)) {
    runtime::logger().warn("WebView2 不可用,启动页降级为浏览器打开", {runtime::kv("url", runtime::display_url(url_))});
    if (openBrowser_) openBrowser_(url_);
  }
  if (scaled) surface_->restoreDpi();
}

}  // namespace quillary::cmd

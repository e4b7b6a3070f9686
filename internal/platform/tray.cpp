#include "platform/tray.h"

#include "platform/desktop_session.h"
#include "runtime/log.h"

namespace quillary::platform {
using runtime::kv;

std::string fitUnits(const std::string& text, std::size_t units) {
  if (units == 0 || text.find('\0') != std::string::npos) return {};
  const std::size_t room = units - 1;
  std::size_t used = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t bytes = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    std::size_t need = bytes == 4 ? 2 : 1;  // outside the basic plane: a surrogate pair
    if (i + bytes > text.size() || used + need > room) break;
    used += need;
    i += bytes;
  }
  return text.substr(0, i);
}

void desktopNotify(const std::string& title, const std::string& text) {
  if (!hasDesktopSession() || !findProgram("notify-send")) return;
  // "--" keeps a text that starts with a dash from being read as an option.
  (void)startProgram({"notify-send", "--app-name=Solvantis", "--", title, text});
}

TrayWindow::TrayWindow(Notifier notify) : notify_(std::move(notify)) {}

runtime::Result<void> TrayWindow::create() {
  runtime::logger().info("托盘无图标运行(本桌面无通知区),菜单动作与更新轮询照常");
  return {};
}

runtime::Result<void> TrayWindow::addIcon(const std::string& tooltip) {
  std::lock_guard lock(mu_);
  tooltip_ = fitUnits(tooltip, kTooltipUnits);
  iconShown_ = true;
  return {};
}

void TrayWindow::deleteIcon() {
  std::lock_guard lock(mu_);
  iconShown_ = false;
}

void TrayWindow::destroy() {
  std::lock_guard lock(mu_);
  destroyed_ = true;
  queue_.clear();
  cv_.notify_all();
}

void TrayWindow::balloon(const std::string& title, const std::string& text) {
  std::string t = fitUnits(title, kBalloonTitleUnits);
  std::string body = fitUnits(text, kBalloonTextUnits);
  runtime::logger().info("托盘通知", {kv("title", t), kv("text", body)});
  if (notify_) notify_(t, body);
}

void TrayWindow::messageBox(const std::string& title, const std::string& text) {
  runtime::logger().info("托盘消息框", {kv("title", title), kv("text", text)});
  if (notify_) notify_(title, text);
}

int TrayWindow::trackMenu(const std::vector<TrayMenuItem>&) { return 0; }

bool TrayWindow::post(TrayMessage message) {
  std::lock_guard lock(mu_);
  if (destroyed_) return false;
  queue_.push_back(message);
  cv_.notify_all();
  return true;
}

void TrayWindow::runLoop(const std::function<void(const TrayMessage&)>& dispatch) {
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

std::string TrayWindow::tooltip() const {
  std::lock_guard lock(mu_);
  return tooltip_;
}

bool TrayWindow::iconShown() const {
  std::lock_guard lock(mu_);
  return iconShown_;
}

}  // namespace quillary::platform

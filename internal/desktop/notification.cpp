/*
 * Shows desktop notifications through libnotify, always on the GUI thread: calls from other
 * threads are posted there with copies of their arguments. The icon path is shared state under a
 * mutex and is read afresh for each notification. A click handler is moved to the heap and freed
 * by the action's destroy callback.
 */
#include "desktop/notification.h"

#include <libnotify/notify.h>

#include <mutex>

#include "desktop/gui_thread.h"
#include "runtime/log.h"

namespace quillary::desktop {

namespace {

using Click = std::function<void()>;

std::mutex iconMu;
std::string iconPath;

bool showNow(const std::string& title, const std::string& text, Click onClick) {
  // Initialised once per process; if it fails, every later call returns false without trying
  // again.
  static const bool ready = notify_init("Solvantis");
  if (!ready) return false;
  std::string icon;
  {
    std::lock_guard lock(iconMu);
    // Copied under the lock so that setNotificationIcon on another thread cannot race the read;
    // empty passes no image.
    icon = iconPath;
  }
  NotifyNotification* n = notify_notification_new(title.c_str(), text.c_str(), icon.empty() ? nullptr : icon.c_str());
  if (onClick) {
    notify_notification_add_action(
        n, "default", "打开", [](NotifyNotification*, char*, gpointer data) { (*static_cast<Click*>(data))(); },
        new Click(std::move(onClick)), [](gpointer data) { delete static_cast<Click*>(data); });
  }
  // The notification stays referenced until the service closes it, so a later click still
  // finds its action.
  g_signal_connect(n, "closed", G_CALLBACK(+[](NotifyNotification* closed, gpointer) { g_object_unref(closed); }),
                   nullptr);
  GError* error = nullptr;
  if (!notify_notification_show(n, &error)) {
    runtime::logger().info("桌面通知未送达", {runtime::kv("err", error ? error->message : "unknown")});
    if (error) g_error_free(error);
    g_object_unref(n);
    return false;
  }
  return true;
}

}  // namespace

void setNotificationIcon(const std::string& path) {
  std::lock_guard lock(iconMu);
  iconPath = path;
}

bool notify(const std::string& title, const std::string& text, std::function<void()> onClick) {
  auto& gui = GuiThread::instance();
  if (gui.onThread()) return showNow(title, text, std::move(onClick));
  // Off the GUI thread, the result only says whether the post succeeded, not whether the
  // notification was shown.
  return gui.post([title, text, onClick = std::move(onClick)] { (void)showNow(title, text, onClick); });
}

}  // namespace quillary::desktop

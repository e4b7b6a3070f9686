#include "cmd/quillary/quit_hook.h"

#include "runtime/log.h"

namespace quillary::cmd {

void QuitHook::setRemoveIcon(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  removeIcon_ = std::move(fn);
}

void QuitHook::quit(int code) {
  std::function<void()> removeIcon;
  {
    std::lock_guard lock(mu_);
    if (!quitting_) runtime::logger().info("quitting", {runtime::kv("code", code)});
    quitting_ = true;
    removeIcon = removeIcon_;
  }
  // Outside the lock: removing the icon may run on the icon's own thread and come back here.
  if (removeIcon) removeIcon();
  std::lock_guard lock(mu_);
  if (quit_) return;
  quit_ = true;
  code_ = code;
  cv_.notify_all();
}

bool QuitHook::quitting() const {
  std::lock_guard lock(mu_);
  return quitting_;
}

int QuitHook::wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return quit_; });
  return code_;
}

}  // namespace quillary::cmd

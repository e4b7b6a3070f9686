#include "cmd/quillary/quit_hook.h"

namespace quillary::cmd {

void QuitHook::setRemoveIcon(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  removeIcon_ = std::move(fn);
}

void QuitHook::quit(int code) {
  std::function<void()> removeIcon;
  {
    std::lock_guard lock(mu_);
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

int QuitHook::wait() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return quit_; });
  return code_;
}

}  // namespace quillary::cmd

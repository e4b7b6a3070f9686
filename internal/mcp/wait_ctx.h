#pragma once
// Waiting on a condition variable until a predicate holds or a context ends. The context is
// never asked under the caller's lock: ending a context runs its callbacks, and ours take
// that same lock to wake the waiter.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "runtime/context.h"

namespace quillary::mcp {

class ContextWaker {
 public:
  // Registers before any lock is taken; the callback may run at once.
  ContextWaker(const runtime::Context& ctx, std::mutex& mu, std::condition_variable& cv)
      : ended_(std::make_shared<std::atomic<bool>>(false)), deadline_(ctx.deadline()) {
    registration_ = ctx.on_cancel([ended = ended_, &mu, &cv] {
      ended->store(true);
      std::lock_guard lock(mu);
      cv.notify_all();
    });
  }

  // Waits under `lock` until `done()` holds (true) or the context ends (false).
  template <class Pred>
  bool wait(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Pred done) {
    while (!done()) {
      if (ended_->load()) return false;
      if (deadline_) {
        if (std::chrono::steady_clock::now() >= *deadline_) return false;
        cv.wait_until(lock, *deadline_);
      } else {
        cv.wait(lock);
      }
    }
    return true;
  }

 private:
  std::shared_ptr<std::atomic<bool>> ended_;
  std::optional<runtime::Context::TimePoint> deadline_;
  runtime::Context::Registration registration_;
};

}  // namespace quillary::mcp

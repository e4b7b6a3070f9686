#include "httpd/body_budget.h"

#include <malloc.h>

#include <atomic>

namespace quillary::httpd {

bool BodyBudget::take(std::size_t bytes, std::chrono::steady_clock::time_point deadline, const runtime::Context& ctx) {
  if (bytes == 0) return true;
  if (bytes > capacity_) return false;
  // A cancel runs its callback after letting go of it, so the flag is shared, not borrowed.
  auto gone = std::make_shared<std::atomic<bool>>(false);
  auto wake = ctx.on_cancel([weak = weak_from_this(), gone] {
    gone->store(true);
    if (auto self = weak.lock()) {
      std::lock_guard lock(self->mu_);
      self->room_.notify_all();
    }
  });
  std::unique_lock lock(mu_);
  if (!room_.wait_until(lock, deadline, [&] { return gone->load() || used_ + bytes <= capacity_; }) || gone->load()) {
    return false;
  }
  used_ += bytes;
  if (on_change_) on_change_(used_);
  return true;
}

void BodyBudget::give_back(std::size_t bytes) {
  if (bytes == 0) return;
  {
    std::lock_guard lock(mu_);
    used_ -= std::min(bytes, used_);
    if (on_change_) on_change_(used_);
  }
  room_.notify_all();
}

std::size_t BodyBudget::in_use() const {
  std::lock_guard lock(mu_);
  return used_;
}

namespace {
// A share this large was a body of megabytes, parsed: the pieces the parser grew on the way
// were freed into the heap, where they would stay taken after a burst.
constexpr std::size_t kTrimAfter = 4 << 20;
}  // namespace

BodyShare::~BodyShare() {
  if (!budget_) return;
  budget_->give_back(held_);
  if (held_ >= kTrimAfter) ::malloc_trim(0);
}

bool BodyShare::take(std::size_t bytes) {
  if (!budget_) return true;
  if (!budget_->take(bytes, std::chrono::steady_clock::now() + wait_, ctx_)) return false;
  held_ += bytes;
  return true;
}

}  // namespace quillary::httpd

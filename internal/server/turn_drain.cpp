/*
 * Keeps the running chat turns keyed by session id with the contexts that cancel them, a switch
 * that refuses new turns, and a count of open answer streams, all under one mutex with one
 * condition variable each for turns and streams. A drain can call stopWrites so claim refuses,
 * then cancelAll, waitIdle and waitStreamsSent, and finally resumeWrites.
 */
#include "server/turn_drain.h"

#include <vector>

namespace quillary::server {

TurnDrain::Claim TurnDrain::claim(const std::string& session_id, runtime::Context ctx) {
  std::lock_guard lock(mu_);
  if (writesStopped_) return Claim::WritesStopped;
  // emplace does not overwrite, so a second claim for a running session returns Busy and keeps the
  // first context.
  if (!running_.emplace(session_id, std::move(ctx)).second) return Claim::Busy;
  return Claim::Claimed;
}

void TurnDrain::release(const std::string& session_id) {
  {
    std::lock_guard lock(mu_);
    running_.erase(session_id);
  }
  idle_.notify_all();
}

bool TurnDrain::running(const std::string& session_id) const {
  std::lock_guard lock(mu_);
  return running_.contains(session_id);
}

std::size_t TurnDrain::count() const {
  std::lock_guard lock(mu_);
  return running_.size();
}

bool TurnDrain::stopWrites() {
  std::lock_guard lock(mu_);
  // Only the caller that flips the switch gets true, so two moves cannot both proceed.
  if (writesStopped_) return false;
  writesStopped_ = true;
  return true;
}

void TurnDrain::resumeWrites() {
  std::lock_guard lock(mu_);
  writesStopped_ = false;
}

bool TurnDrain::writesStopped() const {
  std::lock_guard lock(mu_);
  return writesStopped_;
}

bool TurnDrain::waitIdle(std::chrono::nanoseconds limit) {
  std::unique_lock lock(mu_);
  // The predicate is checked first, so this returns true at once when nothing runs; spurious
  // wakeups are absorbed.
  return idle_.wait_for(lock, limit, [&] { return running_.empty(); });
}

void TurnDrain::cancelAll() {
  std::vector<runtime::Context> contexts;
  {
    std::lock_guard lock(mu_);
    for (const auto& [id, ctx] : running_) contexts.push_back(ctx);
  }
  // Cancelled outside the lock: a cancel runs callbacks that may reach back into release().
  for (const auto& ctx : contexts) ctx.cancel();
}

// The returned pointer is null; its deleter still runs when the last copy goes and lowers the
// count. shared_from_this requires the drain itself to be owned by a shared_ptr.
std::shared_ptr<void> TurnDrain::holdStream() {
  {
    std::lock_guard lock(mu_);
    ++openStreams_;
  }
  return std::shared_ptr<void>(nullptr, [self = shared_from_this()](void*) {
    {
      std::lock_guard lock(self->mu_);
      --self->openStreams_;
    }
    self->streamsSent_.notify_all();
  });
}

bool TurnDrain::waitStreamsSent(std::chrono::nanoseconds limit) {
  std::unique_lock lock(mu_);
  return streamsSent_.wait_for(lock, limit, [&] { return openStreams_ == 0; });
}

}  // namespace quillary::server

/*
 * A single-slot handoff between senders and one reader. Send parks its record in slot_, numbers it
 * by bumping sent_, and blocks until taken_ reaches that number. Receive empties the slot, bumps
 * taken_ and wakes all waiters. Both methods register an on_cancel callback that wakes the
 * condition variable, so a cancelled context ends their waits.
 */
#include "rag/metadata/record_queue.h"

#include <chrono>

namespace quillary::rag::metadata {

bool RecordQueue::Send(const runtime::Context& ctx, nlohmann::json record) {
  auto wake = ctx.on_cancel([this] {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    cv_.notify_all();
  });
  std::unique_lock<std::recursive_mutex> lock(mu_);
  // One sender at a time holds the slot.
  cv_.wait(lock, [&] { return closed_ || ctx.done() || !slot_; });
  if (closed_ || ctx.done()) return false;
  slot_ = std::move(record);
  // The number works as a ticket: only one record occupies the slot at a time and each take bumps
  // taken_ by one, so send n has been taken once taken_ reaches n.
  unsigned long long mine = ++sent_;
  cv_.notify_all();
  cv_.wait(lock, [&] { return taken_ >= mine || closed_ || ctx.done(); });
  if (taken_ >= mine) return true;
  if (slot_ && sent_ == mine) slot_.reset();  // withdraw the record nobody took
  cv_.notify_all();
  return false;
}

bool RecordQueue::closed() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return closed_ && !slot_;
}

void RecordQueue::Close() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  closed_ = true;
  cv_.notify_all();
}

std::optional<nlohmann::json> RecordQueue::Receive(const runtime::Context& ctx) {
  auto wake = ctx.on_cancel([this] {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    cv_.notify_all();
  });
  std::unique_lock<std::recursive_mutex> lock(mu_);
  auto ready = [&] { return slot_.has_value() || closed_ || ctx.done(); };
  // Deadlines end a context lazily, without waking anyone: wait for them by time.
  if (auto deadline = ctx.deadline()) {
    while (!ready() && std::chrono::steady_clock::now() < *deadline) cv_.wait_until(lock, *deadline);
  } else {
    cv_.wait(lock, ready);
  }
  // After Close, a record still in the slot is handed out; nullopt comes back only when the slot
  // is empty.
  if (!slot_) return std::nullopt;
  nlohmann::json record = std::move(*slot_);
  slot_.reset();
  ++taken_;
  cv_.notify_all();
  return record;
}

}  // namespace quillary::rag::metadata

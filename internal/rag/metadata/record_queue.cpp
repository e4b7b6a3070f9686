#include "rag/metadata/record_queue.h"

namespace quillary::rag::metadata {

bool RecordQueue::Send(const runtime::Context& ctx, nlohmann::json record) {
  auto wake = ctx.on_cancel([this] {
    std::lock_guard lock(mu_);
    cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  // One sender at a time holds the slot.
  cv_.wait(lock, [&] { return closed_ || ctx.done() || !slot_; });
  if (closed_ || ctx.done()) return false;
  slot_ = std::move(record);
  unsigned long long mine = ++sent_;
  cv_.notify_all();
  cv_.wait(lock, [&] { return taken_ >= mine || closed_ || ctx.done(); });
  if (taken_ >= mine) return true;
  if (slot_ && sent_ == mine) slot_.reset();  // withdraw the record nobody took
  cv_.notify_all();
  return false;
}

void RecordQueue::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  cv_.notify_all();
}

std::optional<nlohmann::json> RecordQueue::Receive(const runtime::Context& ctx) {
  auto wake = ctx.on_cancel([this] {
    std::lock_guard lock(mu_);
    cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return slot_.has_value() || closed_ || ctx.done(); });
  if (!slot_) return std::nullopt;
  nlohmann::json record = std::move(*slot_);
  slot_.reset();
  ++taken_;
  cv_.notify_all();
  return record;
}

}  // namespace quillary::rag::metadata

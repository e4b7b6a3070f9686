#include "provider/chunk_queue.h"

namespace quillary::provider {

runtime::Context::Registration ChunkQueue::wake_on_cancel(const runtime::Context& ctx) {
  // The callback may run on another thread after this queue's last owner let go.
  std::weak_ptr<ChunkQueue> weak = weak_from_this();
  return ctx.on_cancel([weak] {
    if (auto self = weak.lock()) {
      std::lock_guard lock(self->mu_);
      self->cv_.notify_all();
    }
  });
}

// Waits for `pred` or the end of `ctx`; true when `pred` holds. Deadlines end a context lazily,
// so the wait also wakes at the deadline to look.
template <class Pred>
bool ChunkQueue::wait(std::unique_lock<std::mutex>& lock, const runtime::Context* ctx, Pred pred) {
  auto deadline = ctx ? ctx->deadline() : std::nullopt;
  while (!pred()) {
    if (ctx && ctx->done()) return false;
    if (deadline) {
      cv_.wait_until(lock, *deadline);
    } else {
      cv_.wait(lock);
    }
  }
  return true;
}

bool ChunkQueue::Send(const runtime::Context& ctx, Chunk chunk) {
  auto registration = wake_on_cancel(ctx);
  std::unique_lock lock(mu_);
  if (!wait(lock, &ctx, [&] { return closed_ || !slot_; })) return false;
  if (closed_) return false;
  slot_ = std::move(chunk);
  std::uint64_t mine = ++sent_;
  cv_.notify_all();
  if (wait(lock, &ctx, [&] { return taken_ >= mine; })) return true;
  slot_.reset();
  --sent_;
  cv_.notify_all();
  return false;
}

void ChunkQueue::Close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  cv_.notify_all();
}

std::optional<Chunk> ChunkQueue::Receive() {
  std::unique_lock lock(mu_);
  wait(lock, nullptr, [&] { return slot_.has_value() || closed_; });
  if (!slot_) return std::nullopt;
  std::optional<Chunk> out = std::move(slot_);
  slot_.reset();
  ++taken_;
  cv_.notify_all();
  return out;
}

std::optional<Chunk> ChunkQueue::Receive(const runtime::Context& ctx) {
  auto registration = wake_on_cancel(ctx);
  std::unique_lock lock(mu_);
  if (!wait(lock, &ctx, [&] { return slot_.has_value() || closed_; })) return std::nullopt;
  if (!slot_) return std::nullopt;
  std::optional<Chunk> out = std::move(slot_);
  slot_.reset();
  ++taken_;
  cv_.notify_all();
  return out;
}

}  // namespace quillary::provider

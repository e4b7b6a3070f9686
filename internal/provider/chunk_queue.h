#pragma once
// The queue of one stream: one producer (the backend's reader task), one consumer. It holds no
// buffer: a send waits until the consumer takes the chunk, so the reader advances only as fast
// as the consumer reads, and a send gives up once the producer's context ends, so a consumer
// that cancels and walks away never leaves the reader blocked.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "provider/request.h"
#include "runtime/context.h"

namespace quillary::provider {

class ChunkQueue : public std::enable_shared_from_this<ChunkQueue> {
 public:
  static std::shared_ptr<ChunkQueue> make() { return std::shared_ptr<ChunkQueue>(new ChunkQueue()); }

  // Hands `chunk` to the consumer; false (the chunk dropped) when `ctx` ended first or the
  // queue is closed.
  bool Send(const runtime::Context& ctx, Chunk chunk);
  // No more chunks; wakes a waiting consumer.
  void Close();

  // The next chunk, or nothing once the queue is closed.
  std::optional<Chunk> Receive();
  // The same, but also gives up (nothing) when `ctx` ends.
  std::optional<Chunk> Receive(const runtime::Context& ctx);

 private:
  ChunkQueue() = default;
  template <class Pred>
  bool wait(std::unique_lock<std::mutex>& lock, const runtime::Context* ctx, Pred pred);
  runtime::Context::Registration wake_on_cancel(const runtime::Context& ctx);

  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<Chunk> slot_;
  std::uint64_t sent_ = 0;
  std::uint64_t taken_ = 0;
  bool closed_ = false;
};

}  // namespace quillary::provider

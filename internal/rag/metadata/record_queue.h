#pragma once
// The unbuffered queue of fill results: a send waits until the reader takes the record, and
// gives up (dropping it) once the sender's context ends.

#include <condition_variable>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "runtime/context.h"

namespace quillary::rag::metadata {

class RecordQueue {
 public:
  bool Send(const runtime::Context& ctx, nlohmann::json record);
  void Close();
  // The next record, or nothing once the queue is closed or `ctx` ended.
  std::optional<nlohmann::json> Receive(const runtime::Context& ctx);
  // True once closed and the last record was taken.
  bool closed();

 private:
  // Recursive: a passed deadline ends the context inside ctx.done(), which runs the wake-up
  // callback on this thread while it holds the lock.
  std::recursive_mutex mu_;
  std::condition_variable_any cv_;
  std::optional<nlohmann::json> slot_;
  unsigned long long sent_ = 0;
  unsigned long long taken_ = 0;
  bool closed_ = false;
};

}  // namespace quillary::rag::metadata

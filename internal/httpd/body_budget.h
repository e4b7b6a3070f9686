#pragma once
// The bytes that request bodies may hold in memory at once, across every request of a
// listener. A route that reads a body whole takes its share before it reads (the declared
// length, or piece by piece for a chunked body); a request that finds the budget spent waits a
// while for room and is then refused as busy. Without it, many bodies near a route's limit
// arriving together would multiply into gigabytes.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include "runtime/context.h"

namespace quillary::httpd {

// Made shared: a request's wait holds it weakly.
class BodyBudget : public std::enable_shared_from_this<BodyBudget> {
 public:
  // `on_change` is told the bytes in use whenever they change, under the budget's lock.
  explicit BodyBudget(std::size_t capacity, std::function<void(std::size_t)> on_change = {})
      : capacity_(capacity), on_change_(std::move(on_change)) {}

  // Takes `bytes`, waiting for room until `deadline` or the end of `ctx`; false when none came
  // (at once for more than the whole budget).
  bool take(std::size_t bytes, std::chrono::steady_clock::time_point deadline, const runtime::Context& ctx);
  void give_back(std::size_t bytes);
  std::size_t in_use() const;

 private:
  const std::size_t capacity_;
  const std::function<void(std::size_t)> on_change_;
  mutable std::mutex mu_;
  std::condition_variable room_;
  std::size_t used_ = 0;
};

// What one request holds of the budget; all of it goes back when the share does, which the
// transport arranges for when the route's handler returns.
class BodyShare {
 public:
  BodyShare(std::shared_ptr<BodyBudget> budget, std::chrono::milliseconds wait, runtime::Context ctx)
      : budget_(std::move(budget)), wait_(wait), ctx_(std::move(ctx)) {}
  ~BodyShare();
  BodyShare(const BodyShare&) = delete;
  BodyShare& operator=(const BodyShare&) = delete;

  // False when the budget had no room for `bytes` more within the wait.
  bool take(std::size_t bytes);

 private:
  std::shared_ptr<BodyBudget> budget_;
  std::chrono::milliseconds wait_;
  runtime::Context ctx_;
  std::size_t held_ = 0;
};

}  // namespace quillary::httpd

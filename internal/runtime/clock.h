#pragma once
// Injectable time: code that waits or stamps times takes a Clock so tests take no real time.

#include <chrono>
#include <mutex>
#include <vector>

#include "runtime/context.h"

namespace quillary::runtime {

class Clock {
 public:
  using TimePoint = std::chrono::system_clock::time_point;
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  // Waits `d` unless `ctx` ends first; false when it ended.
  virtual bool sleep(const Context& ctx, std::chrono::nanoseconds d) = 0;
};

// The real wall clock; sleeps wake early when the context ends.
Clock& real_clock();

// A clock that only moves when told to or when something sleeps on it.
class FakeClock : public Clock {
 public:
  explicit FakeClock(TimePoint start = TimePoint{} + std::chrono::hours(24 * 365 * 56));
  TimePoint now() const override;
  bool sleep(const Context& ctx, std::chrono::nanoseconds d) override;
  void advance(std::chrono::nanoseconds d);
  std::vector<std::chrono::nanoseconds> sleeps() const;

 private:
  mutable std::mutex mu_;
  TimePoint now_;
  std::vector<std::chrono::nanoseconds> sleeps_;
};

}  // namespace quillary::runtime

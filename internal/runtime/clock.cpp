/*
 * Clock implementations: one process-wide real clock whose sleeps wait on the context, and a
 * mutex-guarded fake. The fake's sleep records each requested duration and jumps its time forward
 * at once.
 */
#include "runtime/clock.h"

namespace quillary::runtime {
namespace {

class RealClock : public Clock {
 public:
  TimePoint now() const override { return std::chrono::system_clock::now(); }
  // wait_for is true when the context ended, so sleep reports false exactly then.
  bool sleep(const Context& ctx, std::chrono::nanoseconds d) override { return !ctx.wait_for(d); }
};

}  // namespace

Clock& real_clock() {
  // A function-local static, so every caller shares one instance.
  static RealClock clock;
  return clock;
}

FakeClock::FakeClock(TimePoint start) : now_(start) {}

Clock::TimePoint FakeClock::now() const {
  std::lock_guard lock(mu_);
  return now_;
}

bool FakeClock::sleep(const Context& ctx, std::chrono::nanoseconds d) {
  // An already-ended context returns at once, without recording the sleep or moving the time.
  if (ctx.done()) return false;
  std::lock_guard lock(mu_);
  sleeps_.push_back(d);
  now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
  return true;
}

void FakeClock::advance(std::chrono::nanoseconds d) {
  std::lock_guard lock(mu_);
  now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(d);
}

std::vector<std::chrono::nanoseconds> FakeClock::sleeps() const {
  std::lock_guard lock(mu_);
  return sleeps_;
}

}  // namespace quillary::runtime

#include "agent/gate.h"

namespace quillary::agent {

SessionGate::SessionGate() : gen_(std::make_shared<WaitGen>()) {}

bool SessionGate::NeedsConfirmation() const {
  std::lock_guard lock(mu_);
  return !confirmed_;
}

bool SessionGate::Pending() const {
  std::lock_guard lock(mu_);
  return !confirmed_ && gen_->waiters > 0;
}

int SessionGate::Waiters() const {
  std::lock_guard lock(mu_);
  return gen_->waiters;
}

runtime::Result<void> SessionGate::Wait(const runtime::Context& ctx) {
  // Registered before the lock is taken: a context that has already ended runs the callback at once.
  auto wake = ctx.on_cancel([this] {
    std::lock_guard lock(mu_);
    cv_.notify_all();
  });
  std::unique_lock lock(mu_);
  if (confirmed_) return {};
  std::shared_ptr<WaitGen> gen = gen_;
  ++gen->waiters;
  auto ended = [&] { return gen->done || ctx.done(); };
  while (!ended()) {
    if (auto deadline = ctx.deadline()) {
      // Deadlines are only noticed when looked at, so wake up for them.
      cv_.wait_until(lock, *deadline);
    } else {
      cv_.wait(lock);
    }
  }
  if (gen->done) {
    if (gen->err) return runtime::fail(*gen->err);
    return {};
  }
  --gen->waiters;
  return runtime::fail(ctx.err().value_or(runtime::Error("context canceled")));
}

bool SessionGate::Release(bool approve) {
  std::lock_guard lock(mu_);
  if (gen_->waiters == 0) return false;
  if (approve) {
    confirmed_ = true;
  } else {
    gen_->err = runtime::Error(kUserRefused);
  }
  gen_->done = true;
  gen_ = std::make_shared<WaitGen>();
  cv_.notify_all();
  return true;
}

}  // namespace quillary::agent

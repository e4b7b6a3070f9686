/*
 * Callers of Wait block on one condition variable until Release ends their generation, their
 * context is cancelled or its deadline passes. A generation is a shared WaitGen held by every
 * waiter in it, so Release can install a fresh one for later callers while earlier waiters still
 * read the outcome of theirs.
 */
#include "agent/gate.h"

#include <atomic>
#include <chrono>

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
  // The context may run this callback from inside its own checks, so the gate never asks the
  // context anything while holding its mutex.
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  // The flag is set before the mutex is taken to notify, so a waiter either sees it in ended()
  // before sleeping or is woken after; no wake-up is lost between the check and the wait.
  auto wake = ctx.on_cancel([this, cancelled] {
    cancelled->store(true);
    std::lock_guard lock(mu_);
    cv_.notify_all();
  });
  const auto deadline = ctx.deadline();
  std::shared_ptr<WaitGen> gen;
  {
    std::unique_lock lock(mu_);
    // An already confirmed gate returns at once without counting as a waiter.
    if (confirmed_) return {};
    gen = gen_;
    ++gen->waiters;
    auto ended = [&] {
      return gen->done || cancelled->load() || (deadline && std::chrono::steady_clock::now() >= *deadline);
    };
    // The loop re-checks after spurious wake-ups and after wait_until returns at the deadline.
    while (!ended()) {
      if (deadline) {
        cv_.wait_until(lock, *deadline);
      } else {
        cv_.wait(lock);
      }
    }
    // An answer wins over a cancellation that arrives at the same moment.
    if (gen->done) {
      if (gen->err) return runtime::fail(*gen->err);
      return {};
    }
    // A waiter leaving by cancellation or deadline removes itself, so Pending turns false and a
    // Release with nobody left returns false, while the generation stays open for later callers.
    --gen->waiters;
  }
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
  // Later callers join the new generation, so a refusal applies only to calls already waiting.
  gen_ = std::make_shared<WaitGen>();
  cv_.notify_all();
  return true;
}

}  // namespace quillary::agent

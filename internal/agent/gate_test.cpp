/*
 * Tests SessionGate with real threads: each wait runs in a jthread, and the test spins on Waiters
 * or Pending until the wait is counted before answering, because Release with nobody waiting is
 * ignored.
 */
#include "agent/gate.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace quillary::agent {
namespace {

// Pending is true only while unconfirmed with a waiter counted, so this returns once the new
// thread is inside its wait.
void waitPending(const SessionGate& gate) {
  while (!gate.Pending()) std::this_thread::yield();
}

TEST(SessionGate, RefusalReachesEveryWaiterAndLaterCallsAskAgain) {
  SessionGate gate;
  std::optional<runtime::Result<void>> a, b, c;
  {
    std::jthread ta([&] { a = gate.Wait(runtime::Context::background()); });
    std::jthread tb([&] { b = gate.Wait(runtime::Context::background()); });
    while (gate.Waiters() < 2) std::this_thread::yield();
    EXPECT_TRUE(gate.Release(false));
  }
  for (auto* r : {&a, &b}) {
    ASSERT_FALSE((*r)->has_value());
    EXPECT_EQ((*r)->error().message(), kUserRefused);
  }
  // A refusal does not confirm the gate.
  EXPECT_TRUE(gate.NeedsConfirmation());
  // A call that starts waiting after the refusal waits for the next answer.
  std::jthread tc([&] { c = gate.Wait(runtime::Context::background()); });
  waitPending(gate);
  // c stays empty: the call waits for the next answer rather than inheriting the refusal.
  EXPECT_FALSE(c.has_value());
  EXPECT_TRUE(gate.Release(true));
  tc.join();
  EXPECT_TRUE(c->has_value());
}

TEST(SessionGate, ApprovalConfirmsForGood) {
  SessionGate gate;
  std::optional<runtime::Result<void>> r;
  std::jthread t([&] { r = gate.Wait(runtime::Context::background()); });
  waitPending(gate);
  EXPECT_TRUE(gate.Release(true));
  t.join();
  EXPECT_TRUE(r->has_value());
  EXPECT_FALSE(gate.NeedsConfirmation());
  // Once confirmed, Wait returns at once without registering, so the Release that follows finds
  // nobody and returns false.
  EXPECT_TRUE(gate.Wait(runtime::Context::background()).has_value());
  EXPECT_FALSE(gate.Release(false));  // nobody waits: changes nothing
  EXPECT_FALSE(gate.NeedsConfirmation());
}

TEST(SessionGate, StrayAnswerNeitherApprovesNorRefusesLaterCalls) {
  SessionGate gate;
  EXPECT_FALSE(gate.Release(true));
  EXPECT_FALSE(gate.Release(false));
  EXPECT_TRUE(gate.NeedsConfirmation());
  EXPECT_FALSE(gate.Pending());
  // The next call still waits for a real answer.
  runtime::Context ctx = runtime::Context().with_cancel();
  std::optional<runtime::Result<void>> r;
  std::jthread t([&] { r = gate.Wait(ctx); });
  waitPending(gate);
  EXPECT_FALSE(r.has_value());
  EXPECT_TRUE(gate.Release(true));
  t.join();
  EXPECT_TRUE(r->has_value());
}

TEST(SessionGate, CancelledWaitLeavesTheGenerationOpen) {
  SessionGate gate;
  runtime::Context cancelled = runtime::Context().with_cancel();
  std::optional<runtime::Result<void>> first, second;
  std::jthread t1([&] { first = gate.Wait(cancelled); });
  waitPending(gate);
  // Cancelling runs the gate's on_cancel callback, which wakes the waiter; it leaves with the
  // canceled code and removes itself, so nothing is pending afterwards.
  cancelled.cancel();
  t1.join();
  ASSERT_FALSE(first->has_value());
  EXPECT_TRUE(first->error().is(runtime::kCanceledCode));
  EXPECT_FALSE(gate.Pending());

  // A later waiter joins the same still-open generation, and an approval reaches it normally.
  std::jthread t2([&] { second = gate.Wait(runtime::Context::background()); });
  waitPending(gate);
  EXPECT_TRUE(gate.Release(true));
  t2.join();
  EXPECT_TRUE(second->has_value());
}

TEST(SessionGate, DeadlineEndsTheWait) {
  SessionGate gate;
  // With nobody answering, wait_until returns after 1 ms and the error carries the deadline code
  // from the context.
  auto r = gate.Wait(runtime::Context().with_timeout(std::chrono::milliseconds(1)));
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(runtime::kDeadlineCode));
}

}  // namespace
}  // namespace quillary::agent

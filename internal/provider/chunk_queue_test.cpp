/*
 * Checks the queue's hand-off across threads: pieces arrive in order and then end on Close, a
 * blocked Send gives up when its context is cancelled, and Receive(ctx) returns nothing on cancel.
 */
#include "provider/chunk_queue.h"

#include <gtest/gtest.h>

#include <thread>

namespace quillary::provider {
namespace {

TEST(ChunkQueue, DeliversInOrderThenCloses) {
  auto q = ChunkQueue::make();
  runtime::Context ctx;
  std::jthread producer([&] {
    for (int i = 0; i < 3; ++i) {
      Chunk c;
      c.content = std::to_string(i);
      EXPECT_TRUE(q->Send(ctx, c));
    }
    q->Close();
  });
  std::string got;
  while (auto c = q->Receive()) got += c->content;
  EXPECT_EQ(got, "012");
}

TEST(ChunkQueue, SendGivesUpWhenConsumerCancelsAndLeaves) {
  auto q = ChunkQueue::make();
  runtime::Context ctx = runtime::Context().with_cancel();
  bool delivered = true;
  std::jthread producer([&] { delivered = q->Send(ctx, Chunk{}); });
  // Send returns false whether it is already waiting or has not yet started: it sees the cancelled
  // context, and no consumer ever takes the chunk.
  ctx.cancel();
  producer.join();
  EXPECT_FALSE(delivered);
  q->Close();
  EXPECT_FALSE(q->Receive().has_value());
}

TEST(ChunkQueue, ReceiveWithContextEndsOnCancel) {
  auto q = ChunkQueue::make();
  runtime::Context ctx = runtime::Context().with_cancel();
  std::jthread canceller([&] { ctx.cancel(); });
  EXPECT_FALSE(q->Receive(ctx).has_value());
}

}  // namespace
}  // namespace quillary::provider

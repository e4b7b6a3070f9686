#include "event/bus.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quillary::event {
namespace {

using nlohmann::json;

std::vector<int> drain_steps(Queue& queue) {
  std::vector<int> steps;
  while (auto e = queue.try_pop()) steps.push_back(e->data->at("step").get<int>());
  return steps;
}

std::vector<int> iota_steps(int from, int count) {
  std::vector<int> v;
  for (int i = 0; i < count; ++i) v.push_back(from + i);
  return v;
}

TEST(Bus, StalledSubscriberKeepsFirst256WhileReaderGetsAll) {
  struct Case {
    int burst;
    int stalled_gets;
  };
  const Case cases[] = {{0, 0}, {1, 1}, {255, 255}, {256, 256}, {257, 256}, {300, 256}, {1000, 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.burst);
    Bus bus;
    Subscription stalled = bus.Subscribe();
    Subscription reader = bus.Subscribe();
    std::vector<int> read;
    for (int i = 0; i < c.burst; ++i) {
      bus.Publish(kChatStepStart, json{{"step", i}});
      // The reader keeps up: it takes each event as soon as it is there.
      for (int step : drain_steps(reader.queue())) read.push_back(step);
    }
    EXPECT_EQ(read, iota_steps(0, c.burst));
    // The stalled one holds the oldest events; what came on a full queue is lost for it only.
    EXPECT_EQ(drain_steps(stalled.queue()), iota_steps(0, c.stalled_gets));
  }
}

TEST(Bus, ReaderOnAnotherThreadReceivesInOrderUntilCancel) {
  Bus bus;
  Subscription sub = bus.Subscribe();
  constexpr int kEvents = 200;  // below capacity, so nothing may be dropped whatever the timing
  std::vector<int> got;
  std::jthread reader([&] {
    runtime::Context ctx;
    while (auto e = sub.queue().pop(ctx)) got.push_back(e->data->at("step").get<int>());
  });
  std::jthread publisher([&] {
    for (int i = 0; i < kEvents; ++i) bus.Publish(kChatChunk, json{{"step", i}});
  });
  publisher.join();
  sub.Cancel();  // the reader sees the end once the queued events are read
  reader.join();
  EXPECT_EQ(got, iota_steps(0, kEvents));
}

TEST(Bus, CancelRemovesSubscriberClosesQueueAndIsIdempotent) {
  Bus bus;
  Subscription sub = bus.Subscribe();
  Subscription other = bus.Subscribe();
  ASSERT_EQ(bus.subscriber_count(), 2u);
  bus.Publish(kChatChunk, json{{"step", 1}});
  bus.Publish(kChatChunk, json{{"step", 2}});

  sub.Cancel();
  sub.Cancel();
  EXPECT_EQ(bus.subscriber_count(), 1u);
  bus.Publish(kChatChunk, json{{"step", 3}});

  // Events queued before the cancel stay readable; then the queue reports its end.
  EXPECT_FALSE(sub.queue().finished());
  runtime::Context ctx;
  auto first = sub.queue().pop(ctx);
  auto second = sub.queue().pop(ctx);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->data->at("step"), 1);
  EXPECT_EQ(second->data->at("step"), 2);
  EXPECT_FALSE(sub.queue().pop(ctx));
  EXPECT_TRUE(sub.queue().finished());

  EXPECT_EQ(drain_steps(other.queue()), (std::vector<int>{1, 2, 3}));
}

TEST(Bus, DroppingSubscriptionCancelsIt) {
  Bus bus;
  std::shared_ptr<Queue> queue;
  {
    Subscription sub = bus.Subscribe();
    queue = sub.shared_queue();
    Subscription moved = std::move(sub);
    EXPECT_EQ(bus.subscriber_count(), 1u);
  }
  EXPECT_EQ(bus.subscriber_count(), 0u);
  EXPECT_TRUE(queue->finished());
}

TEST(Bus, SubscriberNumbersAreNeverReused) {
  Bus bus;
  Subscription a = bus.Subscribe();
  Subscription b = bus.Subscribe();
  a.Cancel();
  Subscription c = bus.Subscribe();
  // Cancelling `a` again must not remove `c`, which would be the case if `c` had taken a's number.
  a.Cancel();
  EXPECT_EQ(bus.subscriber_count(), 2u);
  bus.Publish(kChatDone, json::object());
  EXPECT_EQ(c.queue().size(), 1u);
}

TEST(Bus, PublishWithoutSubscribersDoesNothing) {
  Bus bus;
  bus.Publish(kChatError, json{{"error", "x"}});
  Subscription late = bus.Subscribe();
  EXPECT_EQ(late.queue().size(), 0u);
}

TEST(Bus, DestroyedBusEndsItsSubscribers) {
  Subscription sub;
  {
    auto bus = New();
    sub = bus->Subscribe();
    bus->Publish(kChatChunk, json{{"step", 7}});
  }
  runtime::Context ctx;
  auto e = sub.queue().pop(ctx);
  ASSERT_TRUE(e);
  EXPECT_FALSE(sub.queue().pop(ctx));
  sub.Cancel();  // harmless after the bus is gone
}

// A reader of one bus can follow a second: both buses' events reach its one queue, in arrival
// order, and only its own subscription ever closes it.
TEST(Bus, AJoinedQueueFollowsASecondBusWithoutBeingClosedByIt) {
  auto own = New();
  auto sub = own->Subscribe();
  Subscription joined;
  {
    auto shared = New();
    joined = shared->Join(sub.shared_queue());
    EXPECT_EQ(shared->subscriber_count(), 1u);
    own->Publish(kChatChunk, json{{"step", 1}});
    shared->Publish(kChatChunk, json{{"step", 2}});
    own->Publish(kChatChunk, json{{"step", 3}});
    joined.Cancel();
    EXPECT_EQ(shared->subscriber_count(), 0u);
    shared->Publish(kChatChunk, json{{"step", 4}});  // no longer followed
    joined = shared->Join(sub.shared_queue());
  }  // the second bus goes away with the queue still on it
  own->Publish(kChatChunk, json{{"step", 5}});
  EXPECT_EQ(drain_steps(sub.queue()), (std::vector<int>{1, 2, 3, 5}));
  EXPECT_FALSE(sub.queue().finished());
  sub.Cancel();
  EXPECT_TRUE(sub.queue().finished());
}

// A turn's bus holds its publisher while the reader's queue is full: nothing is lost, and a
// reader that goes away frees the publisher instead of leaving it held.
TEST(Bus, AWaitingBusHoldsThePublisherUntilTheReaderTakesOrAbandons) {
  auto bus = New(WhenFull::Wait);
  auto sub = bus->Subscribe();
  std::atomic<int> published{0};
  std::thread publisher([&] {
    for (int i = 0; i < 300; ++i) {
      bus->Publish("chat.step_start", json{{"step", i}});
      published++;
    }
  });
  std::vector<int> got;
  while (got.size() < 300) {
    auto e = sub.queue().pop(runtime::Context());
    ASSERT_TRUE(e.has_value());
    got.push_back(e->data->at("step").get<int>());
  }
  publisher.join();
  EXPECT_EQ(got, iota_steps(0, 300));

  std::thread held([&] {
    for (int i = 0; i < 300; ++i) bus->Publish("chat.step_start", json{{"step", i}});
  });
  // Full and nobody reads: the publisher waits until the reader gives the queue up.
  while (sub.queue().size() < Queue::kCapacity) std::this_thread::yield();
  sub.queue().abandon();
  held.join();
  EXPECT_TRUE(sub.queue().finished());
}

TEST(Queue, PopGivesUpWhenContextEnds) {
  struct Case {
    const char* name;
    std::function<runtime::Context(const runtime::Context&)> make;
  };
  const Case cases[] = {
      {"cancelled before", [](const runtime::Context& parent) {
         auto ctx = parent.with_cancel();
         ctx.cancel();
         return ctx;
       }},
      {"deadline passed", [](const runtime::Context& parent) {
         return parent.with_deadline(std::chrono::steady_clock::now() - std::chrono::seconds(1));
       }},
      {"deadline soon", [](const runtime::Context& parent) {
         return parent.with_timeout(std::chrono::milliseconds(1));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bus bus;
    Subscription sub = bus.Subscribe();
    runtime::Context root;
    EXPECT_FALSE(sub.queue().pop(c.make(root)));
    EXPECT_FALSE(sub.queue().finished());  // the subscription itself is still open
  }
}

TEST(Queue, CancelFromAnotherThreadWakesWaitingPop) {
  Bus bus;
  Subscription sub = bus.Subscribe();
  runtime::Context ctx = runtime::Context().with_cancel();
  std::atomic<bool> returned = false;
  std::jthread reader([&] {
    EXPECT_FALSE(sub.queue().pop(ctx));
    returned = true;
  });
  ctx.cancel();
  reader.join();
  EXPECT_TRUE(returned);
}

TEST(Bus, PublishRacingSubscribeAndCancelIsSafe) {
  auto bus = New();
  std::atomic<bool> stop = false;
  std::vector<std::jthread> publishers;
  for (int p = 0; p < 3; ++p) {
    publishers.emplace_back([&, p] {
      int i = 0;
      while (!stop) bus->Publish(kChatChunk, json{{"step", i++}, {"publisher", p}});
    });
  }
  for (int round = 0; round < 300; ++round) {
    Subscription sub = bus->Subscribe();
    runtime::Context ctx;
    if (round % 2 == 0) (void)sub.queue().pop(ctx);
    sub.Cancel();
    while (sub.queue().try_pop()) {
    }
    EXPECT_TRUE(sub.queue().finished());
  }
  stop = true;
  publishers.clear();
  EXPECT_EQ(bus->subscriber_count(), 0u);
}

TEST(Event, DataJsonIsTheCompactPayloadOrNull) {
  Event absent;
  absent.type = kChatDone;
  EXPECT_EQ(data_json(absent), "null");
  Event e = make_event(kChatToolResult, json{{"name", "search_papers"}, {"is_error", false}});
  EXPECT_EQ(e.type, "chat.tool_result");
  EXPECT_EQ(e.time, std::chrono::system_clock::time_point{});
  EXPECT_EQ(data_json(e), R"({"is_error":false,"name":"search_papers"})");
  EXPECT_EQ(data_json(make_event(kChatChunk, json{{"text", "a<b"}})), R"({"text":"a\u003cb"})");
}

}  // namespace
}  // namespace quillary::event

#pragma once
// The program's one event bus: the agent, the server and the shell publish what happens during
// a chat turn, and every open chat stream subscribes. Each subscriber has a bounded queue. On the
// shared bus publishing never waits for a reader: a subscriber whose queue is full misses the
// event, so a stalled browser connection never slows anyone else down. A turn's own bus, whose
// one reader is the turn's stream, instead holds the turn while that queue is full: the answer
// then reaches the client whole, however long it pauses, and a client that is gone abandons its
// queue, which frees the turn.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "event/types.h"
#include "runtime/context.h"

namespace quillary::event {

// One thing that happened. The payload is shared between all subscribers and never changed
// after publication, so a publication costs no deep copy per subscriber.
struct Event {
  std::string type;
  // The epoch means unset; the publishers of this program leave it so.
  std::chrono::system_clock::time_point time{};
  // Null means absent.
  std::shared_ptr<const nlohmann::json> data;
};

// An event of `type` with `data` and an unset time.
Event make_event(std::string_view type, nlohmann::json data);

// The compact JSON of the event's data as a stream's data line carries it; "null" when absent.
std::string data_json(const Event& event);

// A subscriber's bounded first-in-first-out queue. The bus is its only writer; the subscriber
// is its only reader.
class Queue : public std::enable_shared_from_this<Queue> {
 public:
  static constexpr std::size_t kCapacity = 256;

  // The next event, waiting for one. Nullopt once the queue is closed and every queued event
  // has been read, or as soon as `ctx` ends.
  std::optional<Event> pop(const runtime::Context& ctx);
  // The next event when one is queued; never waits.
  std::optional<Event> try_pop();
  // True once the queue is closed and empty: nothing more will come.
  bool finished() const;
  std::size_t size() const;
  // The reader is done with the queue: it is closed and emptied, and a publisher held for room
  // goes on. Safe to call more than once, and from any thread.
  void abandon();

 private:
  friend class Bus;
  explicit Queue(std::size_t capacity) : capacity_(capacity) {}

  // Appends unless the queue is full or closed; never waits.
  bool offer(const Event& event);
  // Appends, waiting while the queue is full; false once it is closed.
  bool offer_waiting(const Event& event);
  void close();
  void wake();

  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable room_;
  std::deque<Event> items_;
  bool closed_ = false;
  // Bumped when a reader's context ends, so a waiting pop notices the cancellation.
  std::uint64_t wakeups_ = 0;
};

// A subscription from Subscribe to Cancel. Dropping it cancels it.
class Subscription {
 public:
  Subscription() = default;
  Subscription(std::shared_ptr<Queue> queue, std::function<void()> cancel)
      : queue_(std::move(queue)), cancel_(std::move(cancel)) {}
  Subscription(Subscription&& other) noexcept;
  Subscription& operator=(Subscription&& other) noexcept;
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { Cancel(); }

  // The subscriber's queue; stays readable after Cancel until drained.
  Queue& queue() const { return *queue_; }
  const std::shared_ptr<Queue>& shared_queue() const { return queue_; }

  // Removes the subscriber from the bus and closes its queue; later calls do nothing.
  void Cancel();

 private:
  std::shared_ptr<Queue> queue_;
  std::function<void()> cancel_;
};

// What Publish does when a subscriber's queue is full.
enum class WhenFull {
  Drop,  // the subscriber misses the event
  Wait,  // the publisher waits until the reader makes room or abandons the queue
};

class Bus {
 public:
  explicit Bus(WhenFull when_full = WhenFull::Drop);
  // Closes every subscriber's queue so no reader waits for a bus that is gone.
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  Subscription Subscribe();
  // Adds the queue of a subscription to another bus, so one reader follows both buses in the
  // order their events arrive. Cancelling the result takes the queue off this bus only; the
  // queue is closed by its own subscription, never by this bus, not even when it goes away.
  Subscription Join(const std::shared_ptr<Queue>& queue);
  // Offers the event to every subscriber; a full queue drops it for that subscriber only, or
  // holds the publisher on a bus that waits. Nothing is reported back.
  void Publish(Event event);
  void Publish(std::string_view type, nlohmann::json data);

  std::size_t subscriber_count() const;

  struct State;

 private:
  static Subscription add(const std::shared_ptr<State>& state, std::shared_ptr<Queue> queue, bool owned);

  std::shared_ptr<State> state_;
  WhenFull when_full_;
};

// A bus with no subscribers, shared by everyone who publishes or subscribes to it.
std::shared_ptr<Bus> New(WhenFull when_full = WhenFull::Drop);

}  // namespace quillary::event

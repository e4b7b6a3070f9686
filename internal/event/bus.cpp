#include "event/bus.h"

#include <map>
#include <utility>
#include <vector>

#include "runtime/json.h"

namespace quillary::event {

Event make_event(std::string_view type, nlohmann::json data) {
  Event e;
  e.type = std::string(type);
  e.data = std::make_shared<const nlohmann::json>(std::move(data));
  return e;
}

std::string data_json(const Event& event) {
  if (!event.data) return "null";
  return runtime::to_api_json(*event.data);
}

// --- Queue ---

bool Queue::offer(const Event& event) {
  {
    std::lock_guard lock(mu_);
    if (closed_ || items_.size() >= capacity_) return false;
    items_.push_back(event);
  }
  cv_.notify_one();
  return true;
}

bool Queue::offer_waiting(const Event& event) {
  {
    std::unique_lock lock(mu_);
    room_.wait(lock, [&] { return closed_ || items_.size() < capacity_; });
    if (closed_) return false;
    items_.push_back(event);
  }
  cv_.notify_one();
  return true;
}

void Queue::close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
  room_.notify_all();
}

void Queue::abandon() {
  std::deque<Event> dropped;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    dropped.swap(items_);
  }
  cv_.notify_all();
  room_.notify_all();
}

void Queue::wake() {
  {
    std::lock_guard lock(mu_);
    ++wakeups_;
  }
  cv_.notify_all();
}

std::optional<Event> Queue::try_pop() {
  std::optional<Event> e;
  {
    std::lock_guard lock(mu_);
    if (items_.empty()) return std::nullopt;
    e = std::move(items_.front());
    items_.pop_front();
  }
  room_.notify_one();
  return e;
}

bool Queue::finished() const {
  std::lock_guard lock(mu_);
  return closed_ && items_.empty();
}

std::size_t Queue::size() const {
  std::lock_guard lock(mu_);
  return items_.size();
}

std::optional<Event> Queue::pop(const runtime::Context& ctx) {
  // A context runs its callbacks after letting go of them, so the wake-up may arrive after this
  // call has returned; it holds the queue weakly. Queues are only made by the bus, as shared objects.
  auto registration = ctx.on_cancel([self = weak_from_this()] {
    if (auto queue = self.lock()) queue->wake();
  });
  std::unique_lock lock(mu_);
  while (true) {
    if (!items_.empty()) {
      Event e = std::move(items_.front());
      items_.pop_front();
      lock.unlock();
      room_.notify_one();
      return e;
    }
    if (closed_) return std::nullopt;
    // done() may end the context on a passed deadline and run our callback in this thread, so it
    // is asked without the queue's lock; the wake-up count catches a cancel that lands between
    // this check and the wait.
    std::uint64_t seen = wakeups_;
    lock.unlock();
    if (ctx.done()) return std::nullopt;
    lock.lock();
    auto ready = [&] { return !items_.empty() || closed_ || wakeups_ != seen; };
    if (auto deadline = ctx.deadline()) {
      cv_.wait_until(lock, *deadline, ready);
    } else {
      cv_.wait(lock, ready);
    }
  }
}

// --- Subscription ---

Subscription::Subscription(Subscription&& other) noexcept
    : queue_(std::move(other.queue_)), cancel_(std::exchange(other.cancel_, nullptr)) {}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    Cancel();
    queue_ = std::move(other.queue_);
    cancel_ = std::exchange(other.cancel_, nullptr);
  }
  return *this;
}

void Subscription::Cancel() {
  if (auto cancel = std::exchange(cancel_, nullptr)) cancel();
}

// --- Bus ---

struct Bus::State {
  struct Member {
    std::shared_ptr<Queue> queue;
    bool owned = true;  // made by Subscribe: this bus closes it
  };
  mutable std::mutex mu;
  std::map<std::uint64_t, Member> subs;
  std::uint64_t next_id = 0;
};

Bus::Bus(WhenFull when_full) : state_(std::make_shared<State>()), when_full_(when_full) {}

Bus::~Bus() {
  std::lock_guard lock(state_->mu);
  for (auto& [id, member] : state_->subs) {
    if (member.owned) member.queue->close();
  }
  state_->subs.clear();
}

Subscription Bus::add(const std::shared_ptr<State>& state, std::shared_ptr<Queue> queue, bool owned) {
  std::uint64_t id;
  {
    std::lock_guard lock(state->mu);
    id = state->next_id++;
    state->subs.emplace(id, Bus::State::Member{queue, owned});
  }
  std::weak_ptr<Bus::State> weak = state;
  return Subscription(std::move(queue), [weak, id] {
    auto state = weak.lock();
    if (!state) return;  // the bus is gone and has closed the queue already
    // Removal and closing share the bus lock with Publish, so no event is offered to a closed queue.
    std::lock_guard lock(state->mu);
    auto it = state->subs.find(id);
    if (it == state->subs.end()) return;
    if (it->second.owned) it->second.queue->close();
    state->subs.erase(it);
  });
}

Subscription Bus::Subscribe() { return add(state_, std::shared_ptr<Queue>(new Queue(Queue::kCapacity)), true); }

Subscription Bus::Join(const std::shared_ptr<Queue>& queue) { return add(state_, queue, false); }

void Bus::Publish(Event event) {
  if (when_full_ == WhenFull::Drop) {
    std::lock_guard lock(state_->mu);
    for (auto& [id, member] : state_->subs) member.queue->offer(event);
    return;
  }
  // Waiting happens outside the bus lock, so the reader can still cancel its subscription; an
  // event offered to a queue closed meanwhile is refused by the queue.
  std::vector<std::shared_ptr<Queue>> queues;
  {
    std::lock_guard lock(state_->mu);
    for (auto& [id, member] : state_->subs) queues.push_back(member.queue);
  }
  for (const auto& queue : queues) queue->offer_waiting(event);
}

void Bus::Publish(std::string_view type, nlohmann::json data) { Publish(make_event(type, std::move(data))); }

std::size_t Bus::subscriber_count() const {
  std::lock_guard lock(state_->mu);
  return state_->subs.size();
}

std::shared_ptr<Bus> New(WhenFull when_full) { return std::make_shared<Bus>(when_full); }

}  // namespace quillary::event

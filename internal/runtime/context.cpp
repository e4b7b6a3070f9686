/*
 * Cancellation contexts share one State per family member. Ending a state wakes its waiters, ends
 * its live children with the same reason, and runs its on_cancel callbacks. Deadlines have no
 * timer: a passed deadline ends the state only when done(), err() or wait_for() notices it.
 * Registration handles hold the state weakly and remove their callback when destroyed.
 */
#include "runtime/context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace quillary::runtime {

struct Context::State {
  std::mutex mu;
  std::condition_variable cv;
  bool ended = false;
  bool by_deadline = false;
  std::optional<TimePoint> deadline;
  std::vector<std::weak_ptr<State>> children;
  std::map<unsigned long, std::function<void()>> callbacks;
  unsigned long next_id = 1;

  // Marks the state ended and hands back what must run outside the lock.
  void end(bool deadline_hit) {
    std::vector<std::weak_ptr<State>> kids;
    std::map<unsigned long, std::function<void()>> fns;
    {
      std::lock_guard lock(mu);
      if (ended) return;
      ended = true;
      by_deadline = deadline_hit;
      // Children and callbacks are taken out under the lock, then handled after it is released.
      // Callbacks and child ends may lock this same mutex through on_cancel or
      // Registration::reset.
      kids.swap(children);
      fns.swap(callbacks);
    }
    cv.notify_all();
    for (auto& weak : kids) {
      // Children inherit the parent's reason, so err() reports a deadline on them too. Expired
      // children are skipped.
      if (auto kid = weak.lock()) kid->end(deadline_hit);
    }
    for (auto& [id, fn] : fns) fn();
  }

  // Lazily turns a passed deadline into an ended state.
  bool check() {
    std::optional<TimePoint> d;
    {
      std::lock_guard lock(mu);
      if (ended) return true;
      d = deadline;
    }
    if (d && std::chrono::steady_clock::now() >= *d) {
      end(true);
      return true;
    }
    return false;
  }
};

Context::Context() : state_(std::make_shared<State>()) {}

Context Context::with_cancel() const {
  auto child = std::make_shared<State>();
  bool parent_ended = false;
  bool parent_by_deadline = false;
  {
    std::lock_guard lock(state_->mu);
    child->deadline = state_->deadline;
    if (state_->ended) {
      parent_ended = true;
      parent_by_deadline = state_->by_deadline;
    } else {
      // Dead children are pruned before each append, so the list does not grow with finished
      // contexts.
      std::erase_if(state_->children, [](const auto& w) { return w.expired(); });
      state_->children.push_back(child);
    }
  }
  // A child of an already-ended parent starts ended, with the parent's reason.
  if (parent_ended) child->end(parent_by_deadline);
  return Context(child);
}

Context Context::with_deadline(TimePoint deadline) const {
  Context child = with_cancel();
  {
    std::lock_guard lock(child.state_->mu);
    // The child keeps the earlier of the inherited deadline and the new one.
    if (!child.state_->deadline || deadline < *child.state_->deadline) child.state_->deadline = deadline;
  }
  return child;
}

Context Context::with_timeout(std::chrono::nanoseconds timeout) const {
  return with_deadline(std::chrono::steady_clock::now() + timeout);
}

void Context::cancel() const { state_->end(false); }

bool Context::done() const { return state_->check(); }

std::optional<Error> Context::err() const {
  if (!done()) return std::nullopt;
  std::lock_guard lock(state_->mu);
  if (state_->by_deadline) return Error::coded(std::string(kDeadlineCode), "context deadline exceeded");
  return Error::coded(std::string(kCanceledCode), "context canceled");
}

std::optional<Context::TimePoint> Context::deadline() const {
  std::lock_guard lock(state_->mu);
  return state_->deadline;
}

bool Context::wait_for(std::chrono::nanoseconds timeout) const {
  auto until = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(state_->mu);
  // The wait stops at the deadline if that comes first. done() then turns the passed deadline into
  // an ended state.
  bool deadline_first = state_->deadline && *state_->deadline <= until;
  if (deadline_first) until = *state_->deadline;
  state_->cv.wait_until(lock, until, [&] { return state_->ended; });
  if (state_->ended) return true;
  lock.unlock();
  return deadline_first ? done() : false;
}

Context::Registration Context::on_cancel(std::function<void()> fn) const {
  unsigned long id = 0;
  {
    std::lock_guard lock(state_->mu);
    if (!state_->ended) {
      // Ids start at 1, so id 0 means "not registered".
      id = state_->next_id++;
      state_->callbacks.emplace(id, std::move(fn));
    }
  }
  if (id == 0) {
    // The context has already ended, so the callback runs now on the caller's thread and an empty
    // handle is returned.
    fn();
    return Registration();
  }
  return Registration(state_, id);
}

Context::Registration& Context::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    reset();
    state_ = std::move(other.state_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

Context::Registration::~Registration() { reset(); }

void Context::Registration::reset() {
  if (id_ == 0) return;
  // If the state is gone, there is nothing to remove.
  if (auto state = state_.lock()) {
    std::lock_guard lock(state->mu);
    state->callbacks.erase(id_);
  }
  id_ = 0;
}

}  // namespace quillary::runtime

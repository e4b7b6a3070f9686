#pragma once
// Cancellation context: cancel, deadline, parent and child. Blocking calls (HTTP, waits) take one
// as their first argument and give up once it is done. Copies share one state.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "runtime/error.h"

namespace quillary::runtime {

inline constexpr std::string_view kCanceledCode = "context_canceled";
inline constexpr std::string_view kDeadlineCode = "context_deadline_exceeded";

class Context {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // A context that never ends unless cancelled.
  Context();
  static Context background() { return Context(); }

  // Children end when their parent ends; cancelling a child leaves the parent alone.
  Context with_cancel() const;
  Context with_deadline(TimePoint deadline) const;
  Context with_timeout(std::chrono::nanoseconds timeout) const;

  void cancel() const;
  bool done() const;
  // Why the context ended: "context canceled" or "context deadline exceeded".
  std::optional<Error> err() const;
  std::optional<TimePoint> deadline() const;

  // Waits until the context ends or `timeout` passes; true when the context ended.
  bool wait_for(std::chrono::nanoseconds timeout) const;

  // Runs `fn` once when the context is cancelled (at once if it already is). The callback stays
  // registered while the returned handle lives.
  class Registration;
  [[nodiscard]] Registration on_cancel(std::function<void()> fn) const;

  struct State;

 private:
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

class Context::Registration {
 public:
  Registration() = default;
  Registration(std::weak_ptr<State> state, unsigned long id) : state_(std::move(state)), id_(id) {}
  Registration(Registration&& other) noexcept { *this = std::move(other); }
  Registration& operator=(Registration&& other) noexcept;
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  ~Registration();

 private:
  void reset();

  std::weak_ptr<State> state_;
  unsigned long id_ = 0;
};

}  // namespace quillary::runtime

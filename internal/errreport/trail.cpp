/*
 * Keeps a fixed-size ring of the newest breadcrumbs under a mutex, each stamped with the clock's
 * time and with its action and object names cut short. Snapshot returns them oldest first. The
 * free Add and Snapshot accept a null trail.
 */
#include "errreport/trail.h"

#include <algorithm>
#include <memory>

#include "runtime/utf8.h"

namespace quillary::errreport {

std::string cutCodePoints(std::string_view text, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t count = 0; at < text.size() && count < n; ++count) {
    auto cp = runtime::decode_utf8(text.substr(at));
    // An invalid byte counts as one code point one byte long, so the cut always moves forward.
    at += cp ? cp->second : 1;
  }
  return std::string(text.substr(0, at));
}

Trail::Trail(std::size_t n, runtime::Clock* clock)
    : ring_(std::max<std::size_t>(n, 1)), clock_(clock ? clock : &runtime::real_clock()) {}

std::shared_ptr<Trail> NewTrail(std::size_t n) { return std::make_shared<Trail>(n); }

void Trail::Add(std::string_view action, std::string_view object, bool ok, std::chrono::nanoseconds duration) {
  Breadcrumb b;
  b.at = utcSeconds(clock_->now());
  b.action = cutCodePoints(action, 32);
  b.object = cutCodePoints(object, 16);
  b.ok = ok;
  b.duration_ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
  std::lock_guard lock(mu_);
  ring_[next_] = std::move(b);
  next_ = (next_ + 1) % ring_.size();
  if (count_ < ring_.size()) ++count_;
}

std::vector<Breadcrumb> Trail::Snapshot() const {
  std::lock_guard lock(mu_);
  if (count_ < ring_.size()) return {ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(count_)};
  // Once the ring is full, next_ is the oldest slot. For example, with a ring of 3 and next_ at 1,
  // the order is slots 1, 2, 0.
  std::vector<Breadcrumb> out(ring_.begin() + static_cast<std::ptrdiff_t>(next_), ring_.end());
  out.insert(out.end(), ring_.begin(), ring_.begin() + static_cast<std::ptrdiff_t>(next_));
  return out;
}

void Add(Trail* trail, std::string_view action, std::string_view object, bool ok, std::chrono::nanoseconds duration) {
  if (trail) trail->Add(action, object, ok, duration);
}

std::vector<Breadcrumb> Snapshot(const Trail* trail) { return trail ? trail->Snapshot() : std::vector<Breadcrumb>{}; }

}  // namespace quillary::errreport

#pragma once
// The user's last actions, kept in a small ring and sent with each error event.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string_view>
#include <vector>

#include "errreport/event.h"
#include "runtime/clock.h"

namespace quillary::errreport {

class Trail {
 public:
  // `n` below 1 counts as 1; `clock` null means the real clock.
  explicit Trail(std::size_t n, runtime::Clock* clock = nullptr);

  // action cut to 32 and object to 16 code points; the oldest entry goes once the ring is full.
  void Add(std::string_view action, std::string_view object, bool ok, std::chrono::nanoseconds duration);
  // The entries in use, oldest first.
  std::vector<Breadcrumb> Snapshot() const;

 private:
  mutable std::mutex mu_;
  std::vector<Breadcrumb> ring_;
  std::size_t next_ = 0;
  std::size_t count_ = 0;
  runtime::Clock* clock_;
};

std::shared_ptr<Trail> NewTrail(std::size_t n);

// Both accept an absent trail: Add does nothing, Snapshot gives no entries.
void Add(Trail* trail, std::string_view action, std::string_view object, bool ok, std::chrono::nanoseconds duration);
std::vector<Breadcrumb> Snapshot(const Trail* trail);

// The first `n` code points of `text` (ill-formed bytes count as one each).
std::string cutCodePoints(std::string_view text, std::size_t n);

}  // namespace quillary::errreport

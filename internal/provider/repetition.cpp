/*
 * Keeps a sliding window of the newest decoded code points and, after each append, checks whether
 * the window ends in one block repeated `limit` times. withDefaults fills in the period bounds,
 * the constructor sizes the window from max_period, Append decodes and trims, and repeats tries
 * every block length from min_period upward.
 */
#include "provider/repetition.h"

#include <algorithm>

#include "runtime/utf8.h"

namespace quillary::provider {

RepetitionGuard RepetitionGuard::withDefaults() const {
  RepetitionGuard g = *this;
  if (g.min_period <= 0) g.min_period = 16;
  if (g.max_period <= 0) g.max_period = 512;
  // For example, min 600 and max 0 first become 600 and 512, and then max is raised to 600.
  if (g.max_period < g.min_period) g.max_period = g.min_period;
  return g;
}

Detector::Detector(const RepetitionGuard& guard)
    : min_period_(guard.min_period), window_(static_cast<size_t>(std::max(guard.max_period, 0))), limit_(guard.limit) {
  buf_.reserve(window_ + 64);
}

bool Detector::Append(std::string_view text) {
  while (!text.empty()) {
    if (auto decoded = runtime::decode_utf8(text)) {
      buf_.push_back(decoded->first);
      text.remove_prefix(decoded->second);
    } else {
      buf_.push_back(0xFFFD);
      text.remove_prefix(1);
    }
  }
  // Drops the oldest code points so that only the newest window_ remain.
  if (buf_.size() > window_) buf_.erase(buf_.begin(), buf_.end() - static_cast<std::ptrdiff_t>(window_));
  return repeats();
}

bool Detector::repeats() const {
  if (limit_ <= 0 || min_period_ <= 0) return false;
  size_t n = buf_.size();
  size_t limit = static_cast<size_t>(limit_);
  // Only block lengths whose `limit` copies fit in the buffer are tried; with 512 code points and
  // limit 3, p runs up to 170.
  for (size_t p = static_cast<size_t>(min_period_); n / limit >= p; ++p) {
    const char32_t* tail = buf_.data() + (n - p * limit);
    bool loop = true;
    for (size_t k = 1; k < limit && loop; ++k) loop = std::equal(tail, tail + p, tail + k * p);
    if (loop) return true;
  }
  return false;
}

}  // namespace quillary::provider

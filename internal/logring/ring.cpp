/*
 * Holds the most recent complete log lines in a fixed-size circular buffer behind one mutex. Write
 * joins incoming text with the unfinished rest from earlier writes, cuts out each finished line
 * and passes it through the optional drop filter before storing it. Tail copies the newest lines,
 * oldest first, from the buffer's wrap-around position.
 */
#include "logring/ring.h"

#include <algorithm>

namespace quillary::logring {

// Capacity is clamped to 1 so the modulo in storeLocked never divides by zero.
Ring::Ring(std::size_t capacity, DropFn drop) : lines_(std::max<std::size_t>(capacity, 1)), drop_(std::move(drop)) {}

std::shared_ptr<Ring> NewFiltered(std::size_t capacity, Ring::DropFn drop) {
  return std::make_shared<Ring>(capacity, std::move(drop));
}

void Ring::storeLocked(std::string line) {
  lines_[next_] = std::move(line);
  next_ = (next_ + 1) % lines_.size();
  if (filled_ < lines_.size()) ++filled_;
}

std::size_t Ring::Write(std::string_view bytes) {
  std::lock_guard lock(mu_);
  partial_.append(bytes);
  std::size_t start = 0;
  while (true) {
    std::size_t end = partial_.find('\n', start);
    if (end == std::string::npos) break;
    std::string_view line(partial_.data() + start, end + 1 - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (!drop_ || !drop_(line)) storeLocked(std::string(line));
    start = end + 1;
  }
  // Drops the consumed lines and keeps only the unfinished rest.
  partial_.erase(0, start);
  return bytes.size();
}

std::vector<std::string> Ring::Tail(std::size_t n) const {
  std::lock_guard lock(mu_);
  std::size_t k = std::min(filled_, n);
  std::vector<std::string> out;
  out.reserve(k);
  std::size_t cap = lines_.size();
  // Starts k slots behind next_: with capacity 1000 after 1200 lines, next_ is 200 and k = 500
  // gives (200 + 1000 - 500) % 1000 = 700.
  for (std::size_t i = 0, at = (next_ + cap - k) % cap; i < k; ++i, at = (at + 1) % cap) out.push_back(lines_[at]);
  return out;
}

bool IsHeartbeat(std::string_view line) {
  auto has = [line](std::string_view s) { return line.find(s) != std::string_view::npos; };
  if (has("msg=中转模型") || has("msg=\"模型窗口未声明")) return true;
  if (!has("msg=\"http error response\"")) return false;
  // Plain substring checks, so these routes match anywhere in an error-response line.
  return has("path=/api/health") || has("path=/api/update/status") || has("path=/api/state/data-dir");
}

}  // namespace quillary::logring

#pragma once
// A bounded byte queue between two threads: the writer waits while it is full, the reader
// while it is empty. Either side can close it; an aborted pipe refuses both.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quillary::httpd {

class BytePipe {
 public:
  explicit BytePipe(std::size_t capacity) : capacity_(capacity) {}

  // False once the pipe was aborted.
  bool write(std::string_view data) {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return aborted_ || size_ < capacity_; });
    if (aborted_) return false;
    items_.emplace_back(data);
    size_ += data.size();
    cv_.notify_all();
    return true;
  }
  // The next piece; nullopt at the end (closed and drained) or when aborted.
  std::optional<std::string> read() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return aborted_ || closed_ || !items_.empty(); });
    if (aborted_ || items_.empty()) return std::nullopt;
    std::string out = std::move(items_.front());
    items_.pop_front();
    size_ -= out.size();
    cv_.notify_all();
    return out;
  }
  void close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }
  void abort() {
    std::lock_guard lock(mu_);
    aborted_ = true;
    cv_.notify_all();
  }
  bool aborted() const {
    std::lock_guard lock(mu_);
    return aborted_;
  }

 private:
  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> items_;
  std::size_t size_ = 0;
  bool closed_ = false;
  bool aborted_ = false;
};

}  // namespace quillary::httpd

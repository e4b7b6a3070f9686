#pragma once
// One owner for an open file descriptor.

#include <utility>

namespace quillary::runtime {

// Closes its descriptor when it goes, unless close() or release() took it first. A negative
// descriptor (a failed open) is held as "none".
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }

  // Closes now and returns what close(2) returned (errno set on -1): after writes, a failed close
  // can mean the data never reached the file. Closing "none" succeeds.
  int close() noexcept;
  // Hands the descriptor over without closing it.
  int release() noexcept { return std::exchange(fd_, -1); }
  // Closes the one held and takes `fd`.
  void reset(int fd = -1) noexcept;

 private:
  int fd_ = -1;
};

}  // namespace quillary::runtime

/*
 * Closing and replacing the held descriptor; close() releases first, so a failed close(2) still
 * leaves none held.
 */
#include "runtime/unique_fd.h"

#include <unistd.h>

namespace quillary::runtime {

int UniqueFd::close() noexcept {
  const int fd = release();
  return fd >= 0 ? ::close(fd) : 0;
}

void UniqueFd::reset(int fd) noexcept {
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

}  // namespace quillary::runtime

/*
 * Reads the errno a failed exec wrote into the report pipe; end of file, with nothing written,
 * means exec succeeded.
 */
#include "platform/exec_report.h"

#include <unistd.h>

#include <cerrno>

namespace quillary::platform {

int takeExecError(int read_fd) {
  int err = 0;
  ssize_t n;
  do {
    n = ::read(read_fd, &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  ::close(read_fd);
  return n == static_cast<ssize_t>(sizeof err) ? err : 0;
}

}  // namespace quillary::platform

#pragma once
// While one of these stands, every write of the process that would take a file past `bytes`
// fails with EFBIG instead of raising SIGXFSZ: a disk that is full, as far as the code under test
// can tell, without root or a file system of its own. Only the soft limit is lowered, so the old
// one can always be restored.

#include <sys/resource.h>

#include <csignal>

namespace quillary::testsupport {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ok_ = ::getrlimit(RLIMIT_FSIZE, &old_) == 0;
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered{bytes, old_.rlim_max};
    ok_ = ok_ && bytes <= old_.rlim_max && ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  bool ok() const { return ok_; }

 private:
  rlimit old_{};
  void (*old_handler_)(int) = SIG_DFL;
  bool ok_ = false;
};

}  // namespace quillary::testsupport

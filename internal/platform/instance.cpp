/*
 * Holds the single-instance flock on one process-wide descriptor guarded by g_mu. Acquire opens
 * and locks the file, then keeps the descriptor; release unlocks and closes it. Repeated calls to
 * either do nothing.
 */
#include "platform/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace quillary::platform {
namespace {
std::mutex g_mu;
int g_fd = -1;
}  // namespace

std::filesystem::path instanceLockPath(const std::filesystem::path& state_dir) {
  std::string name = "quillary.instance";
  if (const char* id = std::getenv("PAPER_INSTANCE_ID"); id && *id) name += std::string(".") + id;
  return state_dir / (name + ".lock");
}

runtime::Result<bool> acquireSingleInstance(const std::filesystem::path& state_dir) {
  std::lock_guard lock(g_mu);
  if (g_fd >= 0) return true;
  std::error_code ec;
  // The error is ignored on purpose: a folder that cannot be made shows up as the open failure
  // below, with its errno.
  std::filesystem::create_directories(state_dir, ec);
  auto path = instanceLockPath(state_dir);
  auto failure = [&](int err) {
    return runtime::fail("单实例锁不可用: " + path.string() + ": " + std::strerror(err));
  };
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return failure(errno);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    // EWOULDBLOCK means another process holds the lock, so the result is false rather than an
    // error.
    if (err == EWOULDBLOCK) return false;
    return failure(err);
  }
  g_fd = fd;
  return true;
}

void releaseSingleInstance() {
  std::lock_guard lock(g_mu);
  if (g_fd < 0) return;
  ::flock(g_fd, LOCK_UN);
  ::close(g_fd);
  g_fd = -1;
}

}  // namespace quillary::platform

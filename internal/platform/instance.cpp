#include "platform/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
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

bool acquireSingleInstance(const std::filesystem::path& state_dir) {
  std::lock_guard lock(g_mu);
  if (g_fd >= 0) return true;
  std::error_code ec;
  std::filesystem::create_directories(state_dir, ec);
  int fd = ::open(instanceLockPath(state_dir).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return true;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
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

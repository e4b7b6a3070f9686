#include "platform/open_folder.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace quillary::platform {

runtime::Result<void> openFolder(const std::filesystem::path& folder) {
  std::string program = "xdg-open";
  std::string path = folder.string();
  std::vector<char*> argv{program.data(), path.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The opener must not inherit the single-instance lock or the listening socket.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return runtime::fail(fmt::format("start {}: {}", program, std::strerror(rc)));
  // Not waited for by the caller; reaped here so no zombie stays behind.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace quillary::platform

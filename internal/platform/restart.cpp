#include "platform/restart.h"

#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace quillary::platform {

runtime::Result<void> startDetached(const std::filesystem::path& program, const std::filesystem::path& cwd) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  std::string path = program.string();
  std::vector<char*> argv{path.data(), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return runtime::fail(fmt::format("start {}: {}", path, std::strerror(rc)));
  return {};
}

void exitNow(int code) { std::_Exit(code); }

}  // namespace quillary::platform

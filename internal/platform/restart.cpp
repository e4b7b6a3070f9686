/*
 * Starts a program that outlives this process, reads this process's own arguments, and ends the
 * process at once. startDetached builds an argv with the program path first, followed by the given
 * arguments. It tells posix_spawn to change into `cwd`, close descriptors from 3 upward and start
 * a new session. ownArguments splits /proc/self/cmdline at its NUL bytes.
 */
#include "platform/restart.h"

#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace quillary::platform {

runtime::Result<void> startDetached(const std::filesystem::path& program, const std::filesystem::path& cwd,
                                    const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // The _np calls are glibc extensions, and the child applies them before it executes the program.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // Descriptors 0 to 2 stay open, so the program keeps this process's standard streams.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  std::string path = program.string();
  // The copy gives argv mutable char pointers; `path` and `owned` must live until posix_spawn
  // returns.
  std::vector<std::string> owned = args;
  std::vector<char*> argv{path.data()};
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns the error number instead of setting errno, which is why rc goes to
  // strerror.
  int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return runtime::fail(fmt::format("start {}: {}", path, std::strerror(rc)));
  return {};
}

std::vector<std::string> ownArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  // For "prog\0-a\0b\0", at=4 and end=7 give "-a"; then at=7 and end=9 give "b". Then 9+1 < 10
  // fails, so the trailing NUL adds no empty entry. An empty file gives no arguments.
  std::string all{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::string> out;
  std::size_t at = all.find('\0');
  while (at != std::string::npos && at + 1 < all.size()) {
    std::size_t end = all.find('\0', at + 1);
    out.push_back(all.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1));
    at = end;
  }
  return out;
}

// std::_Exit runs no atexit handlers and no static destructors.
void exitNow(int code) { std::_Exit(code); }

}  // namespace quillary::platform

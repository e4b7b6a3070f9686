#include "desktop_host/web_processes.h"

#include <sched.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {
namespace {

namespace fs = std::filesystem;

// The children of `pid`, forked by any of its threads.
std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> out;
  std::error_code error;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream children(task.path() / "children");
    for (pid_t child = 0; children >> child;) out.push_back(child);
  }
  return out;
}

// The name and state of a process ("pid (name) state ppid ..."; the name may hold spaces and
// parentheses); an empty name when it is gone.
std::pair<std::string, char> nameAndState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return {};
  auto open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 >= line.size()) return {};
  return {line.substr(open + 1, close - open - 1), line[close + 2]};
}

}  // namespace

std::vector<pid_t> processesUnder(pid_t root, std::string_view name) {
  std::vector<pid_t> found;
  std::vector<pid_t> pending = childrenOf(root);
  while (!pending.empty()) {
    pid_t pid = pending.back();
    pending.pop_back();
    auto [shown, state] = nameAndState(pid);
    if (shown.empty()) continue;
    if (state != 'Z' && shown.starts_with(name.substr(0, 15))) found.push_back(pid);
    for (pid_t child : childrenOf(pid)) pending.push_back(child);
  }
  return found;
}

std::vector<pid_t> webProcessesUnder(pid_t root) { return processesUnder(root, "WebKitWebProcess"); }

bool killWebProcessesUnder(pid_t root) {
  auto processes = webProcessesUnder(root);
  for (pid_t process : processes) ::kill(process, SIGKILL);
  return !processes.empty();
}

bool killWebProcessAsItAppears(pid_t root, std::chrono::seconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  // Looked for without pause: the process reports to its parent within milliseconds of starting.
  while (std::chrono::steady_clock::now() < until) {
    if (killWebProcessesUnder(root)) return true;
    ::sched_yield();
  }
  return false;
}

}  // namespace testsupport

#include "desktop_host/web_processes.h"

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testsupport {

std::vector<pid_t> webProcessesOf(pid_t parent) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // "pid (name) state ppid ...": the name may hold spaces and parentheses.
    auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 > line.size()) continue;
    std::string name = line.substr(open + 1, close - open - 1);
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    // The kernel keeps 15 characters of the name.
    if (ppid == parent && state != 'Z' && name.starts_with("WebKitWebProces")) {
      found.push_back(static_cast<pid_t>(std::stoi(entry.path().filename())));
    }
  }
  return found;
}

bool killWebProcessesOf(pid_t parent) {
  auto processes = webProcessesOf(parent);
  for (pid_t process : processes) ::kill(process, SIGKILL);
  return !processes.empty();
}

}  // namespace testsupport

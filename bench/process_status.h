#pragma once
// Fields of a process's status (this one's by default), for benchmarks that report memory.

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace bench {

// A field in KiB ("VmRSS", the resident size now; "VmHWM", its peak so far); 0 when absent.
// `process`: "self" or a process id.
inline long status_kib(std::string_view field, const std::string& process = "self") {
  std::ifstream status("/proc/" + process + "/status");
  const std::string prefix = std::string(field) + ":";
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  }
  return 0;
}

}  // namespace bench

#pragma once
// Fields of /proc/self/status, for benchmarks that report memory.

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace bench {

// A field in KiB ("VmRSS", the resident size now; "VmHWM", its peak so far); 0 when absent.
inline long status_kib(std::string_view field) {
  std::ifstream status("/proc/self/status");
  const std::string prefix = std::string(field) + ":";
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  }
  return 0;
}

}  // namespace bench

#pragma once
// The quillary program started as a child for benchmarks: console mode unless told otherwise, a
// state folder and ports of its own, its output discarded; and its resident memory as the kernel
// reports it.

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "loopback/free_port.h"
#include "process_status.h"

namespace bench {

// `env` adds to (or replaces in) the console environment; `args` follow the program's name.
inline pid_t spawnQuillary(const std::filesystem::path& state, int port,
                           const std::map<std::string, std::string>& env = {}, const std::vector<std::string>& args = {}) {
  std::map<std::string, std::string> all = {{"PATH", "/usr/bin:/bin"},
                                            {"HOME", state.string()},
                                            {"PAPER_STATE_ROOT", state.string()},
                                            {"QUILLARY_CONSOLE", "1"},
                                            {"PAPER_PORT", std::to_string(port)},
                                            {"PAPER_RAG_SERVICE_URL",
                                             "http://127.0.0.1:" + std::to_string(testsupport::unusedLoopbackPort())},
                                            // Nothing leaves this machine: no update check, no account service.
                                            {"PAPER_UPDATE_FORCE", "0"},
                                            {"PAPER_ACCOUNT_SERVER_URL",
                                             "http://127.0.0.1:" + std::to_string(testsupport::unusedLoopbackPort())}};
  for (const auto& [k, v] : env) all[k] = v;
  std::vector<std::string> env_s;
  for (const auto& [k, v] : all) env_s.push_back(k + "=" + v);
  std::vector<std::string> argv_s{QUILLARY_PROGRAM};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    if (::chdir(state.c_str()) != 0) ::_exit(127);
    std::vector<char*> envp, argv;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

// The child's resident memory in KiB, now and at its peak since start or resetPeakRss.
inline long rssKiB(pid_t pid) { return status_kib("VmRSS", std::to_string(pid)); }
inline long peakRssKiB(pid_t pid) { return status_kib("VmHWM", std::to_string(pid)); }

// Starts the peak over from what is resident now.
inline void resetPeakRss(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

}  // namespace bench

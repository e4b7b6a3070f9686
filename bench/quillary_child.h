#pragma once
// The quillary program started as a child for benchmarks: console mode, a state folder and
// ports of its own, its output discarded; and its resident memory as the kernel reports it.

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "loopback/free_port.h"
#include "process_status.h"

namespace bench {

// `rag_url` empty: a retrieval service on a port nobody listens on.
inline pid_t spawnQuillary(const std::filesystem::path& state, int port, std::string rag_url = "") {
  if (rag_url.empty()) rag_url = "http://127.0.0.1:" + std::to_string(testsupport::unusedLoopbackPort());
  std::vector<std::string> env_s = {"PATH=/usr/bin:/bin",
                                    "HOME=" + state.string(),
                                    "PAPER_STATE_ROOT=" + state.string(),
                                    "QUILLARY_CONSOLE=1",
                                    "PAPER_PORT=" + std::to_string(port),
                                    "PAPER_RAG_SERVICE_URL=" + rag_url};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    if (::chdir(state.c_str()) != 0) ::_exit(127);
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(QUILLARY_PROGRAM), nullptr};
    ::execve(argv[0], argv, envp.data());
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

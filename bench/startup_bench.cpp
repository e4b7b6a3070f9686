// The quillary program from start to answering GET /api/health, and its resident memory once it
// idles. Started as a child in console mode with a state folder and ports of its own.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "loopback/free_port.h"

namespace {

namespace fs = std::filesystem;

pid_t spawn(const fs::path& state, int port) {
  std::vector<std::string> env_s = {"PATH=/usr/bin:/bin",
                                    "HOME=" + state.string(),
                                    "PAPER_STATE_ROOT=" + state.string(),
                                    "QUILLARY_CONSOLE=1",
                                    "PAPER_PORT=" + std::to_string(port),
                                    "PAPER_RAG_SERVICE_URL=http://127.0.0.1:" + std::to_string(testsupport::unusedLoopbackPort())};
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

long rssKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

void BM_StartToHealth(benchmark::State& state) {
  long rss = 0;
  int round = 0;
  for (auto _ : state) {
    fs::path dir = fs::temp_directory_path() / ("startup_bench_" + std::to_string(::getpid()) + "_" +
                                                std::to_string(round++));
    fs::remove_all(dir);
    fs::create_directories(dir);
    int port = testsupport::unusedLoopbackPort();
    auto start = std::chrono::steady_clock::now();
    pid_t pid = spawn(dir, port);
    bool up = false;
    while (!up && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
      httplib::Client client("127.0.0.1", port);
      client.set_connection_timeout(0, 100000);
      auto res = client.Get("/api/health");
      up = res && res->status == 200;
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (!up) state.SkipWithError("no health answer within 10 s");
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    // Idle: the supervisor has started the service and nothing is asked of the program.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    rss = std::max(rss, rssKiB(pid));
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    fs::remove_all(dir);
  }
  state.counters["idle_rss_MiB"] = static_cast<double>(rss) / 1024.0;
}
BENCHMARK(BM_StartToHealth)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

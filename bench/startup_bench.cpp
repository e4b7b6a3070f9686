// The quillary program from start to answering GET /api/health, and its resident memory once it
// idles. Started as a child in console mode with a state folder and ports of its own.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "loopback/free_port.h"
#include "quillary_child.h"

namespace {

namespace fs = std::filesystem;
using bench::rssKiB;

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
    pid_t pid = bench::spawnQuillary(dir, port);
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

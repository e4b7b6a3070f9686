// The real quillary program in front of a retrieval service that accepts and never answers:
// 66 clients ask it for papers through the proxy and hang up after 2 s, while another client
// creates a session every 100 ms. Prints the slowest of those answers; it must stay under 1 s
// throughout (before abandoned requests were ended, they held 64 workers for up to an hour).

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "loopback/free_port.h"
#include "loopback/raw_http.h"
#include "loopback/silent_service.h"
#include "quillary_child.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kAbandoned = 66;
constexpr auto kHangUpAfter = 2s;
constexpr auto kWatch = 8s;
constexpr auto kLimit = 1s;

void BM_AbandonedProxyRequests(benchmark::State& state) {
  testsupport::SilentService service;
  fs::path dir = fs::temp_directory_path() / ("proxy_abandon_bench_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const int port = testsupport::unusedLoopbackPort();
  pid_t pid = bench::spawnQuillary(dir, port, {{"PAPER_RAG_SERVICE_URL", service.base_url()}});
  bool up = false;
  for (auto start = std::chrono::steady_clock::now(); !up && std::chrono::steady_clock::now() - start < 10s;) {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(0, 100000);
    auto r = c.Get("/api/health");
    up = r && r->status == 200;
  }
  std::chrono::milliseconds slowest{0};
  int failed = 0;
  for (auto _ : state) {
    if (!up) break;
    std::vector<std::thread> abandoning;
    for (int i = 0; i < kAbandoned; ++i) {
      abandoning.emplace_back([port, i] {
        testsupport::RawHttp client(port);
        client.send("GET /api/papers/p" + std::to_string(i) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        std::this_thread::sleep_for(kHangUpAfter);
      });
    }
    httplib::Client probe("127.0.0.1", port);
    probe.set_read_timeout(30, 0);
    for (auto until = std::chrono::steady_clock::now() + kWatch; std::chrono::steady_clock::now() < until;) {
      auto start = std::chrono::steady_clock::now();
      auto r = probe.Post("/api/sessions");
      auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      slowest = std::max(slowest, took);
      if (!r || r->status != 201) ++failed;
      std::this_thread::sleep_for(100ms);
    }
    for (auto& t : abandoning) t.join();
  }
  ::kill(-pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  fs::remove_all(dir);
  if (!up) return state.SkipWithError("quillary did not answer within 10 s");
  state.counters["slowest_ms"] = static_cast<double>(slowest.count());
  std::printf("abandoned proxy requests: %d, slowest POST /api/sessions %lld ms, failed %d\n", kAbandoned,
              static_cast<long long>(slowest.count()), failed);
  if (failed > 0) state.SkipWithError("session creation failed while requests were abandoned");
  else if (slowest > kLimit) state.SkipWithError("a session took over 1 s to create");
}
BENCHMARK(BM_AbandonedProxyRequests)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The quillary program from start to answering GET /api/health, and its resident memory once it
// idles: in console mode (targets: under 120 ms and under 30 MiB), and as a resident start on a
// desktop (a virtual display and a session bus of the benchmark's own, without a panel), where
// the desktop module and its toolkit load.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "loopback/free_port.h"
#include "quillary_child.h"
#include "session_helper.h"

namespace {

namespace fs = std::filesystem;
using bench::rssKiB;

// One start: the time until the first health answer, and the resident memory 2 s later.
std::optional<std::pair<double, long>> startOnce(const std::map<std::string, std::string>& env,
                                                 const std::vector<std::string>& args, int round) {
  fs::path dir = fs::temp_directory_path() / ("startup_bench_" + std::to_string(::getpid()) + "_" +
                                              std::to_string(round));
  fs::remove_all(dir);
  fs::create_directories(dir);
  int port = testsupport::unusedLoopbackPort();
  auto start = std::chrono::steady_clock::now();
  pid_t pid = bench::spawnQuillary(dir, port, env, args);
  bool up = false;
  while (!up && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(0, 100000);
    auto res = client.Get("/api/health");
    up = res && res->status == 200;
    // Refused at once until the port is open: a short pause keeps the poll off the program's CPU.
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  auto elapsed = std::chrono::steady_clock::now() - start;
  // Idle: the supervisor has started the service and nothing is asked of the program.
  if (up) std::this_thread::sleep_for(std::chrono::seconds(2));
  long rss = up ? rssKiB(pid) : 0;
  ::kill(-pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  fs::remove_all(dir);
  if (!up) return std::nullopt;
  return std::pair{std::chrono::duration<double>(elapsed).count(), rss};
}

void run(benchmark::State& state, const std::map<std::string, std::string>& env, const std::vector<std::string>& args) {
  long rss = 0;
  int round = 0;
  for (auto _ : state) {
    auto once = startOnce(env, args, round++);
    if (!once) {
      state.SkipWithError("no health answer within 10 s");
      break;
    }
    state.SetIterationTime(once->first);
    rss = std::max(rss, once->second);
  }
  state.counters["idle_rss_MiB"] = static_cast<double>(rss) / 1024.0;
}

void BM_StartToHealth(benchmark::State& state) { run(state, {}, {}); }
BENCHMARK(BM_StartToHealth)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Started at log-in on a desktop: no launcher window, the icon waiting for a panel.
void BM_StartToHealthOnADesktop(benchmark::State& state) {
  bench::DesktopSession desktop;
  if (!desktop.ready()) {
    state.SkipWithError("needs Xvfb and dbus-daemon");
    return;
  }
  run(state, desktop.env(), {"-autostart"});
}
BENCHMARK(BM_StartToHealthOnADesktop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

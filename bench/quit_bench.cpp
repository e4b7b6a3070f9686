// How long the quillary program takes to end when asked to quit, as a resident start on a desktop
// (a virtual display and a session bus of the benchmark's own, without a panel): with no launcher
// window, and with the launcher window open, its own process and the web engine's running
// (target: 0.1 to 0.2 s). SIGTERM takes the way out of the icon menu's quit and the quit route.

#include <benchmark/benchmark.h>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "loopback/free_port.h"
#include "quillary_child.h"
#include "session_helper.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// True once the program's log holds `text`, looked at every 10 ms for up to 60 s.
bool waitForLog(const fs::path& state, const std::string& text) {
  const auto until = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < until) {
    if (readFile(state / "logs" / "app.log").find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// One run: started, left until it is up (and its launcher page shown when there is a launcher
// folder), then asked to quit; the seconds from the request to its exit.
std::optional<double> quitOnce(std::map<std::string, std::string> env, bool withLauncher, int round) {
  fs::path dir = fs::temp_directory_path() / ("quit_bench_" + std::to_string(::getpid()) + "_" + std::to_string(round));
  fs::remove_all(dir);
  fs::create_directories(dir / "launcher");
  std::ofstream(dir / "launcher" / "index.html") << "<!doctype html><meta charset=utf-8><h1>启动页</h1>";
  std::vector<std::string> args;
  if (withLauncher) {
    env["PAPER_LAUNCHER_DIR"] = (dir / "launcher").string();
  } else {
    args.push_back("-autostart");
  }
  pid_t pid = bench::spawnQuillary(dir, testsupport::unusedLoopbackPort(), env, args);
  int exited = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  bool up = waitForLog(dir, "quillary listening") && (!withLauncher || waitForLog(dir, "启动页载入完成"));
  // Settled: the start-up's side tasks (service probes) are done.
  if (up) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::optional<double> took;
  if (up) {
    auto asked = Clock::now();
    ::kill(pid, SIGTERM);
    pollfd gone{exited, POLLIN, 0};
    if (::poll(&gone, 1, 30'000) == 1) took = std::chrono::duration<double>(Clock::now() - asked).count();
  }
  ::close(exited);
  ::kill(-pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  fs::remove_all(dir);
  return took;
}

void run(benchmark::State& state, bool withLauncher) {
  bench::DesktopSession desktop;
  if (!desktop.ready()) {
    state.SkipWithError("needs Xvfb and dbus-daemon");
    return;
  }
  int round = 0;
  for (auto _ : state) {
    auto took = quitOnce(desktop.env(), withLauncher, round++);
    if (!took) {
      state.SkipWithError("the program did not come up, or did not end within 30 s");
      break;
    }
    state.SetIterationTime(*took);
  }
}

double smallest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double largest(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

// Each quit is one timed run of its own; the fastest and slowest are kept beside the mean.
void twentyQuits(benchmark::internal::Benchmark* b) {
  b->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(20)
      ->ComputeStatistics("min", smallest)
      ->ComputeStatistics("max", largest)
      ->ReportAggregatesOnly(true);
}

// The program alone, and with the launcher window's process to end beside it.
void BM_Quit(benchmark::State& state, bool withLauncher) { run(state, withLauncher); }
BENCHMARK_CAPTURE(BM_Quit, WithoutLauncherWindow, false)->Apply(twentyQuits);
BENCHMARK_CAPTURE(BM_Quit, WithLauncherWindowOpen, true)->Apply(twentyQuits);

}  // namespace

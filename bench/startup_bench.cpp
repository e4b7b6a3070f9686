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

namespace {

namespace fs = std::filesystem;
using bench::rssKiB;

// A helper program of the desktop, started in a process group of its own; it writes one line
// to the descriptor named in its arguments ("{fd}") once it is ready.
class Helper {
 public:
  Helper(std::vector<std::string> argv) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    for (auto& a : argv) {
      if (auto at = a.find("{fd}"); at != std::string::npos) a.replace(at, 4, std::to_string(ready[1]));
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::close(ready[0]);
      int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, STDIN_FILENO);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      std::vector<char*> args;
      for (auto& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      ::execvp(args[0], args.data());
      ::_exit(127);
    }
    ::close(ready[1]);
    char c;
    while (::read(ready[0], &c, 1) == 1 && c != '\n') line_ += c;
    ::close(ready[0]);
  }
  ~Helper() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // What it wrote; empty when it did not start.
  const std::string& line() const { return line_; }

 private:
  pid_t pid_ = -1;
  std::string line_;
};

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
  Helper display({"Xvfb", "-displayfd", "{fd}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"});
  Helper bus({"dbus-daemon", "--session", "--nofork", "--print-address={fd}"});
  if (display.line().empty() || bus.line().empty()) {
    state.SkipWithError("needs Xvfb and dbus-daemon");
    return;
  }
  run(state,
      {{"QUILLARY_CONSOLE", "0"},
       {"DISPLAY", ":" + display.line()},
       {"DBUS_SESSION_BUS_ADDRESS", bus.line()},
       {"NO_AT_BRIDGE", "1"}},
      {"-autostart"});
}
BENCHMARK(BM_StartToHealthOnADesktop)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// Chat route latency with the agent's turn runner and the fake chat-completions endpoint
// answering at once: from POST /api/chat to the first event byte, and 50 concurrent streams on
// different sessions.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <filesystem>
#include <thread>

#include "fake_openai/fake_openai.h"
#include "httpd/transport.h"
#include "provider/openai/router.h"
#include "server/agent_turn.h"
#include "server/control_requests.h"
#include "server/server.h"
#include "session/manager.h"

namespace {
using namespace quillary;

// The fake endpoint is both the configured channel "main" (model m1) and the router's only route,
// so no request leaves the machine. Binding to port 0 lets the system choose a free port; clients
// read it back from `listener->port()`.
struct Fixture {
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("server_bench_sessions_" + std::to_string(::getpid()));
  testsupport::FakeOpenAI llm;
  std::shared_ptr<server::Server> srv;
  std::unique_ptr<httpd::Listener> listener;
  Fixture() {
    // The folder is named by process id, so sessions left by an earlier run with the same id are
    // removed before the session manager opens it.
    std::filesystem::remove_all(dir);
    auto cfg = std::make_shared<config::Config>();
    cfg->llm.model = "m1";
    config::ChannelModelConfig model;
    model.id = "m1";
    cfg->llm.channels.push_back({"main", llm.base_url(), "k", {model}});
    server::ServerOptions options;
    options.cfg = cfg;
    session::SessionManagerOptions so;
    so.dir = dir;
    options.sessions = std::make_shared<session::SessionManager>(so);
    auto deps = std::make_shared<server::Deps>();
    deps->P = *provider::openai::NewRouter({{"main", llm.base_url(), "k", {"m1"}}}, "m1");
    options.deps = deps;
    options.runTurn = server::agentTurnRunner();
    srv = server::Server::New(options);
    listener = std::move(*httpd::Listener::Bind(server::apiListenerOptions("127.0.0.1", 0)));
    listener->Serve(srv->Routes());
  }
  // Stops serving before the session folder is deleted.
  ~Fixture() {
    listener->Stop();
    std::filesystem::remove_all(dir);
  }
  // Queues `n` scripted streamed answers ("ok", then done), one for each chat request about to be
  // sent.
  void answers(int n) {
    for (int i = 0; i < n; ++i) {
      llm.enqueue(testsupport::ScriptedResponse::sse({testsupport::sse_content("ok"), testsupport::sse_done()}));
    }
  }
};

// Function-static, so both benchmarks share one server and fake endpoint, built on first use and
// destroyed at exit.
Fixture& fixture() {
  static Fixture fx;
  return fx;
}

// Offsetting by 100000 keeps the ids the same width, e.g. i = 7 gives "benchsession_100007".
std::string session_id(int i) { return "benchsession_" + std::to_string(100000 + i); }

// Only the time to the first body chunk is reported; `send` still reads the stream to its end
// before the next iteration. With 200 iterations, `i % 1000` uses sessions 0–199, each once. If no
// chunk arrives, `first` stays 0.
void BM_ChatFirstByte(benchmark::State& state) {
  auto& fx = fixture();
  httplib::Client client("127.0.0.1", fx.listener->port());
  int i = 0;
  std::vector<double> times;
  for (auto _ : state) {
    fx.answers(1);
    std::string body = R"({"message":"hi","session_id":")" + session_id(i++ % 1000) + R"("})";
    auto start = std::chrono::steady_clock::now();
    std::chrono::nanoseconds first{0};
    httplib::Request req;
    req.method = "POST";
    req.path = "/api/chat";
    req.body = body;
    req.set_header("Content-Type", "application/json");
    req.content_receiver = [&](const char*, size_t, uint64_t, uint64_t) {
      if (first.count() == 0) first = std::chrono::steady_clock::now() - start;
      return true;
    };
    auto res = client.send(req);
    if (!res || res->status != 200) state.SkipWithError("chat failed");
    state.SetIterationTime(std::chrono::duration<double>(first).count());
    times.push_back(std::chrono::duration<double, std::milli>(first).count());
  }
  // The target is on the median: one slow scheduling on a busy machine should not hide it.
  std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
  // With 200 times, index 100 holds the upper of the two middle values. `nth_element` only orders
  // the vector enough for that one index.
  if (!times.empty()) state.counters["median_ms"] = times[times.size() / 2];
}
// 200 iterations, each reporting its own manual time.
BENCHMARK(BM_ChatFirstByte)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// Written by at most one client thread: the one whose `failures++` saw 0.
std::mutex first_failure_mu;
std::string first_failure;

// Each round sends 50 streams on fresh sessions: ids 2000 + round × 50 + i, so round 0 uses
// 2000–2049 and round 4 uses 2200–2249, clear of the first-byte range. A stream counts only with
// status 200, a "chat.done" event and no "chat.error". Queueing the answers is left out of the
// timing.
void BM_FiftyConcurrentStreams(benchmark::State& state) {
  auto& fx = fixture();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fx.answers(50);
    state.ResumeTiming();
    std::atomic<int> failures{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 50; ++i) {
      clients.emplace_back([&, i] {
        httplib::Client client("127.0.0.1", fx.listener->port());
        client.set_read_timeout(60, 0);
        auto t0 = std::chrono::steady_clock::now();
        auto res = client.Post("/api/chat",
                               R"({"message":"hi","session_id":")" + session_id(2000 + round * 50 + i) + R"("})",
                               "application/json");
        if (!res || res->status != 200 || res->body.find("event: chat.done") == std::string::npos ||
            res->body.find("chat.error") != std::string::npos) {
          if (failures++ == 0) {
            std::lock_guard lock(first_failure_mu);
            // Keeps the status and the first 300 bytes of the body, or, with no response, the
            // client's error and how long it waited.
            first_failure = res ? std::to_string(res->status) + " " + res->body.substr(0, 300)
                                : httplib::to_string(res.error()) + " after " +
                                      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                         std::chrono::steady_clock::now() - t0).count()) + " ms";
          }
        }
      });
    }
    // Threads read `round` by reference when they build their ids, so it is incremented only after
    // all of them have joined.
    for (auto& t : clients) t.join();
    ++round;
    if (failures) {
      state.SkipWithError(("a stream failed: " + first_failure).c_str());
      break;
    }
  }
}
// Five rounds of 50 streams.
BENCHMARK(BM_FiftyConcurrentStreams)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

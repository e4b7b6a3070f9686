// Chat route latency: from POST /api/chat to the first event byte with a turn that answers at
// once, and 50 concurrent streams on different sessions.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "event/bus.h"
#include "runtime/json.h"
#include "server/chat.h"
#include "server/server.h"
#include "server/transport.h"
#include "session/manager.h"

namespace {
using namespace quillary;

struct Fixture {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / "server_bench_sessions";
  std::shared_ptr<server::Server> srv;
  std::unique_ptr<server::Listener> listener;
  Fixture() {
    std::filesystem::remove_all(dir);
    server::ServerOptions options;
    options.cfg = std::make_shared<config::Config>();
    session::SessionManagerOptions so;
    so.dir = dir;
    options.sessions = std::make_shared<session::SessionManager>(so);
    options.runTurn = [](const runtime::Context&, const server::TurnRequest& turn) -> runtime::Result<void> {
      turn.bus->Publish("chat.chunk", nlohmann::json{{"content", "ok"}});
      turn.bus->Publish("chat.done", nlohmann::json{{"entry_id", "x"}});
      return {};
    };
    srv = server::Server::New(options);
    listener = std::move(*server::Listener::Bind({"127.0.0.1", 0}));
    listener->Serve(srv->Routes());
  }
  ~Fixture() {
    listener->Stop();
    std::filesystem::remove_all(dir);
  }
};

std::string session_id(int i) { return "benchsession_" + std::to_string(100000 + i); }

void BM_ChatFirstByte(benchmark::State& state) {
  static Fixture fx;
  httplib::Client client("127.0.0.1", fx.listener->port());
  int i = 0;
  for (auto _ : state) {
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
  }
}
BENCHMARK(BM_ChatFirstByte)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_FiftyConcurrentStreams(benchmark::State& state) {
  static Fixture fx;
  for (auto _ : state) {
    std::atomic<int> failures{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 50; ++i) {
      clients.emplace_back([&, i] {
        httplib::Client client("127.0.0.1", fx.listener->port());
        auto res = client.Post("/api/chat", R"({"message":"hi","session_id":")" + session_id(2000 + i) + R"("})",
                               "application/json");
        if (!res || res->status != 200 || res->body.find("chat.done") == std::string::npos) failures++;
      });
    }
    for (auto& t : clients) t.join();
    if (failures) state.SkipWithError("a stream failed");
  }
}
BENCHMARK(BM_FiftyConcurrentStreams)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// Resident memory of the real quillary program under 100 requests of 10 MB, sent by eight
// clients at once: bodies over the session route's limit declared by their length, the same in
// chunks, and bodies a route reads whole (the WPS document text, limit 64 MB). Prints resident
// memory before and after each batch; after must stay under 100 MB. Then eight chat requests at
// once, each 8 MB of nested arrays: the peak must stay under 150 MB and after under 100 MB. Then
// 64 chat requests at once, each one flat 8 MB string: the bodies held at once are bounded, so
// the peak must stay under 400 MB (answers 400, or 503 for one that found no room in time) and
// after under 100 MB.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "loopback/free_port.h"
#include "quillary_child.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRequests = 100;
constexpr int kClients = 8;
constexpr std::size_t kBodyBytes = 10u << 20;
constexpr long kResidentLimitKiB = 100 * 1000 * 1000 / 1024;
constexpr long kPeakLimitKiB = 150 * 1000 * 1000 / 1024;
constexpr std::size_t kNestedBytes = 8u << 20;
constexpr int kFlatClients = 64;
constexpr long kFlatPeakLimitKiB = 400 * 1000 * 1000 / 1024;

struct Program {
  fs::path dir = fs::temp_directory_path() / ("body_memory_bench_" + std::to_string(::getpid()));
  int port = testsupport::unusedLoopbackPort();
  pid_t pid = -1;
  bool up = false;

  Program() {
    fs::remove_all(dir);
    fs::create_directories(dir);
    pid = bench::spawnQuillary(dir, port);
    auto start = std::chrono::steady_clock::now();
    while (!up && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
      httplib::Client client("127.0.0.1", port);
      client.set_connection_timeout(0, 100000);
      auto res = client.Get("/api/health");
      up = res && res->status == 200;
    }
  }
  ~Program() {
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    fs::remove_all(dir);
  }
};

Program& program() {
  static Program p;
  return p;
}

enum class Body { Declared, Chunked, ReadWhole };

// `requests` requests sent by `clients` clients at once; how many got each status (0: none).
std::map<int, int> sendFromClients(int port, int clients, int requests,
                                   const std::function<httplib::Result(httplib::Client&)>& send) {
  std::atomic<int> next{0};
  std::mutex mu;
  std::map<int, int> statuses;
  std::vector<std::thread> threads;
  for (int t = 0; t < clients; ++t) {
    threads.emplace_back([&] {
      httplib::Client c("127.0.0.1", port);
      c.set_read_timeout(120, 0);
      c.set_write_timeout(120, 0);
      while (next.fetch_add(1) < requests) {
        auto r = send(c);
        std::lock_guard lock(mu);
        statuses[r ? r->status : 0]++;
      }
    });
  }
  for (auto& t : threads) t.join();
  return statuses;
}

// The number of answers with a status other than those `expected`.
int otherThan(const std::map<int, int>& statuses, std::initializer_list<int> expected) {
  int other = 0;
  for (const auto& [status, count] : statuses) {
    if (std::find(expected.begin(), expected.end(), status) == expected.end()) other += count;
  }
  return other;
}

// Sends the batch; the number of answers with another status than expected.
int sendBatch(int port, Body kind) {
  const std::string filler(kBodyBytes, 'x');
  const std::string doc = R"({"request_id":"none","text":")" + filler + R"("})";
  int expected = kind == Body::ReadWhole ? 404 : 413;  // 404: read and parsed whole, no such request waits
  auto statuses = sendFromClients(port, kClients, kRequests, [&](httplib::Client& c) {
    if (kind == Body::Declared) return c.Post("/api/sessions", filler, "application/json");
    if (kind == Body::ReadWhole) return c.Post("/api/wps/doc-text", doc, "application/json");
    return c.Post(
        "/api/sessions",
        [&](std::size_t offset, httplib::DataSink& sink) {
          if (offset >= filler.size()) {
            sink.done();
            return true;
          }
          std::size_t n = std::min<std::size_t>(256 * 1024, filler.size() - offset);
          return sink.write(filler.data() + offset, n);
        },
        "application/json");
  });
  return otherThan(statuses, {expected});
}

void BM_TenMegabyteBodies(benchmark::State& state, Body kind, const char* label) {
  auto& p = program();
  if (!p.up) return state.SkipWithError("quillary did not answer within 10 s");
  long before = bench::rssKiB(p.pid);
  int unexpected = 0;
  for (auto _ : state) unexpected += sendBatch(p.port, kind);
  long after = bench::rssKiB(p.pid);
  state.counters["rss_before_MiB"] = static_cast<double>(before) / 1024.0;
  state.counters["rss_after_MiB"] = static_cast<double>(after) / 1024.0;
  std::printf("%s: %d requests of 10 MB, resident memory before %.1f MiB, after %.1f MiB\n", label, kRequests,
              static_cast<double>(before) / 1024.0, static_cast<double>(after) / 1024.0);
  if (unexpected > 0) state.SkipWithError("answers with an unexpected status");
  else if (after > kResidentLimitKiB) state.SkipWithError("resident memory over 100 MB after the requests");
}
BENCHMARK_CAPTURE(BM_TenMegabyteBodies, refused_by_length, Body::Declared, "refused by length")
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TenMegabyteBodies, refused_in_chunks, Body::Chunked, "refused in chunks")
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TenMegabyteBodies, read_whole, Body::ReadWhole, "read whole")
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Eight clients at once, each posting one chat body of 8 MB nested arrays; the number of
// answers other than 400.
int sendNestedChats(int port) {
  // Just under the chat route's limit of 8 MiB, so the body is judged, not refused for its length.
  const std::size_t depth = (kNestedBytes - 128) / 2;
  const std::string body = R"({"message":"hi","session_id":"session_nested_00000001","paper_ids":)" +
                           std::string(depth, '[') + std::string(depth, ']') + "}";
  auto statuses = sendFromClients(port, kClients, kClients,
                                  [&](httplib::Client& c) { return c.Post("/api/chat", body, "application/json"); });
  return otherThan(statuses, {400});
}

void BM_NestedChatBodies(benchmark::State& state) {
  auto& p = program();
  if (!p.up) return state.SkipWithError("quillary did not answer within 10 s");
  long before = bench::rssKiB(p.pid);
  bench::resetPeakRss(p.pid);
  int unexpected = 0;
  for (auto _ : state) unexpected += sendNestedChats(p.port);
  long peak = bench::peakRssKiB(p.pid);
  long after = bench::rssKiB(p.pid);
  state.counters["rss_before_MiB"] = static_cast<double>(before) / 1024.0;
  state.counters["rss_peak_MiB"] = static_cast<double>(peak) / 1024.0;
  state.counters["rss_after_MiB"] = static_cast<double>(after) / 1024.0;
  std::printf("nested chat bodies: %d at once of 8 MB, resident memory before %.1f MiB, peak %.1f MiB, after %.1f MiB\n",
              kClients, static_cast<double>(before) / 1024.0, static_cast<double>(peak) / 1024.0,
              static_cast<double>(after) / 1024.0);
  if (unexpected > 0) state.SkipWithError("answers other than 400");
  else if (peak > kPeakLimitKiB) state.SkipWithError("resident memory peaked over 150 MB");
  else if (after > kResidentLimitKiB) state.SkipWithError("resident memory over 100 MB after the requests");
}
BENCHMARK(BM_NestedChatBodies)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// kFlatClients clients at once, each posting one chat body that is a flat string just under the
// route's limit and names no session: each is read whole and refused. The number of answers
// other than 400 or 503, and of 503s.
std::pair<int, int> sendFlatChats(int port) {
  const std::string body = R"({"message":")" + std::string(kNestedBytes - 128, 'x') + R"("})";
  auto statuses = sendFromClients(port, kFlatClients, kFlatClients,
                                  [&](httplib::Client& c) { return c.Post("/api/chat", body, "application/json"); });
  return {otherThan(statuses, {400, 503}), statuses[503]};
}

void BM_FlatChatBodies(benchmark::State& state) {
  auto& p = program();
  if (!p.up) return state.SkipWithError("quillary did not answer within 10 s");
  long before = bench::rssKiB(p.pid);
  bench::resetPeakRss(p.pid);
  int unexpected = 0, busy = 0;
  for (auto _ : state) {
    auto [u, b] = sendFlatChats(p.port);
    unexpected += u;
    busy += b;
  }
  long peak = bench::peakRssKiB(p.pid);
  long after = bench::rssKiB(p.pid);
  state.counters["rss_before_MiB"] = static_cast<double>(before) / 1024.0;
  state.counters["rss_peak_MiB"] = static_cast<double>(peak) / 1024.0;
  state.counters["rss_after_MiB"] = static_cast<double>(after) / 1024.0;
  state.counters["busy"] = busy;
  std::printf("flat chat bodies: %d at once of 8 MB, %d answered busy, resident memory before %.1f MiB, peak %.1f MiB, "
              "after %.1f MiB\n",
              kFlatClients, busy, static_cast<double>(before) / 1024.0, static_cast<double>(peak) / 1024.0,
              static_cast<double>(after) / 1024.0);
  if (unexpected > 0) state.SkipWithError("answers other than 400 or 503");
  else if (peak > kFlatPeakLimitKiB) state.SkipWithError("resident memory peaked over 400 MB");
  else if (after > kResidentLimitKiB) state.SkipWithError("resident memory over 100 MB after the requests");
}
BENCHMARK(BM_FlatChatBodies)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

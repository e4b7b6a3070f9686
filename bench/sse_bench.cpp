// Throughput of the streamed chat-completions reader: line splitting, event decoding, tool-call
// gathering and chunk delivery, over a body fed in the pieces libcurl hands over.

#include <benchmark/benchmark.h>

#include <string>

#include "provider/openai/sse_reader.h"

namespace {

using quillary::provider::Chunk;
using quillary::provider::openai::SseReader;

// Builds a body of server-sent events: 400 reasoning deltas, 1200 content deltas, 60 tool-call
// argument fragments, one usage event with empty choices, and then the [DONE] line.
std::string transcript() {
  std::string body;
  // Each event is "data: " plus the JSON, and the blank line that follows ends the event.
  auto event = [&](const std::string& json) { body += "data: " + json + "\n\n"; };
  const std::string head = R"({"id":"chatcmpl-9f2c1a","object":"chat.completion.chunk","created":1733900000,"model":"deepseek-reasoner","system_fingerprint":"fp_7e0991cad4",)";
  for (int i = 0; i < 400; ++i) {
    event(head + R"("choices":[{"index":0,"delta":{"reasoning_content":"先检索相关论文，再比较方法的差异。"},"finish_reason":null}]})");
  }
  for (int i = 0; i < 1200; ++i) {
    event(head + R"("choices":[{"index":0,"delta":{"content":"The results in Table 2 show a clear gain [)" +
          std::to_string(i % 9 + 1) + R"(]. "},"finish_reason":null}]})");
  }
  for (int i = 0; i < 60; ++i) {
    // i % 3 spreads the fragments over tool-call indices 0, 1 and 2, so the three calls must be
    // gathered apart.
    event(head + R"("choices":[{"index":0,"delta":{"tool_calls":[{"index":)" + std::to_string(i % 3) +
          R"(,"function":{"arguments":"{\"query\": \"transformer \\u6ce8\\u610f\\u529b\"}"}}]},"finish_reason":null}]})");
  }
  event(head + R"("choices":[],"usage":{"prompt_tokens":12034,"completion_tokens":2210,"prompt_tokens_details":{"cached_tokens":11000}}})");
  body += "data: [DONE]\n\n";
  return body;
}

void BM_SseReader(benchmark::State& state) {
  const std::string body = transcript();
  const size_t piece = static_cast<size_t>(state.range(0));
  size_t chunks = 0;
  for (auto _ : state) {
    // A fresh reader for each iteration keeps no state from the last pass. `chunks` counts over
    // all iterations, and kIsRate turns that total into chunks per second.
    SseReader reader([&](Chunk&& c) {
      benchmark::DoNotOptimize(c);
      ++chunks;
    });
    // substr clamps at the end, so the last piece may be shorter; with 97-byte pieces, events are
    // cut mid-line. Feeding stops early on any status other than Continue.
    for (size_t i = 0; i < body.size(); i += piece) {
      if (reader.feed(std::string_view(body).substr(i, piece)) != SseReader::Status::Continue) break;
    }
    // finish is called even after an early stop.
    reader.finish();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  state.counters["chunks"] = benchmark::Counter(static_cast<double>(chunks), benchmark::Counter::kIsRate);
}
// Piece sizes of 16384, 1500 and 97 bytes.
BENCHMARK(BM_SseReader)->Arg(16384)->Arg(1500)->Arg(97);

}  // namespace

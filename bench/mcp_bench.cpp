// Round trip of a tools/list plus a tools/call to a local MCP server over stdio, with the
// connection set up once outside the measured loop.
#include <benchmark/benchmark.h>

#include "mcp/manager.h"

namespace {

using quillary::mcp::Config;
using quillary::mcp::Manager;
using quillary::mcp::ServerConfig;
using quillary::runtime::Context;

void BM_StdioListAndCall(benchmark::State& state) {
  Config config;
  config.servers = {{"local", ServerConfig{.transport = "stdio", .command = QUILLARY_FAKE_MCP_STDIO, .args = {"serve"}}}};
  Manager manager(std::move(config));
  Context ctx;
  if (!manager.ListTools(ctx, "local")) {
    state.SkipWithError("cannot reach the local server");
    return;
  }
  for (auto _ : state) {
    auto tools = manager.ListTools(ctx, "local");
    auto text = manager.CallTool(ctx, "local", "echo", R"({"text":"benchmark"})");
    if (!tools || !text) {
      state.SkipWithError("round trip failed");
      break;
    }
    benchmark::DoNotOptimize(text->size() + tools->size());
  }
}
BENCHMARK(BM_StdioListAndCall)->Unit(benchmark::kMicrosecond);

}  // namespace

// fake-rag-service: the fake retrieval service as a process of its own, for tests that start and
// supervise the service. HOST (default 127.0.0.1) and PORT (default 0: any free port) choose the
// address; RAG_DATA_DIR keeps the papers in papers.json there; RAG_WARMUP_SECONDS keeps /health
// answering 503 for that long after start. Prints "listening on <url>" once it serves, and
// stops on SIGINT or SIGTERM.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <pthread.h>

#include "fake_rag/fake_rag.h"
#include "runtime/context.h"

namespace {

std::string env_or(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : fallback;
}

int env_int(const char* name, int fallback) {
  try {
    return std::stoi(env_or(name, std::to_string(fallback)));
  } catch (...) {
    return -1;
  }
}

}  // namespace

int main() {
  using quillary::fake_rag::FakeRagService;

  // Signals are taken with sigwait on this thread, so block them before any thread starts.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  FakeRagService::Options options;
  options.host = env_or("HOST", "127.0.0.1");
  options.port = env_int("PORT", 0);
  options.data_dir = env_or("RAG_DATA_DIR", "");
  int warmup = env_int("RAG_WARMUP_SECONDS", 0);
  if (options.port < 0 || options.port > 65535 || warmup < 0) {
    std::fprintf(stderr, "fake-rag-service: PORT and RAG_WARMUP_SECONDS must be numbers in range\n");
    return 2;
  }

  FakeRagService service(options);
  if (auto started = service.start(); !started) {
    std::fprintf(stderr, "fake-rag-service: %s\n", started.error().message().c_str());
    return 1;
  }
  quillary::runtime::Context warm_ctx = quillary::runtime::Context().with_cancel();
  std::jthread warmer;
  if (warmup > 0) {
    service.set_warming(true);
    warmer = std::jthread([&service, warm_ctx, warmup] {
      if (!warm_ctx.wait_for(std::chrono::seconds(warmup))) service.set_warming(false);
    });
  }
  std::printf("listening on %s\n", service.base_url().c_str());
  std::fflush(stdout);

  int received = 0;
  sigwait(&signals, &received);
  warm_ctx.cancel();
  service.stop();
  return 0;
}

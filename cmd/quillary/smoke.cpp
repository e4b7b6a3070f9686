/*
 * Polls loopback HTTP endpoints until a deadline to decide whether a smoke run passes. Each wait
 * loop reads time from the injected clock and sleeps through it, so a fake clock ends the loops
 * without real waiting. Each try goes through getBounded with a per-try timeout and a cap on the
 * body. runSmokeChecks runs the checks in order: our own server first, then the supervisor's
 * start, then the OCR check only when the retrieval service is managed. It stops at the first
 * failure.
 */
#include "cmd/quillary/smoke.h"

#include <fmt/format.h>

#include "cmd/quillary/local_http.h"
#include "runtime/format.h"
#include "runtime/json.h"
#include "runtime/log.h"

namespace quillary::cmd {

namespace {

// Caps the health body read; ocrReady rejects any answer marked truncated, even when the part that
// was kept says ocr is true.
constexpr std::size_t kHealthBodyLimit = 4096;

// Ready only for a complete 200 answer whose JSON is an object with a boolean "ocr" set to true; a
// string "true", an array or a missing key all give false.
bool ocrReady(const LocalAnswer& answer) {
  if (answer.status != 200 || answer.truncated) return false;
  auto body = runtime::parse_json(answer.body);
  if (!body || !body->is_object()) return false;
  auto ocr = body->find("ocr");
  return ocr != body->end() && ocr->is_boolean() && ocr->get<bool>();
}

}  // namespace

runtime::Result<void> waitSelfReady(int port, std::chrono::nanoseconds limit, runtime::Clock& clock) {
  const std::string url = fmt::format("http://127.0.0.1:{}/", port);
  const auto deadline = clock.now() + limit;
  const runtime::Context ctx;
  // The deadline is checked before each try. With a 10 s limit and a clock that moves only by
  // these sleeps, that makes 50 sleeps of 200 ms before the loop gives up.
  while (clock.now() < deadline) {
    // Any status counts; the body is not needed.
    if (getBounded(url, std::chrono::seconds(1), kHealthBodyLimit)) return {};
    clock.sleep(ctx, std::chrono::milliseconds(200));
  }
  return runtime::fail(fmt::format("self {} {} 内未就绪", runtime::display_url(url), runtime::format_duration(limit)));
}

runtime::Result<void> waitRagOcrReady(const std::string& serviceURL, std::chrono::nanoseconds timeout,
                                      runtime::Clock& clock) {
  std::string base = serviceURL;
  if (base.ends_with('/')) base.pop_back();
  const std::string url = base + "/health";
  const auto deadline = clock.now() + timeout;
  const runtime::Context ctx;
  while (clock.now() < deadline) {
    if (auto answer = getBounded(url, std::chrono::seconds(3), kHealthBodyLimit); answer && ocrReady(*answer))
      return {};
    clock.sleep(ctx, std::chrono::seconds(1));
  }
  // The message shows serviceURL as passed, not base, so an address with a trailing slash appears
  // as ".../" followed by "/health".
  return runtime::fail(fmt::format("rag {}/health {} 内 OCR 通道未就绪(随包 rag.json 缺 ocr 段?)", runtime::display_url(serviceURL),
                                   runtime::format_duration(timeout)));
}

int runSmokeChecks(int port, const std::string& ragServiceURL, const std::function<void()>& waitSupervisorStarted,
                   const std::function<bool()>& ragManaged, runtime::Clock& clock) {
  const auto& log = runtime::logger();
  // If our own server never answers, the run returns here, before the supervisor is waited for.
  if (auto ready = waitSelfReady(port, std::chrono::seconds(10), clock); !ready) {
    log.error("smoke failed", {runtime::kv("err", ready.error())});
    return 1;
  }
  waitSupervisorStarted();
  if (ragManaged()) {
    if (auto ocr = waitRagOcrReady(ragServiceURL, std::chrono::seconds(90), clock); !ocr) {
      log.error("smoke failed", {runtime::kv("err", ocr.error())});
      return 1;
    }
  }
  log.info("SMOKE OK");
  return 0;
}

}  // namespace quillary::cmd

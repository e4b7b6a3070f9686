/*
 * Connects the manager's three ready callbacks to automatic installs. Each callback starts a task
 * on the manager through `m.Go`. That task builds an `AutoApplyHooks` from the shell's hooks and
 * runs the matching `Apply*Auto` with `m.life()` and the staged version. Rag and web get an import
 * gate; tuning gets none. Rag alone also gets hold, resume and health probes. Failures go to
 * `report` under a per-line code and are logged unless they were cancellations. `m` is captured by
 * reference, so the manager must outlive every callback and task started here.
 */
#include "update/autowire.h"

#include "runtime/log.h"

namespace quillary::update {
namespace {

// A cancelled install is an expected end, so it is kept out of the warning log.
bool cancelled(const runtime::Error& e) { return e.is(runtime::kCanceledCode); }

// Silent on success and on cancellation; any other failure is logged with the version and the
// error chain.
void logUnfinished(const char* msg, const std::string& version, const runtime::Result<void>& r) {
  if (!r && !cancelled(r.error())) {
    runtime::logger().warn(msg, {runtime::kv("version", version), runtime::kv("err", r.error())});
  }
}

}  // namespace

void WireAutoApply(Manager& m, ShellHooks hooks) {
  // With no `importActive` hook the gate always allows. The hook is copied into the lambda, so
  // later copies do not depend on `hooks` staying alive.
  auto noImport = [importActive = hooks.importActive] { return !importActive || !importActive(); };
  auto report = hooks.report;
  // `hooks`, `noImport` and `report` are captured by value, because the callback runs long after
  // `WireAutoApply` has returned.
  m.onRagReady = [&m, hooks, noImport, report](const std::string& version) {
    m.Go([&m, hooks, noImport, report, version] {
      AutoApplyHooks h;
      h.CanApply = noImport;
      h.Hold = hooks.hold;
      if (hooks.resume) {
        // Prefixes the resume failure with "cmd: rag resume: ". The autowire test sees this text
        // inside the manager's "update: …" chain.
        h.Resume = [resume = hooks.resume]() -> runtime::Result<void> {
          auto r = resume();
          if (!r) return runtime::fail(r.error().rewrap("cmd: rag resume: " + r.error().message()));
          return r;
        };
      }
      if (hooks.healthy) {
        h.Healthy = [healthy = hooks.healthy] {
          // Each probe gets its own 3-second deadline on a fresh background context, independent
          // of the manager's life context.
          return healthy(runtime::Context::background().with_timeout(std::chrono::seconds(3)));
        };
      }
      // Rag puts its version in the third report field. Web and tuning prefix the message with the
      // version and leave that field empty.
      if (report) h.OnError = [report, version](const runtime::Error& e) { report("rag_update_failed", e.message(), version); };
      h.Sleep = hooks.sleep;
      logUnfinished("rag 自动热更未完成", version, m.ApplyRagAuto(m.life(), version, h));
    });
  };
  m.onWebReady = [&m, hooks, noImport, report](const std::string& version, const std::string& minApp) {
    m.Go([&m, hooks, noImport, report, version, minApp] {
      AutoApplyHooks h;
      h.CanApply = noImport;
      if (report) {
        h.OnError = [report, version](const runtime::Error& e) { report("web_update_failed", version + ": " + e.message(), ""); };
      }
      h.Sleep = hooks.sleep;
      logUnfinished("web 自动热更未完成", version, m.ApplyWebAuto(m.life(), version, minApp, h));
    });
  };
  // Tuning sets no `CanApply`, so imports are never polled before it installs.
  m.onTuningReady = [&m, hooks, report](const std::string& version) {
    m.Go([&m, hooks, report, version] {
      AutoApplyHooks h;
      if (report) {
        h.OnError = [report, version](const runtime::Error& e) {
          report("tuning_update_failed", version + ": " + e.message(), "");
        };
      }
      h.Sleep = hooks.sleep;
      logUnfinished("tuning 自动热更未完成", version, m.ApplyTuningAuto(m.life(), version, h));
    });
  };
}

}  // namespace quillary::update

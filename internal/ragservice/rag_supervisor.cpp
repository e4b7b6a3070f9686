/*
 * Keeps the retrieval service's child process alive from health probes. next() is the pure rule.
 * tick() applies it under mu_: it kills and spawns children and fires the respawn or give-up hook.
 * monitorLoop calls tick() once per interval until tick() returns true or stopCtx_ is cancelled.
 * Every spawn is handed to one long-lived spawner thread, and start, restart, resume and tick wait
 * for it while holding mu_. spawnBundledRAG is a spawn function that starts the executable shipped
 * beside the program.
 */
#include "ragservice/rag_supervisor.h"

#include <fmt/format.h>

#include "curlx/fetch.h"
#include "logfile/statelog.h"
#include "platform/supervised_child.h"
#include "ragservice/rag_proxy.h"
#include "runtime/file.h"
#include "runtime/log.h"
#include "statepath/statepath.h"

namespace quillary::ragservice {

// Values of zero or below keep the struct's defaults: 15 s, 2 failures, 120 s grace, give up at 3.
RagProbeCfg RagProbeCfg::FromConfig(const config::Config& cfg) {
  RagProbeCfg out;
  if (cfg.rag.probe_interval_sec > 0) out.interval = std::chrono::seconds(cfg.rag.probe_interval_sec);
  if (cfg.rag.probe_failures >= 1) out.failures = static_cast<int>(cfg.rag.probe_failures);
  if (cfg.rag.probe_grace_sec > 0) out.grace = std::chrono::seconds(cfg.rag.probe_grace_sec);
  if (cfg.rag.probe_give_up >= 1) out.giveUp = static_cast<int>(cfg.rag.probe_give_up);
  return out;
}

std::pair<ProbeGen, ProbeAction> next(ProbeGen gen, bool healthy, runtime::Clock::TimePoint now,
                                      const RagProbeCfg& cfg) {
  // A healthy answer marks the generation as healthy and clears both counters. Later misses in a
  // row count toward cfg.failures: with 2, the first miss waits and the second respawns. A
  // generation never healthy is left alone during grace, then each probe past it adds one bad
  // generation. With giveUp 3, counts 1 and 2 respawn and count 3 gives up.
  if (healthy) return {ProbeGen{true, 0, gen.bornAt, 0}, ProbeAction::None};
  if (gen.everHealthy) {
    gen.fails += 1;
    return {gen, gen.fails >= cfg.failures ? ProbeAction::Respawn : ProbeAction::None};
  }
  if (now - gen.bornAt < cfg.grace) return {gen, ProbeAction::None};
  gen.badGens += 1;
  return {gen, gen.badGens < cfg.giveUp ? ProbeAction::Respawn : ProbeAction::GiveUp};
}

bool ragHealthProbe(const runtime::Context& ctx, const std::string& service_url) {
  std::string url = service_url;
  // The trailing slash is dropped so joining "/health" gives no double slash.
  if (!url.empty() && url.back() == '/') url.pop_back();
  auto target = parseServiceURL(url);
  if (!target) return false;
  // The 3 s budget for connecting and for the answer shrinks to what is left of ctx's deadline, so
  // 1.2 s left gives 1.2 s each. A spent deadline fails without sending a request.
  auto budget = std::chrono::milliseconds(3000);
  if (auto deadline = ctx.deadline()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    budget = std::min(budget, left);
  }
  curlx::SmallRequest probe;
  probe.url = target->origin() + singleJoiningSlash(target->path, "/health");
  probe.connect_timeout = budget;
  probe.answer_timeout = budget;
  auto answer = curlx::fetch(ctx, probe);
  return answer && answer->status == 200;
}

RagSupervisor::RagSupervisor(RagProbeCfg cfg, SpawnFn spawn, ProbeFn probe, runtime::Clock* clock)
    : cfg_(cfg),
      spawnFn_(std::move(spawn)),
      probeFn_(std::move(probe)),
      clock_(clock ? clock : &runtime::real_clock()),
      stopCtx_(runtime::Context().with_cancel()) {
  // The spawner thread exists before any spawn() can queue a job for it.
  spawner_ = std::jthread([this](std::stop_token stop) { spawnerLoop(stop); });
}

RagSupervisor::~RagSupervisor() {
  // shutdown cancels stopCtx_, which ends the monitor's sleep so the join returns. The spawner is
  // stopped only after the monitor can no longer tick.
  shutdown();
  if (monitor_.joinable()) monitor_.join();
  spawner_.request_stop();
  spawnCv_.notify_all();
}

void RagSupervisor::spawnerLoop(std::stop_token stop) {
  std::unique_lock lock(spawnMu_);
  // The job runs with spawnMu_ held. spawnDone_ and notify_all then wake the caller blocked in
  // spawn(). The wait returns false once stop is requested, which ends the loop.
  while (spawnCv_.wait(lock, stop, [&] { return spawnJob_ != nullptr; })) {
    auto job = std::move(spawnJob_);
    spawnJob_ = nullptr;
    job();
    spawnDone_ = true;
    spawnCv_.notify_all();
  }
  // Children started here die with this thread; the supervisor kills them first anyway.
}

std::unique_ptr<platform::SupervisedChild> RagSupervisor::spawn() {
  // Blocks until the spawner thread has run spawnFn_, so every child is started from the thread
  // that outlives all calls. Capturing child by reference holds because this frame waits for the
  // job. With no spawnFn_ the result is null.
  std::unique_ptr<platform::SupervisedChild> child;
  std::unique_lock lock(spawnMu_);
  spawnDone_ = false;
  spawnJob_ = [&] { child = spawnFn_ ? spawnFn_() : nullptr; };
  spawnCv_.notify_all();
  spawnCv_.wait(lock, [&] { return spawnDone_; });
  return child;
}

// The fresh generation is not yet healthy, has no failures, is born now, and its bad-generation
// count is back to 0.
void RagSupervisor::resetGen() { gen_ = ProbeGen{false, 0, clock_->now(), 0}; }

void RagSupervisor::startMonitorLocked() {
  // A live loop is left alone, so restart and resume never start a second one.
  if (monitorLive_) return;
  monitorLive_ = true;
  if (monitor_.joinable()) {
    // The old loop has ended (monitorLive_ was false); reap its thread before starting anew.
    monitor_.request_stop();
    monitor_.detach();
  }
  monitor_ = std::jthread([this](std::stop_token stop) { monitorLoop(stop); });
}

void RagSupervisor::monitorLoop(std::stop_token stop) {
  while (!stop.stop_requested()) {
    if (!clock_->sleep(stopCtx_, cfg_.interval)) return;
    if (tick()) return;
  }
}

void RagSupervisor::start(bool with_monitor) {
  std::unique_lock lock(mu_);
  if (stopped_) {
    // Started again after a shutdown (a data-folder move that failed): the same supervisor
    // runs on, so its hooks and everyone holding it keep working. The old monitor ends on the
    // cancelled context; it is reaped outside the lock because its last probe may wait for it.
    std::jthread old = std::move(monitor_);
    lock.unlock();
    if (old.joinable()) old.join();
    lock.lock();
    // Another start may have restarted the service while the lock was released; then there is
    // nothing left to do.
    if (!stopped_) return;
    stopped_ = false;
    held_ = false;
    monitorLive_ = false;
    stopCtx_ = runtime::Context().with_cancel();
  }
  cmd_ = spawn();
  // A failed spawn leaves no child and no monitor, so managed() stays false.
  if (!cmd_) return;
  resetGen();
  if (onRespawn_) onRespawn_();
  // Without a monitor, monitorLive_ is still set, so restart and resume do not start one and
  // probing stays with explicit tick() calls.
  if (with_monitor) startMonitorLocked();
  else monitorLive_ = true;
}

void RagSupervisor::restart() {
  std::lock_guard lock(mu_);
  // Nothing happens while no child is running, which includes after hold(), or after shutdown. The
  // generation is reset even when the new spawn fails and cmd_ ends up empty.
  if (!cmd_ || stopped_) return;
  cmd_->kill();
  cmd_ = spawn();
  resetGen();
  if (cmd_) {
    if (onRespawn_) onRespawn_();
    if (!monitorLive_) startMonitorLocked();
  }
}

void RagSupervisor::hold() {
  std::lock_guard lock(mu_);
  if (stopped_ || !cmd_) return;
  // The monitor keeps running; tick() sees held_ and does nothing until resume() spawns again.
  held_ = true;
  cmd_->kill();
  cmd_.reset();
}

runtime::Result<void> RagSupervisor::resume() {
  std::lock_guard lock(mu_);
  // Only acts after hold(). A failed spawn still clears held_ and leaves cmd_ empty.
  if (stopped_ || !held_) return {};
  held_ = false;
  cmd_ = spawn();
  resetGen();
  if (!cmd_) return runtime::fail("rag 重拉失败(exe 缺失或启动失败)");
  if (onRespawn_) onRespawn_();
  if (!monitorLive_) startMonitorLocked();
  return {};
}

void RagSupervisor::shutdown() {
  std::lock_guard lock(mu_);
  // A second call does nothing. Cancelling stopCtx_ wakes the monitor's sleep, and its next tick()
  // returns true on stopped_.
  if (stopped_) return;
  stopped_ = true;
  stopCtx_.cancel();
  if (cmd_) cmd_->kill();
  cmd_.reset();
}

bool RagSupervisor::managed() const {
  std::lock_guard lock(mu_);
  return cmd_ != nullptr;
}

int RagSupervisor::pid() const {
  std::lock_guard lock(mu_);
  return cmd_ ? cmd_->pid() : -1;
}

bool RagSupervisor::tick() {
  // The probe runs before mu_ is taken because it can last 3 s, and hold(), pid() and the rest
  // must not wait on it. That is why stopped_ and held_ are checked only afterwards.
  bool healthy = probeFn_ && probeFn_(runtime::Context().with_timeout(std::chrono::seconds(3)));
  std::lock_guard lock(mu_);
  if (stopped_) return true;
  if (held_) return false;
  auto [g, action] = next(gen_, healthy, clock_->now(), cfg_);
  switch (action) {
    case ProbeAction::None:
      gen_ = g;
      return false;
    case ProbeAction::Respawn: {
      if (cmd_) cmd_->kill();
      cmd_ = spawn();
      if (!cmd_) {
        monitorLive_ = false;
        runtime::logger().error("RAG 重拉失败(exe 消失?),停止自愈;重启应用可重试");
        return true;
      }
      runtime::logger().warn("RAG 探活失败已重拉", {runtime::kv("pid", static_cast<long long>(cmd_->pid()))});
      // The new generation keeps g.badGens so never-healthy generations add up toward giveUp.
      // After a healthy generation the count is 0.
      gen_ = ProbeGen{false, 0, clock_->now(), g.badGens};
      if (onRespawn_) onRespawn_();
      return false;
    }
    case ProbeAction::GiveUp:
      // Giving up ends only the monitor; the last child keeps running and cmd_ stays set.
      monitorLive_ = false;
      runtime::logger().error("RAG 连续多代未达健康,停止自愈;检索/导入不可用,重启应用可重试",
                              {runtime::kv("bad_gens", g.badGens), runtime::kv("give_up", cfg_.giveUp)});
      if (onGiveUp_) {
        onGiveUp_("rag_giveup", fmt::format("rag 子进程连续 {} 代未达健康(放弃线 {}),自愈停止;检索/导入不可用,重启应用可重试",
                                            g.badGens, cfg_.giveUp));
      }
      return true;
  }
  return false;
}

std::unique_ptr<platform::SupervisedChild> spawnBundledRAG(const config::Config& cfg) {
  auto exe = platform::executablePath();
  if (exe.empty()) return nullptr;
  auto program = exe.parent_path() / "rag" / "rag-service";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(program, ec)) return nullptr;
  std::string port = "8002";
  // A colon from index 7 on, past the scheme's "://", means the URL names its own port. Otherwise
  // 8002 is kept.
  if (auto url = parseServiceURL(cfg.rag.service_url); url && cfg.rag.service_url.find(':', 7) != std::string::npos) {
    port = std::to_string(url->port);
  }
  auto root = statepath::StateRoot();
  // An unknown state root falls back to the current directory.
  if (root.empty()) root = ".";
  platform::ChildOptions options;
  options.program = program;
  options.working_dir = root;
  options.env = {{"HOST", "127.0.0.1"}, {"PORT", port}, {"RAG_DATA_DIR", (root / "data" / "rag").string()}};
  std::shared_ptr<logfile::RotatingLogWriter> log;
  // If the log cannot be opened, output_fd stays unset and the child starts anyway.
  if (auto opened = logfile::openStateLog(root, "rag.log")) {
    log = *opened;
    log->setLimits(cfg.log.rotate_max_bytes, static_cast<int>(cfg.log.rotate_backups));
    options.output_fd = log->fd();
  }
  // The papers and their index are the user's alone, like the rest of the state folder.
  if (auto made = runtime::make_private_dir(root / "data" / "rag"); !made) {
    // A folder that cannot be created is only logged; the start still goes ahead.
    runtime::logger().warn("RAG 数据目录创建失败", {runtime::kv("err", made.error())});
  }
  auto child = platform::SupervisedChild::Start(options);
  if (!child) {
    runtime::logger().warn("RAG 子进程启动失败(检索/导入将不可用)", {runtime::kv("err", child.error())});
    return nullptr;
  }
  runtime::logger().info("RAG 子进程已启动", {runtime::kv("pid", static_cast<long long>((*child)->pid())),
                                             runtime::kv("port", port), runtime::kv("dir", root.string())});
  return std::move(*child);
}

}  // namespace quillary::ragservice

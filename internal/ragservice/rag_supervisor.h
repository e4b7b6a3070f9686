#pragma once
// Keeps the retrieval service's process running: starts it, probes its health at an interval,
// starts it again when it stops answering, and gives up after a number of generations in a row
// that never became healthy.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "config/config.h"
#include "runtime/clock.h"
#include "runtime/context.h"
#include "runtime/error.h"

namespace quillary::platform {
class SupervisedChild;
}

namespace quillary::ragservice {

struct RagProbeCfg {
  std::chrono::nanoseconds interval = std::chrono::seconds(15);
  int failures = 2;
  std::chrono::nanoseconds grace = std::chrono::seconds(120);
  int giveUp = 3;

  static RagProbeCfg FromConfig(const config::Config& cfg);
};

struct ProbeGen {
  bool everHealthy = false;
  int fails = 0;
  runtime::Clock::TimePoint bornAt{};
  int badGens = 0;
};

enum class ProbeAction { None, Respawn, GiveUp };

// The pure decision of one probe's consequence.
std::pair<ProbeGen, ProbeAction> next(ProbeGen gen, bool healthy, runtime::Clock::TimePoint now,
                                      const RagProbeCfg& cfg);

// GET <service_url>/health on a connection of its own; healthy exactly on 200.
bool ragHealthProbe(const runtime::Context& ctx, const std::string& service_url);

class RagSupervisor {
 public:
  using SpawnFn = std::function<std::unique_ptr<platform::SupervisedChild>()>;
  using ProbeFn = std::function<bool(const runtime::Context&)>;

  RagSupervisor(RagProbeCfg cfg, SpawnFn spawn, ProbeFn probe, runtime::Clock* clock = nullptr);
  ~RagSupervisor();

  void SetRespawnHook(std::function<void()> fn) { onRespawn_ = std::move(fn); }
  void SetGiveUpHook(std::function<void(const std::string& code, const std::string& message)> fn) {
    onGiveUp_ = std::move(fn);
  }

  // `with_monitor` false leaves the probing to explicit tick() calls (tests). After shutdown
  // it starts the service again with the same hooks.
  void start(bool with_monitor = true);
  void restart();
  void hold();
  runtime::Result<void> resume();
  void shutdown();
  bool managed() const;
  // One probe and its consequence; true ends the monitoring.
  bool tick();
  // The running child's process id, -1 when none.
  int pid() const;

 private:
  std::unique_ptr<platform::SupervisedChild> spawn();
  void resetGen();
  void startMonitorLocked();
  void monitorLoop(std::stop_token stop);
  // Children are started from one thread that lives as long as the supervisor, because a
  // child is killed when the thread that started it ends.
  void spawnerLoop(std::stop_token stop);

  RagProbeCfg cfg_;
  SpawnFn spawnFn_;
  ProbeFn probeFn_;
  runtime::Clock* clock_;
  std::function<void()> onRespawn_;
  std::function<void(const std::string&, const std::string&)> onGiveUp_;

  mutable std::mutex mu_;
  std::unique_ptr<platform::SupervisedChild> cmd_;
  bool stopped_ = false;
  bool held_ = false;
  ProbeGen gen_;
  bool monitorLive_ = false;
  runtime::Context stopCtx_;
  std::jthread monitor_;

  std::mutex spawnMu_;
  std::condition_variable_any spawnCv_;
  std::function<void()> spawnJob_;
  bool spawnDone_ = false;
  std::jthread spawner_;
};

// The bundled service beside the executable: <exe dir>/rag/rag-service, with HOST, PORT and
// RAG_DATA_DIR set, output to the rotating "rag.log". None when the program is missing.
std::unique_ptr<platform::SupervisedChild> spawnBundledRAG(const config::Config& cfg);

}  // namespace quillary::ragservice

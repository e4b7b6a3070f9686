#include "ragservice/rag_supervisor.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "platform/supervised_child.h"

#include "loopback/free_port.h"

namespace quillary::ragservice {
namespace {
using namespace std::chrono_literals;

TEST(ProbeDecision, RespawnsAfterFailuresAndGivesUpOnNeverHealthyGenerations) {
  RagProbeCfg cfg;  // 15 s, 2 failures, 120 s grace, give up at 3
  runtime::Clock::TimePoint t0{std::chrono::hours(1)};
  ProbeGen gen{false, 0, t0, 0};
  auto [healthy, a0] = next(gen, true, t0 + 15s, cfg);
  EXPECT_EQ(a0, ProbeAction::None);
  EXPECT_TRUE(healthy.everHealthy);
  auto [once, a1] = next(healthy, false, t0 + 30s, cfg);
  EXPECT_EQ(a1, ProbeAction::None);
  EXPECT_EQ(next(once, false, t0 + 45s, cfg).second, ProbeAction::Respawn);
  EXPECT_EQ(next(gen, false, t0 + 119s, cfg).second, ProbeAction::None);
  auto [bad1, a2] = next(gen, false, t0 + 120s, cfg);
  EXPECT_EQ(a2, ProbeAction::Respawn);
  bad1.bornAt = t0 + 120s;
  auto [bad2, a3] = next(bad1, false, t0 + 240s, cfg);
  EXPECT_EQ(a3, ProbeAction::Respawn);
  bad2.bornAt = t0 + 240s;
  auto [bad3, a4] = next(bad2, false, t0 + 360s, cfg);
  EXPECT_EQ(a4, ProbeAction::GiveUp);
  EXPECT_EQ(bad3.badGens, 3);
}

// Drives the supervisor over the stand-alone fake service: a real child process that is
// started, killed and started again.
TEST(RagSupervisor, RespawnsTheRealServiceAndGivesUp) {
  int port = testsupport::unusedLoopbackPort();
  std::string url = "http://127.0.0.1:" + std::to_string(port);
  auto data = std::filesystem::temp_directory_path() / ("supervisor_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(data);
  int spawned = 0;
  auto spawn = [&]() -> std::unique_ptr<platform::SupervisedChild> {
    platform::ChildOptions options;
    options.program = FAKE_RAG_SERVICE;
    options.env = {{"HOST", "127.0.0.1"}, {"PORT", std::to_string(port)}, {"RAG_DATA_DIR", data.string()}};
    auto child = platform::SupervisedChild::Start(options);
    if (!child) return nullptr;
    ++spawned;
    return std::move(*child);
  };
  bool force_unhealthy = false;
  auto probe = [&](const runtime::Context& ctx) {
    if (force_unhealthy) return false;
    // The fresh child needs a moment to listen: probe again until the probe's time is up.
    while (!ctx.done()) {
      if (ragHealthProbe(ctx, url + "/")) return true;
    }
    return false;
  };
  runtime::FakeClock clock;
  RagSupervisor sup(RagProbeCfg{}, spawn, probe, &clock);
  int respawns = 0;
  std::string gave_up;
  sup.SetRespawnHook([&] { ++respawns; });
  sup.SetGiveUpHook([&](const std::string& code, const std::string& message) { gave_up = code + ":" + message; });
  sup.start(false);
  ASSERT_TRUE(sup.managed());
  int first_pid = sup.pid();
  EXPECT_FALSE(sup.tick());  // healthy
  force_unhealthy = true;
  EXPECT_FALSE(sup.tick());
  EXPECT_FALSE(sup.tick());  // second failure in a row: replaced
  EXPECT_NE(sup.pid(), first_pid);
  EXPECT_EQ(spawned, 2);
  EXPECT_EQ(respawns, 2);
  // Never healthy: replaced after each grace period, then left alone at the third.
  clock.advance(121s);
  EXPECT_FALSE(sup.tick());
  clock.advance(121s);
  EXPECT_FALSE(sup.tick());
  clock.advance(121s);
  EXPECT_TRUE(sup.tick());
  EXPECT_EQ(spawned, 4);
  EXPECT_EQ(gave_up.rfind("rag_giveup:", 0), 0u);
  EXPECT_NE(gave_up.find("连续 3 代"), std::string::npos);
  EXPECT_TRUE(sup.managed());  // the last child keeps running
  sup.shutdown();
  sup.shutdown();
  EXPECT_FALSE(sup.managed());
  std::filesystem::remove_all(data);
}

// A data-folder move stops the service for good and, when the move fails, starts it again:
// the same supervisor runs on with its monitor, its hooks and its restart.
TEST(RagSupervisor, StartsAgainAfterShutdownWithItsHooks) {
  int port = testsupport::unusedLoopbackPort();
  auto data = std::filesystem::temp_directory_path() / ("supervisor_again_" + std::to_string(::getpid()));
  std::filesystem::create_directories(data);
  auto spawn = [&]() -> std::unique_ptr<platform::SupervisedChild> {
    platform::ChildOptions options;
    options.program = FAKE_RAG_SERVICE;
    options.env = {{"HOST", "127.0.0.1"}, {"PORT", std::to_string(port)}, {"RAG_DATA_DIR", data.string()}};
    auto child = platform::SupervisedChild::Start(options);
    return child ? std::move(*child) : nullptr;
  };
  RagProbeCfg cfg;
  cfg.interval = 1h;  // the monitor only waits; shutdown must wake and end it
  RagSupervisor sup(cfg, spawn, [](const runtime::Context&) { return true; });
  int respawns = 0;
  sup.SetRespawnHook([&] { ++respawns; });
  sup.start();
  ASSERT_TRUE(sup.managed());
  int first = sup.pid();
  sup.shutdown();
  EXPECT_FALSE(sup.managed());
  sup.start();
  ASSERT_TRUE(sup.managed());
  EXPECT_NE(sup.pid(), first);
  EXPECT_EQ(respawns, 2);
  int second = sup.pid();
  sup.restart();
  EXPECT_NE(sup.pid(), second);
  EXPECT_EQ(respawns, 3);
  sup.shutdown();
  EXPECT_FALSE(sup.managed());
  std::filesystem::remove_all(data);
}

}  // namespace
}  // namespace quillary::ragservice

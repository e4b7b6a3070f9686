/*
 * Tests `WireAutoApply` on a real `Manager` over a temporary tree, with every shell hook replaced
 * by a recording fake guarded by `mu_`. The fake sleep ends one pending import per call, so
 * `importsLeft_` decides how many waits the rag install makes. `resumeFails_` forces the rag
 * restart to fail. Each test stages a package, fires a ready callback directly and calls `Wait()`
 * before reading the recorded reports, sleeps and installed files.
 */
#include "update/autowire.h"

#include <gtest/gtest.h>

#include <mutex>

#include "temp_dir/temp_dir.h"
#include "update/test_tree.h"

namespace quillary::update {
namespace {
using namespace testing;

// The defaulted `==` lets `EXPECT_EQ` compare a whole report, code, chain and rag version
// together.
struct Report {
  std::string code, chain, ragVersion;
  bool operator==(const Report&) const = default;
};

class AutowireTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.path();
    m_.AppDir = root_ / "app";
    m_.StateDir = root_ / "state";
    m_.Current = "v1.0.0";
    writeFile(m_.AppDir / "rag" / "rag-service", "old rag", 0755);
    ShellHooks hooks;
    // Hooks run on manager task threads, so every counter they touch is guarded by `mu_`.
    hooks.importActive = [this] {
      std::lock_guard l(mu_);
      ++importPolls_;
      return importsLeft_ > 0;
    };
    hooks.hold = [] {};
    hooks.resume = [this]() -> runtime::Result<void> {
      if (resumeFails_) return runtime::fail("rag 重拉失败(exe 缺失或启动失败)");
      return {};
    };
    hooks.healthy = [](const runtime::Context& ctx) { return !ctx.done(); };
    hooks.report = [this](const std::string& code, const std::string& chain, const std::string& ragVersion) {
      std::lock_guard l(mu_);
      reports_.push_back({code, chain, ragVersion});
    };
    hooks.sleep = [this](std::chrono::nanoseconds d) {
      std::lock_guard l(mu_);
      sleeps_.push_back(std::chrono::duration_cast<std::chrono::seconds>(d).count());
      // Each wait ends one import. With `importsLeft_ = 2` the gate closes twice, then opens.
      if (importsLeft_ > 0) --importsLeft_;
    };
    // Wired in `SetUp`, so every test finds all three ready callbacks set.
    WireAutoApply(m_, hooks);
  }

  testsupport::TempDir temp_{"update-test"};
  fs::path root_;
  Manager m_;
  std::mutex mu_;
  int importsLeft_ = 0;
  int importPolls_ = 0;
  bool resumeFails_ = false;
  std::vector<Report> reports_;
  std::vector<long long> sleeps_;
};

TEST_F(AutowireTest, RagWaitsWhileAnImportIsProxied) {
  writeFile(m_.stagingDir("rag") / "rag-service", "new rag", 0755);
  importsLeft_ = 2;
  m_.onRagReady("1.1.0");
  m_.Wait();
  // One recorded 30-second sleep for each poll that found an import active.
  EXPECT_EQ(sleeps_, (std::vector<long long>{30, 30}));
  EXPECT_EQ(readFile(m_.AppDir / "rag" / "rag-service"), "new rag");
  EXPECT_TRUE(reports_.empty());
}

TEST_F(AutowireTest, FailuresBecomeErrorReportsWithTheLineCode) {
  writeFile(m_.stagingDir("rag") / "rag-service", "new rag", 0755);
  writeFile(m_.stagingDir("web") / "index.html", "new web");
  resumeFails_ = true;
  m_.onRagReady("1.1.0");
  m_.Wait();
  m_.onWebReady("1.2.0", "v2.0.0");
  m_.Wait();
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_EQ(reports_[0],
            (Report{"rag_update_failed",
                    "update: rag 重拉失败(已回退旧版): cmd: rag resume: rag 重拉失败(exe 缺失或启动失败)", "1.1.0"}));
  // Web fails because min_app v2.0.0 is above the running v1.0.0. Its report carries the version
  // in the message and an empty rag version.
  EXPECT_EQ(reports_[1], (Report{"web_update_failed",
                                 "1.2.0: update: web 清单 min_app=v2.0.0 高于当前运行版本 v1.0.0,待主程序升级后自动生效", ""}));
}

TEST_F(AutowireTest, TuningDoesNotWaitForImports) {
  writeFile(m_.stagingDir("tuning") / "system_prompt.md", "tuned");
  importsLeft_ = 5;
  m_.onTuningReady("1.0.1");
  m_.Wait();
  // Zero polls shows tuning never consults `importActive`, even with five imports pending.
  EXPECT_EQ(importPolls_, 0);
  EXPECT_EQ(readFile(m_.StateDir / "config" / "system_prompt.md"), "tuned");
}

}  // namespace
}  // namespace quillary::update

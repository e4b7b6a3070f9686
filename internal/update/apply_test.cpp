/*
 * Tests the installation code against a temporary install folder and state folder. Each test
 * stages files through Manager::stagingDir, runs an installation or Recover, then checks the
 * resulting files, the recorded hook calls and the error messages. The fixture replaces process
 * start, exit and restart notification with recorders. The recording() hooks stand in for the
 * retrieval service, so no process is started or stopped and no test really sleeps. Every test
 * begins from the old exe, web folder and service that SetUp writes.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "runtime/log.h"
#include "temp_dir/temp_dir.h"
#include "update/autowire.h"
#include "update/manager.h"
#include "update/test_tree.h"

namespace quillary::update {
namespace {
using namespace testing;
using namespace std::chrono_literals;

// A context that never ends, shared by the tests that do not exercise cancellation.
const runtime::Context kBg = runtime::Context::background();

class ApplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = temp_.path();
    app_ = root_ / "app";
    state_ = root_ / "state";
    m_.AppDir = app_;
    m_.StateDir = state_;
    m_.Current = "v1.0.0";
    // Records each start as paths relative to the temporary root, e.g. "start app/quillary in
    // app". It fails with startError_ when that is set.
    m_.startProcess = [this](const fs::path& program, const fs::path& cwd) -> runtime::Result<void> {
      calls_.push_back("start " + fs::relative(program, root_).string() + " in " + fs::relative(cwd, root_).string());
      if (!startError_.empty()) return runtime::fail(startError_);
      return {};
    };
    // exitProcess returns here, so ApplyAndRestart goes on to its final return and the test can
    // inspect the result.
    m_.exitProcess = [this](int code) { calls_.push_back("exit " + std::to_string(code)); };
    m_.OnBeforeRestart = [this] { calls_.push_back("before restart"); };
    // The old install: exe, web page and service, each with known content so tests can tell old
    // from new.
    writeFile(app_ / "quillary", "old exe", 0755);
    writeFile(app_ / "web" / "index.html", "old web");
    writeFile(app_ / "rag" / "rag-service", "old rag", 0755);
  }

  // Hooks that record what the installation did; Sleep returns at once.
  AutoApplyHooks recording() {
    AutoApplyHooks h;
    h.Hold = [this] { calls_.push_back("hold"); };
    h.Resume = [this]() -> runtime::Result<void> {
      // Each Resume records which service content is live at that moment, showing whether the new
      // or the rolled-back version was started.
      calls_.push_back("resume:" + readFile(app_ / "rag" / "rag-service"));
      // The first resumeFailures_ calls to Resume fail; later ones succeed.
      if (resumeFailures_ > 0) {
        --resumeFailures_;
        return runtime::fail("spawn failed");
      }
      return {};
    };
    h.Healthy = [this] {
      ++probes_;
      return healthy_;
    };
    h.OnError = [this](const runtime::Error& e) { errors_.push_back(e.message()); };
    // Waits are recorded in whole seconds so tests can compare the wait schedule.
    h.Sleep = [this](std::chrono::nanoseconds d) { sleeps_.push_back(std::chrono::duration_cast<std::chrono::seconds>(d).count()); };
    return h;
  }

  testsupport::TempDir temp_{"update-test"};
  fs::path root_, app_, state_;
  Manager m_;
  std::vector<std::string> calls_;
  std::vector<std::string> errors_;
  std::vector<long long> sleeps_;
  // Empty means the start succeeds.
  std::string startError_;
  int resumeFailures_ = 0;
  int probes_ = 0;
  // The answer every Healthy probe gives.
  bool healthy_ = true;
};

TEST_F(ApplyTest, ProgramUpdateSwapsFilesSchedulesTheServiceAndRestarts) {
  // Staged with mode 0700 to show that the installed exe gets 0755 regardless.
  writeFile(m_.stagingDir("app") / "quillary", "new exe", 0700);
  writeFile(m_.stagingDir("app") / "web" / "index.html", "new web");
  writeFile(m_.stagingDir("rag") / "rag-service", "new rag", 0755);

  ASSERT_TRUE(m_.ApplyAndRestart().has_value());
  // The restart notification comes before the new process starts, and exit follows only a
  // successful start.
  EXPECT_EQ(calls_, (std::vector<std::string>{"before restart", "start app/quillary in app", "exit 0"}));
  EXPECT_EQ(readFile(app_ / "quillary"), "new exe");
  EXPECT_EQ(modeOf(app_ / "quillary"), 0755u);
  EXPECT_EQ(readFile(app_ / "quillary.old"), "old exe");
  EXPECT_EQ(readFile(app_ / "web" / "index.html"), "new web");
  EXPECT_EQ(readFile(app_ / "web.old" / "index.html"), "old web");
  // The service is only scheduled. The marker holds the absolute staging path, and the live
  // service stays the old one until Recover runs.
  EXPECT_EQ(readFile(state_ / "update" / "pending-rag"), fs::absolute(m_.stagingDir("rag")).string());
  EXPECT_FALSE(m_.Busy());

  // The next start swaps the scheduled service in before it runs and clears the leftovers.
  Recover(app_, state_);
  EXPECT_EQ(readFile(app_ / "rag" / "rag-service"), "new rag");
  EXPECT_EQ(readFile(app_ / "rag.old" / "rag-service"), "old rag");  // until the start after
  // Recover deletes the .old leftovers of this installation. rag.old is created by Recover's own
  // swap, so it remains.
  EXPECT_FALSE(fs::exists(app_ / "quillary.old"));
  EXPECT_FALSE(fs::exists(app_ / "web.old"));
  EXPECT_FALSE(fs::exists(state_ / "update" / "pending-rag"));
  EXPECT_FALSE(fs::exists(state_ / "update" / "staging"));
}

TEST_F(ApplyTest, ProgramUpdateFailures) {
  // Nothing is staged yet, so the first readiness check fails.
  auto r = m_.ApplyAndRestart();
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().message().starts_with("update: app 线未就绪: ")) << r.error().message();

  writeFile(m_.stagingDir("app") / "quillary", "new exe", 0755);
  // Holding the lock makes ApplyAndRestart refuse as busy before it touches any file.
  ASSERT_TRUE(m_.tryLock());
  r = m_.ApplyAndRestart();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "update: 下载/应用正在进行");
  m_.unlock();

  // After a start failure the files stay updated and the lock is still released.
  startError_ = "no such program";
  r = m_.ApplyAndRestart();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "update: 重启失败(文件已更新,手动重启生效): no such program");
  EXPECT_EQ(readFile(app_ / "quillary"), "new exe");
  EXPECT_FALSE(m_.Busy());
}

TEST_F(ApplyTest, RecoverAcceptsOnlyOurOwnStagingFolder) {
  struct Case {
    std::string name;
    fs::path pending;
    bool withService;
  } cases[] = {
      {"foreign folder", root_ / "elsewhere", true},
      {"incomplete staging", state_ / "update" / "staging" / "app-line-rag", false},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty state folder; both cases must leave the live service alone
    // and remove the marker and staging.
    fs::remove_all(state_);
    writeFile(c.pending / "other.txt", "x");
    if (c.withService) writeFile(c.pending / "rag-service", "evil", 0755);
    writeFile(state_ / "update" / "pending-rag", c.pending.string());
    Recover(app_, state_);
    EXPECT_EQ(readFile(app_ / "rag" / "rag-service"), "old rag") << c.name;
    EXPECT_FALSE(fs::exists(state_ / "update" / "pending-rag")) << c.name;
    EXPECT_FALSE(fs::exists(state_ / "update" / "staging")) << c.name;
  }
  // The foreign folder lies outside state_, so it survives each reset, and Recover must not have
  // moved it.
  EXPECT_TRUE(fs::exists(root_ / "elsewhere" / "rag-service"));  // never touched
}

TEST_F(ApplyTest, RecoverAfterAnInterruptedSwap) {
  // The program stopped between renaming the live folder away and putting the new one in place.
  fs::rename(app_ / "rag", app_ / "rag.old");
  writeFile(m_.stagingDir("rag") / "rag-service", "new rag", 0755);
  writeFile(state_ / "update" / "pending-rag", m_.stagingDir("rag").string());
  writeFile(app_ / "web.old" / "index.html", "leftover");
  // With no live folder, swapDir skips the first rename and moves staging straight in. The web.old
  // leftover is deleted as well.
  Recover(app_, state_);
  EXPECT_EQ(readFile(app_ / "rag" / "rag-service"), "new rag");
  EXPECT_FALSE(fs::exists(app_ / "web.old"));
  EXPECT_FALSE(fs::exists(state_ / "update" / "pending-rag"));
}

TEST_F(ApplyTest, RagInstallSwapsResumesAndRecordsTheVersion) {
  writeFile(m_.stagingDir("rag") / "rag-service", "new rag", 0755);
  // The hook order is Hold, then Resume with the new service already live.
  ASSERT_TRUE(m_.ApplyRagAuto(kBg, "1.1.0", recording()).has_value());
  EXPECT_EQ(calls_, (std::vector<std::string>{"hold", "resume:new rag"}));
  EXPECT_EQ(readFile(app_ / "rag" / "rag-service"), "new rag");
  // rag.old is deleted once the health check has passed.
  EXPECT_FALSE(fs::exists(app_ / "rag.old"));
  EXPECT_EQ(m_.appliedVer("rag"), "1.1.0");
  EXPECT_TRUE(errors_.empty());
  EXPECT_FALSE(m_.Busy());

  // The same version again does nothing at all.
  calls_.clear();
  // A version equal to appliedVer returns before taking the lock or calling any hook.
  ASSERT_TRUE(m_.ApplyRagAuto(kBg, "1.1.0", recording()).has_value());
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(errors_.empty());
}

TEST_F(ApplyTest, RagThatNeverBecomesHealthyIsRolledBack) {
  writeFile(m_.stagingDir("rag") / "rag-service", "new rag", 0755);
  // Every probe fails, so all 60 run with 59 waits of 2 s between them.
  healthy_ = false;
  auto r = m_.ApplyRagAuto(kBg, "1.1.0", recording());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "update: rag 换版后健康检查未过(已回退旧版) version=1.1.0");
  EXPECT_EQ(probes_, 60);
  EXPECT_EQ(sleeps_, std::vector<long long>(59, 2));
  // The second Hold stops the unhealthy new service before the rollback, and the final Resume runs
  // the old one.
  EXPECT_EQ(calls_, (std::vector<std::string>{"hold", "resume:new rag", "hold", "resume:old rag"}));
  EXPECT_EQ(readFile(app_ / "rag" / "rag-service"), "old rag");
  // The error reaches OnError exactly once.
  EXPECT_EQ(errors_, std::vector<std::string>{r.error().message()});
  // Nothing is recorded as applied after a rollback.
  EXPECT_EQ(m_.appliedVer("rag"), "");
  EXPECT_FALSE(m_.Busy());
}

TEST_F(ApplyTest, RagThatDoesNotRestartIsRolledBack) {
  writeFile(m_.stagingDir("rag") / "rag-service", "new rag", 0755);
  // Only the first Resume fails, so the restart after the rollback succeeds.
  resumeFailures_ = 1;
  auto r = m_.ApplyRagAuto(kBg, "1.1.0", recording());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "update: rag 重拉失败(已回退旧版): spawn failed");
  // No second Hold: a service that failed to restart is not running.
  EXPECT_EQ(calls_, (std::vector<std::string>{"hold", "resume:new rag", "resume:old rag"}));
  EXPECT_EQ(readFile(app_ / "rag" / "rag-service"), "old rag");
  EXPECT_FALSE(m_.Busy());
}

TEST_F(ApplyTest, InstallWaitsWhileAnImportRunsAndWhileTheLockIsTaken) {
  writeFile(m_.stagingDir("rag") / "rag-service", "new rag", 0755);
  int importsLeft = 3;
  auto hooks = recording();
  hooks.CanApply = [&] { return importsLeft == 0; };
  ASSERT_TRUE(m_.tryLock());  // a download in progress
  // Trace: while imports remain, each Sleep uses one up, giving three 30 s waits without the lock.
  // Once CanApply passes, tryLock fails against the held lock. The 10 s Sleep then ends the
  // download, and the next tryLock succeeds.
  hooks.Sleep = [&](std::chrono::nanoseconds d) {
    sleeps_.push_back(std::chrono::duration_cast<std::chrono::seconds>(d).count());
    if (importsLeft > 0) {
      --importsLeft;
    } else {
      m_.unlock();  // the download ends
    }
  };
  ASSERT_TRUE(m_.ApplyRagAuto(kBg, "1.1.0", hooks).has_value());
  EXPECT_EQ(sleeps_, (std::vector<long long>{30, 30, 30, 10}));
  EXPECT_EQ(readFile(app_ / "rag" / "rag-service"), "new rag");
}

TEST_F(ApplyTest, AnEndedContextStopsTheWaitWithoutAnErrorReport) {
  writeFile(m_.stagingDir("web") / "index.html", "new web");
  // The first Sleep cancels the context, so the wait loop sees ctx.err() on its next check.
  auto ctx = kBg.with_cancel();
  auto hooks = recording();
  hooks.CanApply = [] { return false; };
  hooks.Sleep = [&](std::chrono::nanoseconds) { ctx.cancel(); };
  auto r = m_.ApplyWebAuto(ctx, "1.2.0", "", hooks);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().is(runtime::kCanceledCode));
  // Cancellation is returned without an OnError report.
  EXPECT_TRUE(errors_.empty());
  EXPECT_EQ(readFile(app_ / "web" / "index.html"), "old web");
}

TEST_F(ApplyTest, WebInstallHonoursTheMinimumProgramVersion) {
  writeFile(m_.stagingDir("web") / "index.html", "new web");
  // Captures the log to check the compatibility-gate warning. The stderr logger is restored before
  // any assertion can end the test.
  auto sink = std::make_shared<runtime::CaptureSink>();
  runtime::set_logger(runtime::Logger(sink));
  auto r = m_.ApplyWebAuto(kBg, "1.2.0", "v1.1.0", recording());
  runtime::set_logger(runtime::Logger(std::make_shared<runtime::StderrSink>()));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "update: web 清单 min_app=v1.1.0 高于当前运行版本 v1.0.0,待主程序升级后自动生效");
  // The refusal is reported once to OnError and logged once as a warning.
  EXPECT_EQ(errors_.size(), 1u);
  ASSERT_EQ(sink->lines().size(), 1u);
  EXPECT_NE(sink->lines()[0].find("update: 兼容门拦截,热更延后"), std::string::npos);
  EXPECT_EQ(readFile(app_ / "web" / "index.html"), "old web");

  // Raising Current to the minimum opens the gate for the same manifest.
  m_.Current = "v1.1.0";  // the program itself was updated
  ASSERT_TRUE(m_.ApplyWebAuto(kBg, "1.2.0", "v1.1.0", recording()).has_value());
  EXPECT_EQ(readFile(app_ / "web" / "index.html"), "new web");
  EXPECT_FALSE(fs::exists(app_ / "web.old"));
  EXPECT_EQ(m_.appliedVer("web"), "1.2.0");
}

TEST_F(ApplyTest, PreparationErrors) {
  // The empty version is refused first. The second call names a version, but nothing is staged for
  // web.
  auto r = m_.ApplyWebAuto(kBg, "", "", recording());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "update: web 自动应用缺版本号");
  r = m_.ApplyWebAuto(kBg, "1.0.1", "", recording());
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().message().starts_with("update: web staging 未就绪: ")) << r.error().message();
  // Both preparation errors reach OnError.
  EXPECT_EQ(errors_.size(), 2u);
}

class TuningTest : public ApplyTest {
 protected:
  void SetUp() override {
    ApplyTest::SetUp();
    // A prompt target outside the state folder, set through TuningPromptPath.
    target_ = root_ / "prompts" / "my_prompt.md";
    m_.TuningPromptPath = target_.string();
  }
  fs::path target_;
};

TEST_F(TuningTest, RefusesEmptyAndOversizedPrompts) {
  struct Case {
    std::string content;
    std::string error;
  } cases[] = {
      {" \n\t\r\n ", "update: tuning 包不合格: system_prompt.md 为空"},
      {std::string(524289, 'x'), "update: tuning 包不合格: system_prompt.md 524289B 超上限 524288B"},
  };
  for (const auto& c : cases) {
    errors_.clear();
    writeFile(m_.stagingDir("tuning") / "system_prompt.md", c.content);
    auto r = m_.ApplyTuningAuto(kBg, "1.0.1", recording());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.error);
    EXPECT_EQ(errors_, std::vector<std::string>{c.error});
    // A refused package never creates the target.
    EXPECT_FALSE(fs::exists(target_));
  }
  // Exactly the limit passes.
  writeFile(m_.stagingDir("tuning") / "system_prompt.md", std::string(524288, 'x'));
  EXPECT_TRUE(m_.ApplyTuningAuto(kBg, "1.0.1", recording()).has_value());
}

TEST_F(TuningTest, WritesTheConfiguredPromptAndKeepsAFileTheUserChanged) {
  writeFile(m_.stagingDir("tuning") / "system_prompt.md", "tuned v1");
  ASSERT_TRUE(m_.ApplyTuningAuto(kBg, "1.0.1", recording()).has_value());
  EXPECT_EQ(readFile(target_), "tuned v1");
  EXPECT_EQ(m_.appliedVer("tuning"), "1.0.1");

  // An unchanged file is replaced by the next version, the previous one kept beside it.
  writeFile(m_.stagingDir("tuning") / "system_prompt.md", "tuned v2");
  ASSERT_TRUE(m_.ApplyTuningAuto(kBg, "1.0.2", recording()).has_value());
  EXPECT_EQ(readFile(target_), "tuned v2");
  // The replaced version is kept beside the target as .old.
  EXPECT_EQ(readFile(target_.string() + ".old"), "tuned v1");

  // A file the user edited stays as it is.
  writeFile(target_, "my own prompt");
  writeFile(m_.stagingDir("tuning") / "system_prompt.md", "tuned v3");
  auto r = m_.ApplyTuningAuto(kBg, "1.0.3", recording());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "update: tuning 目标提示词已被用户修改,未覆盖: " + target_.string());
  EXPECT_EQ(readFile(target_), "my own prompt");
  EXPECT_EQ(m_.appliedVer("tuning"), "1.0.2");
  // The user-edit refusal is not reported through OnError.
  EXPECT_TRUE(errors_.empty());
  EXPECT_FALSE(m_.Busy());
}

TEST_F(TuningTest, ADefaultTargetUnderTheStateFolder) {
  // With no configured path, the test expects the prompt under state_/config.
  m_.TuningPromptPath.clear();
  writeFile(m_.stagingDir("tuning") / "system_prompt.md", "tuned");
  ASSERT_TRUE(m_.ApplyTuningAuto(kBg, "1.0.1", recording()).has_value());
  EXPECT_EQ(readFile(state_ / "config" / "system_prompt.md"), "tuned");
}

TEST(SwapDirTest, KeepsTheOldFolderAndPutsItBackWhenTheNewOneCannotBePlaced) {
  testsupport::TempDir temp("update-test");
  const fs::path root = temp.path();
  writeFile(root / "live" / "a", "old");
  writeFile(root / "staged" / "a", "new");
  ASSERT_TRUE(swapDir(root / "live", root / "live.old", root / "staged").has_value());
  EXPECT_EQ(readFile(root / "live" / "a"), "new");
  EXPECT_EQ(readFile(root / "live.old" / "a"), "old");

  fs::remove_all(root / "live.old");
  // The staging folder does not exist, so both the rename and the copy fail, and swapDir puts the
  // old live folder back.
  auto r = swapDir(root / "live", root / "live.old", root / "absent");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().message().starts_with("新目录就位: rename ")) << r.error().message();
  EXPECT_EQ(readFile(root / "live" / "a"), "new");
  // live.old is gone because it was renamed back to live.
  EXPECT_FALSE(fs::exists(root / "live.old"));
}

}  // namespace
}  // namespace quillary::update

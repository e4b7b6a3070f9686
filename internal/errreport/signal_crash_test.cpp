/*
 * Death tests install the handler in a child process, raise each fatal signal and check that the
 * child still dies by that signal, or by the earlier handler's exit. Each run must leave one
 * .signal report and a log line, and adoption must turn the report into a pending event. A further
 * test hands FlushPending raw reports, good and bad, beside a pending JSON event.
 */
#include "errreport/signal_crash.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "errreport/reporter.h"
#include "errreport/submit.h"
#include "fake_errreport/fake_errreport.h"
#include "runtime/json.h"
#include "temp_dir/temp_dir.h"

namespace quillary::errreport {
namespace {
namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Installs the handler in a process that had none for `sig` (the sanitizers of the test build
// put their own on some) and raises it.
void crashWith(int sig, const SignalCrashSetup& setup) {
  ::signal(sig, SIG_DFL);
  // The previous action is SIG_DFL, so the handler calls nothing earlier. It resets the signal to
  // its default and re-raises it, so the child dies by sig.
  InstallSignalCrashHandler(setup);
  ::raise(sig);
}

TEST(SignalCrashDeathTest, EachFatalSignalLeavesAReportAndALogLineAndStillEndsTheProcess) {
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP}) {
    SCOPED_TRACE(signalName(sig));
    testsupport::TempDir temp("signal-crash");
    const fs::path dir = temp.path() / "errreport";
    const fs::path log = temp.path() / "app.log";
    std::ofstream(log) << "time=2025-01-01T00:00:00Z level=INFO msg=before\n";
    // Each run is a new child process, so the install-once guard does not stop the next signal's
    // handler from being installed.
    EXPECT_EXIT(crashWith(sig, {dir, "v0.16.6", log, false}), ::testing::KilledBySignal(sig), "");

    auto files = names(dir);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].ends_with(".signal")) << files[0];
    const std::string cause = "fatal signal " + signalName(sig) + " (" + std::to_string(sig) + ")";
    std::string logged = readFile(log);
    // The handler opens the log with O_APPEND, so the earlier line stays first and the crash line,
    // starting with time=, follows it.
    EXPECT_TRUE(logged.starts_with("time=2025-01-01T00:00:00Z level=INFO msg=before\ntime=")) << logged;
    EXPECT_NE(logged.find("Z level=ERROR msg=主进程崩溃,事件已落盘待补报 cause=\"" + cause + "\" save_err=ok\n"),
              std::string::npos)
        << logged;

    // The next start makes it a pending crash event of the same time.
    EXPECT_EQ(AdoptSignalReports(dir), 1);
    // The event file keeps the report's nanosecond stamp, with .json in place of .signal.
    const std::string stamp = files[0].substr(0, files[0].size() - kSignalReportSuffix.size());
    ASSERT_EQ(names(dir), std::vector<std::string>{stamp + ".json"});
    auto event = DecodeEvent(readFile(dir / (stamp + ".json")));
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(event->error_code, "panic");
    EXPECT_EQ(event->app_version, "v0.16.6");
    EXPECT_FALSE(event->client_time.empty());
    // The cause, then the frames of the stack that took the signal.
    ASSERT_TRUE(event->error_chain.starts_with(cause + "\n")) << event->error_chain;
    EXPECT_NE(event->error_chain.find("errreport_test"), std::string::npos) << event->error_chain;
  }
}

TEST(SignalCrashDeathTest, AHandlerThatWasThereBeforeRunsAfterTheReport) {
  testsupport::TempDir temp("signal-crash-chain");
  const fs::path dir = temp.path() / "errreport";
  EXPECT_EXIT(
      {
        // As a sanitizer's handler would: it reports and ends the process its own way.
        ::signal(SIGSEGV, +[](int) { ::_exit(42); });
        InstallSignalCrashHandler({dir, "v0.16.6", {}, false});
        ::raise(SIGSEGV);
      },
      ::testing::ExitedWithCode(42), "");
  auto files = names(dir);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].ends_with(".signal"));
}

TEST(SignalReports, AreSentAsTheOtherPendingEventsAndWhatIsNoReportGoes) {
  testsupport::FakeErrReport endpoint;
  Reporter reporter;
  reporter.Token = [] { return std::string("tok-1"); };
  reporter.Submit = [&](const runtime::Context& ctx, const std::string& token, const Event& e) {
    return SubmitErrors(ctx, endpoint.base_url(), token, e);
  };
  testsupport::TempDir temp("signal-reports");
  const fs::path dir = temp.path();
  // Only this report is well formed. The next lacks a complete signal line, the third has no
  // number after signal=, and later.signal has no time in its name, so those three are removed
  // without events.
  std::ofstream(dir / "1700000000000000000.signal") << "app_version=v0.16.6\nsignal=11\n./quillary(+0x1f) [0x55]\nlibc.so.6(+0x2) [0x7f]\n";
  std::ofstream(dir / "1700000000000000001.signal") << "app_version=v0.16.6\nsig";
  std::ofstream(dir / "1700000000000000002.signal") << "app_version=v0.16.6\nsignal=eleven\n";
  std::ofstream(dir / "later.signal") << "app_version=v0.16.6\nsignal=11\n";
  std::ofstream(dir / "1600000000000000000.json") << R"({"error_code":"panic","error_chain":"escaped\n"})";

  // Two events are sent: the old JSON event and the adopted report. Names sort 1600… before 1700…,
  // so the adopted one is batches[1].
  EXPECT_EQ(reporter.FlushPending(runtime::Context::background(), dir), 2);
  EXPECT_TRUE(names(dir).empty());
  auto batches = endpoint.batches();
  ASSERT_EQ(batches.size(), 2u);
  auto sent = runtime::parse_json(batches[1].json);
  ASSERT_TRUE(sent.has_value());
  // 1700000000000000000 ns is 1700000000 s, which is 2023-11-14T22:13:20Z. The frames' final line
  // end is trimmed from the chain.
  EXPECT_EQ((*sent)["events"][0],
            (runtime::Json{{"error_code", "panic"},
                           {"error_chain", "fatal signal SIGSEGV (11)\n./quillary(+0x1f) [0x55]\nlibc.so.6(+0x2) [0x7f]"},
                           {"app_version", "v0.16.6"},
                           {"client_time", "2023-11-14T22:13:20Z"}}));
}

}  // namespace
}  // namespace quillary::errreport

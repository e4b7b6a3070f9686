// The launcher window in a process of its own, driven against stand-in window processes (shell
// scripts speaking the protocol): what the launcher is told when the process closes its window,
// fails, dies, hangs or talks nonsense, and that no process outlives its window.

#include "platform/launcher_process.h"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>

#include "platform/launcher_protocol.h"
#include "runtime/log.h"
#include "temp_dir/temp_dir.h"

namespace quillary::platform {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kURL = "http://127.0.0.1:18080/launcher/";

// Keeps the log and lets a test wait for a line.
class WaitedLog : public runtime::LogSink {
 public:
  void write(runtime::LogLevel, std::string_view line) override {
    std::lock_guard lock(mu_);
    text_ += line;
    cv_.notify_all();
  }
  bool waitFor(const std::string& part) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, 60s, [&] { return text_.find(part) != std::string::npos; });
  }
  std::string text() {
    std::lock_guard lock(mu_);
    return text_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::string text_;
};

LauncherProcessOptions limits(std::chrono::milliseconds start, std::chrono::milliseconds answer) {
  LauncherProcessOptions options;
  options.startLimit = start;
  options.answerLimit = answer;
  return options;
}

bool processGone(pid_t pid) { return !fs::exists("/proc/" + std::to_string(pid)) || ::kill(pid, 0) != 0; }

class LauncherProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = runtime::logger();
    runtime::set_logger(runtime::Logger(log_));
  }
  void TearDown() override { runtime::set_logger(saved_); }

  // A window process that runs `body` (sh), told where to record what it gets ($RECORD); each
  // start is recorded as "started".
  std::shared_ptr<LauncherSurface> surface(const std::string& body, LauncherProcessOptions options = {}) {
    const fs::path script = dir_.path() / "window.sh";
    std::ofstream(script) << "RECORD='" << record().string() << "'\necho started >> \"$RECORD\"\n" << body;
    options.program = "/bin/sh";
    options.args = {script.string()};
    return launcherProcessSurface(options);
  }
  fs::path record() const { return dir_.path() / "record.txt"; }
  std::string recorded() const {
    std::ifstream in(record());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The process id the stand-in logged ("log 0 pid=N").
  pid_t loggedPid() {
    auto text = log_->text();
    auto at = text.find("pid=");
    return at == std::string::npos ? 0 : static_cast<pid_t>(std::stoi(text.substr(at + 4)));
  }

  testsupport::TempDir dir_{"launcher-process"};
  std::shared_ptr<WaitedLog> log_ = std::make_shared<WaitedLog>();

 private:
  runtime::Logger saved_{nullptr};
};

// Up on a 144 DPI display, it takes the window, logs through the program and reports the user's close.
TEST_F(LauncherProcess, AWindowTheUserClosedIsShownAtItsScaleAndLogsThroughTheProgram) {
  auto launcher = surface(R"(
echo "ready 144"
read -r line; echo "$line" >> "$RECORD"
echo "log 0 time=2025-01-01T00:00:00Z level=INFO msg=启动页载入完成 reloads=0"
echo closed
)");
  EXPECT_FALSE(launcher->raiseWindow());
  ASSERT_TRUE(launcher->enterPerMonitorDpi());
  const double scale = launcher->primaryMonitorScale();
  EXPECT_DOUBLE_EQ(scale, 1.5);
  EXPECT_TRUE(launcher->showWindow(kURL, launcherClientSize(scale)));
  EXPECT_EQ(recorded(), "started\nopen 804 1095 " + kURL + "\n");
  EXPECT_NE(log_->text().find("time=2025-01-01T00:00:00Z level=INFO msg=启动页载入完成 reloads=0\n"), std::string::npos)
      << log_->text();
  EXPECT_FALSE(launcher->raiseWindow());
}

TEST_F(LauncherProcess, ARaiseReachesTheOpenWindowAndIsAnswered) {
  auto launcher = surface(R"(
echo "ready 96"
read -r line
echo "log 0 msg=opened"
read -r line; echo "$line" >> "$RECORD"; echo raised
read -r line; echo "$line" >> "$RECORD"; echo raised
echo closed
)");
  auto shown = std::async(std::launch::async, [&] { return launcher->showWindow(kURL, {536, 730}); });
  ASSERT_TRUE(log_->waitFor("msg=opened"));
  EXPECT_TRUE(launcher->raiseWindow());
  EXPECT_TRUE(launcher->raiseWindow());
  EXPECT_TRUE(shown.get());
  EXPECT_EQ(recorded(), "started\nraise\nraise\n");
}

// However the process ends without the user closing its window, the launcher is told no window
// could show the page, once, and the next window gets a fresh process.
TEST_F(LauncherProcess, AProcessThatGoesWithoutTheUsersCloseIsAWindowThatCouldNotShowThePage) {
  struct Case {
    std::string name;
    std::string body;
    std::string logged;
  } cases[] = {
      {"no display", "exit 1\n", "启动窗口进程意外结束 status=\"exit 1\""},
      {"the page cannot be shown", "echo 'ready 96'\nread -r line\necho failed\n", ""},
      {"a fatal error of its toolkit", "echo 'ready 96'\nread -r line\nkill -TRAP $$\n",
       "启动窗口进程意外结束 status=\"signal 5\""},
      {"gone before it came up", "kill -SEGV $$\n", "启动窗口进程意外结束 status=\"signal 11\""},
      {"a line past the limit", "head -c 10000 /dev/zero | tr '\\0' x\n", "启动窗口进程消息无效,已结束"},
      {"a message of no kind", "echo 'ready 96'\nread -r line\necho bogus\nread -r line\n", "启动窗口进程消息无效,已结束 message=bogus"},
      {"a log record of no level", "echo 'log 3 x'\nread -r line\n", "启动窗口进程消息无效,已结束"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(record());
    log_ = std::make_shared<WaitedLog>();
    runtime::set_logger(runtime::Logger(log_));
    auto launcher = surface(c.body);
    EXPECT_DOUBLE_EQ(launcher->primaryMonitorScale(), 1.0);
    EXPECT_FALSE(launcher->showWindow(kURL, {536, 730}));
    EXPECT_FALSE(launcher->raiseWindow());
    EXPECT_EQ(recorded(), "started\n");
    if (!c.logged.empty()) {
      EXPECT_NE(log_->text().find(c.logged), std::string::npos) << log_->text();
    }
    EXPECT_FALSE(launcher->showWindow(kURL, {536, 730}));
    EXPECT_EQ(recorded(), "started\nstarted\n");
  }
}

TEST_F(LauncherProcess, AProcessThatStopsAnsweringIsEndedEvenWhenItIgnoresTheRequestToLeave) {
  // It takes the window, then neither reads nor leaves when asked to.
  auto launcher = surface(R"(
echo "ready 96"
read -r line
echo "log 0 pid=$$"
trap '' TERM
exec sleep 100000
)",
                          limits(LauncherProcessOptions().startLimit, 200ms));
  auto shown = std::async(std::launch::async, [&] { return launcher->showWindow(kURL, {536, 730}); });
  ASSERT_TRUE(log_->waitFor("pid="));
  const pid_t pid = loggedPid();
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(launcher->raiseWindow());
  EXPECT_FALSE(shown.get());
  EXPECT_NE(log_->text().find("启动窗口进程无响应,已结束"), std::string::npos) << log_->text();
  EXPECT_TRUE(processGone(pid));
}

TEST_F(LauncherProcess, AProcessThatNeverComesUpIsEndedAtTheStartLimit) {
  auto launcher = surface("echo \"log 0 pid=$$\"\nexec sleep 100000\n", limits(200ms, LauncherProcessOptions().answerLimit));
  EXPECT_DOUBLE_EQ(launcher->primaryMonitorScale(), 1.0);
  EXPECT_FALSE(launcher->showWindow(kURL, {536, 730}));
  EXPECT_NE(log_->text().find("启动窗口进程无响应,已结束"), std::string::npos) << log_->text();
  EXPECT_TRUE(processGone(loggedPid()));
}

// A request made while the process of a window the user closed is leaving is for a new window:
// it is no raise of the old one, which would drop it.
TEST_F(LauncherProcess, ARequestWhileAClosedWindowsProcessLeavesIsNotTakenAsARaise) {
  const fs::path leaving = dir_.path() / "leaving";
  ASSERT_EQ(::mkfifo(leaving.c_str(), 0600), 0);
  // Once its input closes it says so, and it is slow to leave.
  auto launcher = surface(R"(
echo "ready 96"
read -r line
echo closed
while read -r line; do :; done
trap '' TERM
echo gone > ')" + leaving.string() + R"('
exec sleep 100000
)");
  auto shown = std::async(std::launch::async, [&] { return launcher->showWindow(kURL, {536, 730}); });
  std::ifstream told(leaving);
  std::string word;
  ASSERT_TRUE(told >> word);
  EXPECT_FALSE(launcher->raiseWindow());
  EXPECT_TRUE(shown.get());
  EXPECT_FALSE(launcher->raiseWindow());
}

TEST_F(LauncherProcess, AnEndingProgramClosesTheWindowAndSendsNobodyToTheBrowser) {
  // Its window stays until its input closes.
  auto launcher = surface(R"(
echo "ready 96"
read -r line
echo "log 0 pid=$$"
while read -r line; do :; done
echo "left" >> "$RECORD"
)");
  auto shown = std::async(std::launch::async, [&] { return launcher->showWindow(kURL, {536, 730}); });
  ASSERT_TRUE(log_->waitFor("pid="));
  launcher->closeWindow();
  EXPECT_TRUE(shown.get());
  EXPECT_EQ(recorded(), "started\nleft\n");
  EXPECT_TRUE(processGone(loggedPid()));
  // Nothing more opens once the program is ending.
  EXPECT_TRUE(launcher->showWindow(kURL, {536, 730}));
  EXPECT_EQ(recorded(), "started\nleft\n");
}

TEST_F(LauncherProcess, AProgramThatCannotBeStartedIsLogged) {
  LauncherProcessOptions missing;
  missing.program = dir_.path() / "missing";
  auto launcher = launcherProcessSurface(missing);
  EXPECT_FALSE(launcher->showWindow(kURL, {536, 730}));
  EXPECT_NE(log_->text().find("启动窗口进程无法启动"), std::string::npos) << log_->text();
}

TEST(LauncherMessages, AreBoundedLinesAndOnlyWellFormedOnesAreRead) {
  EXPECT_EQ(openMessage({{804, 1095}, kURL}), "open 804 1095 " + kURL + "\n");
  EXPECT_EQ(parseOpen("open 804 1095 " + kURL)->url, kURL);
  EXPECT_EQ(parseOpen("open 804 1095 " + kURL)->client, (ClientSize{804, 1095}));
  for (const char* bad : {"open", "open 804 1095", "open 0 1095 u", "open 804 x u", "open 804 1095 a b", "opened 1 1 u",
                          "open -1 2 u", "open 100001 2 u"}) {
    EXPECT_FALSE(parseOpen(bad)) << bad;
  }
  EXPECT_EQ(parseReady("ready 144"), 144u);
  EXPECT_EQ(parseReady("ready 0"), 0u);
  for (const char* bad : {"ready", "ready x", "ready 144 1", "ready 99999", "readyx 1"}) EXPECT_FALSE(parseReady(bad)) << bad;
  const std::string warning = logMessage(runtime::LogLevel::Warn, "time=t level=WARN msg=a\nb\n");
  ASSERT_TRUE(warning.ends_with('\n'));
  auto logged = parseLog(std::string_view(warning).substr(0, warning.size() - 1));
  ASSERT_TRUE(logged);
  EXPECT_EQ(logged->level, runtime::LogLevel::Warn);
  EXPECT_EQ(logged->line, "time=t level=WARN msg=a b");
  EXPECT_EQ(logMessage(runtime::LogLevel::Info, std::string(20000, 'x')).size(), kMaxLauncherMessage);

  MessageLines lines;
  std::vector<std::string> out;
  EXPECT_TRUE(lines.feed("rai", out));
  EXPECT_TRUE(lines.feed("se\nclosed\nrea", out));
  EXPECT_EQ(out, (std::vector<std::string>{"raise", "closed"}));
  EXPECT_FALSE(lines.feed(std::string(kMaxLauncherMessage, 'x'), out));
  EXPECT_FALSE(lines.feed("\n", out));
  EXPECT_EQ(out.size(), 2u);
}

}  // namespace
}  // namespace quillary::platform

// The desktop actions: which folder the log action opens, how WPS start failures read, and the
// cache clean that refuses while WPS runs.

#include "cmd/quillary/desktop_actions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "platform/wps_office.h"

namespace quillary::cmd {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh folder under the temp directory, named with two random_device draws so
// concurrent runs do not collide. The destructor removes it through an error_code overload so a
// failed cleanup cannot throw.
class DesktopActions : public ::testing::Test {
 protected:
  DesktopActions() {
    std::random_device rd;
    dir = fs::temp_directory_path() / ("desktop-actions-test-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir);
  }
  ~DesktopActions() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  // Fakes a process-list entry: a numbered folder holding a `comm` file with the name, read by
  // cleanWpsCache through its proc_root argument.
  void addProcess(const std::string& pid, const std::string& comm) {
    fs::create_directories(dir / "proc" / pid);
    std::ofstream(dir / "proc" / pid / "comm") << comm;
  }
  fs::path dir;
};

// The same call runs once with an empty logs folder and once with app.log inside; both times the
// opener must receive the folder, not the file.
TEST_F(DesktopActions, OpenLogsOpensTheLogFolderWithOrWithoutAppLog) {
  fs::path root = dir / "state";
  fs::create_directories(root / "logs");
  for (bool withLog : {false, true}) {
    if (withLog) std::ofstream(root / "logs" / "app.log") << "line\n";
    fs::path folder;
    auto opened = openLogsDir(root, [&](const fs::path& f) -> runtime::Result<void> {
      folder = f;
      return {};
    });
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(folder, root / "logs");
  }
}

TEST_F(DesktopActions, OpenLogsReportsAMissingRootAndAFailedStart) {
  // Fails the test if called, proving an empty state root is rejected before any opener runs.
  auto never = [](const fs::path&) -> runtime::Result<void> {
    ADD_FAILURE() << "nothing may start without a state folder";
    return {};
  };
  auto missing = openLogsDir("", never);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "状态根未定义");

  // The opener's coded error comes back with a prefix on its message while keeping its "spawn"
  // code.
  auto failing = [](const fs::path&) -> runtime::Result<void> {
    return runtime::fail(runtime::Error::coded("spawn", "start xdg-open: No such file or directory"));
  };
  auto failed = openLogsDir(dir, failing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "打开日志位置失败: start xdg-open: No such file or directory");
  EXPECT_TRUE(failed.error().is("spawn"));
}

// Success gives no message. The platform's not-available code gets its own message, which drops
// the underlying text. Any other failure keeps its text behind a prefix.
TEST_F(DesktopActions, OpenWpsNamesAMissingInstallApartFromAFailedStart) {
  struct Case {
    runtime::Result<void> started;
    std::string want;  // empty: success
  } cases[] = {
      {{}, ""},
      {runtime::fail(runtime::Error::coded(std::string(platform::kWpsNotAvailable), "no wps")),
       "未找到 WPS 安装(App Paths 无 wps.exe)"},
      {runtime::fail("start /usr/bin/wps: Permission denied"), "启动 WPS 失败: start /usr/bin/wps: Permission denied"},
  };
  for (const auto& c : cases) {
    auto r = openWps([&] { return c.started; });
    // An empty string stands for success, so one comparison covers all three cases.
    EXPECT_EQ(r ? "" : r.error().message(), c.want);
  }
}

TEST_F(DesktopActions, CleanRefusesWhileWpsRunsAndTouchesNothing) {
  fs::path config = dir / "config";
  fs::create_directories(config / "kingsoft" / "wps" / "jsaddons");
  fs::path blockIni = config / "kingsoft" / "wps" / "jsaddons" / "jsaddinblockhost.ini";
  std::ofstream(blockIni) << "[blocked]\n";
  addProcess("1", "bash\n");
  // Only this entry counts as WPS: once it is removed, the same process list lets the clean run.
  addProcess("42", "wpp.exe\n");

  auto [refused, err] = cleanWpsCache(dir / "proc", config);
  ASSERT_TRUE(err);
  EXPECT_TRUE(err->is(wps::kWpsRunningCode));
  EXPECT_EQ(err->message(), "wps 在运行,先完全退出再清理");
  // The refused run leaves the block file in place.
  EXPECT_TRUE(fs::exists(blockIni));

  fs::remove_all(dir / "proc" / "42");
  auto [cleaned, none] = cleanWpsCache(dir / "proc", config);
  EXPECT_FALSE(none) << none->message();
  EXPECT_TRUE(cleaned.BlockIniGone);
  EXPECT_FALSE(fs::exists(blockIni));

  // A configuration folder that could not be located is reported with a prefix, even with no WPS
  // running.
  auto [nothing, noConfig] = cleanWpsCache(dir / "proc", runtime::fail("no HOME"));
  ASSERT_TRUE(noConfig);
  EXPECT_EQ(noConfig->message(), "定位用户配置目录失败: no HOME");
}

// Without a readable process list WPS may be open: nothing is cleaned.
TEST_F(DesktopActions, CleanRefusesWhenTheProcessListCannotBeRead) {
  fs::path config = dir / "config";
  fs::create_directories(config / "kingsoft" / "wps" / "jsaddons");
  fs::path blockIni = config / "kingsoft" / "wps" / "jsaddons" / "jsaddinblockhost.ini";
  std::ofstream(blockIni) << "[blocked]\n";
  // The folder does not exist, so listing processes fails. The refusal carries a different code
  // from the running case, so callers can tell the two apart.
  auto [cleaned, err] = cleanWpsCache(dir / "missing", config);
  ASSERT_TRUE(err);
  EXPECT_FALSE(err->is(wps::kWpsRunningCode));
  EXPECT_TRUE(err->message().starts_with("无法确认 WPS 是否在运行,未清理: list processes: ")) << err->message();
  EXPECT_FALSE(cleaned.BlockIniGone);
  EXPECT_TRUE(fs::exists(blockIni));
}

}  // namespace
}  // namespace quillary::cmd
